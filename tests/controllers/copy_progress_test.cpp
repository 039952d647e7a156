// The copy window's numbers and words, built from the progress channel's
// records as Ferrydock reads them (the reader itself: tests/contract).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/utf.h"
#include "contract/progress_channel.h"
#include "controllers/copy_progress.h"

namespace {

// The number after "tool" says whether the run may delete files: 0 here, 1 in the tests where it
// may.
const std::string kIntroduction = "tool\t0\tferrycopy\n";

// Sends the pieces through a real parser into a fresh CopyProgress. ToolEnded is not called, so
// the outcome is still Running when it returns, even if an "end" record was among them.
CopyProgress Read(const std::vector<std::string>& pieces) {
    CopyProgress progress;
    ProgressParser parser([&](const ProgressRecord& record) { progress.Apply(record); });
    for (const std::string& piece : pieces) parser.Feed(piece);
    return progress;
}

}  // namespace

TEST(CopyProgress, ARunsRecordsGiveItsNumbersFailuresAndEnd) {
    const std::string file = "file\t1000\t/src/a\\tb\\\\c\\nd\n";
    const CopyProgress running = Read({file});
    // Without a "done" record after it, the file is still in hand. The escapes are already undone.
    EXPECT_EQ(running.CurrentFile(), "/src/a\tb\\c\nd");

    const CopyProgress progress =
        Read({"found\t3\t3000\n" + file +
              "done\t1\t1000\nfailed\t13\tPermission denied\t/src/secret\n"
              "listed\t4\t5000\ndeleted\t2\t/dst/old\nsummary\t   Files :  4\nend\t9\n"});
    // The "listed" record replaces the 3 files and 3000 bytes found earlier and makes the totals
    // final; the two are not added together.
    EXPECT_EQ(progress.FilesTotal(), 4);
    EXPECT_EQ(progress.BytesTotal(), 5000);
    EXPECT_TRUE(progress.TotalsFinal());
    EXPECT_EQ(progress.FilesDone(), 1);
    EXPECT_EQ(progress.BytesDone(), 1000);
    EXPECT_EQ(progress.Deleted(), 2);
    ASSERT_EQ(progress.Failures().size(), 1u);
    EXPECT_EQ(progress.Failures()[0].path, "/src/secret");
    EXPECT_EQ(progress.Failures()[0].reason, "Permission denied");
    EXPECT_EQ(progress.Failures()[0].error, 13);
    EXPECT_EQ(progress.Summary(), std::vector<std::string>{"   Files :  4"});
    EXPECT_EQ(progress.ExitCode(), 9);
    EXPECT_EQ(progress.CurrentFile(), "");  // nothing is in hand after the end
}

TEST(CopyProgress, BarAndEstimateWaitForFinalTotals) {
    CopyProgress progress = Read({"found\t10\t1000\ndone\t5\t500\n"});
    // With "found" alone the totals may still grow, so 5 of 10 is no measure yet and both values
    // stay empty.
    EXPECT_FALSE(progress.Fraction());
    EXPECT_FALSE(progress.SecondsLeft(10));
    EXPECT_EQ(progress.CountsText(), "5 of 10 files found so far, 500 bytes of 1.0 kB");

    // Before the copy has shown its pace, a file weighs as much as a small
    // file's data: half the files is about half the way.
    progress = Read({"listed\t10\t1000\ndone\t5\t250\n"});
    // By bytes alone this would be 250 of 1000, a quarter. The weight given to each file brings it
    // close to 5 of 10.
    EXPECT_NEAR(*progress.Fraction(), 0.5, 0.01);
    EXPECT_FALSE(progress.SecondsLeft(1.0));  // too early to judge the pace
    // Half the work took ten seconds, so about ten remain. The text below says 0:11, giving
    // slightly more rather than less.
    EXPECT_NEAR(*progress.SecondsLeft(10), 10, 0.1);
    EXPECT_EQ(progress.TimesText(10), "Elapsed 0:10, about 0:11 left");
    EXPECT_EQ(progress.CountsText(), "5 of 10 files, 250 bytes of 1.0 kB");

    // Empty files only: the files make the pace.
    progress = Read({"listed\t4\t0\ndone\t1\t0\n"});
    EXPECT_DOUBLE_EQ(*progress.Fraction(), 0.25);
    // Nothing to copy at all.
    progress = Read({"listed\t0\t0\nend\t2\n"});
    // Zero of zero counts as complete instead of dividing by zero, and the times then leave out
    // the "left" part.
    EXPECT_DOUBLE_EQ(*progress.Fraction(), 1.0);
    EXPECT_EQ(progress.TimesText(5), "Elapsed 0:05");
}

// Three large files, then 50,000 small ones, copied at a steady cost per
// file and per byte: the bar follows the time the copy takes, and the time
// left stays above zero while files remain.
TEST(CopyProgress, BarAndTimeLeftLearnTheCostOfFilesAndBytes) {
    // The large files hold 900 of the 950 million bytes but take about 0.9 of the 21 seconds,
    // while the 50,000 small ones take some 20 seconds. A bar that followed bytes would jump to
    // 95% almost at once.
    constexpr double kPerFile = 400e-6, kPerByte = 1e-9;
    constexpr std::int64_t kBig = 300'000'000, kSmall = 50'000, kSmallSize = 1000;
    const std::int64_t files = 3 + kSmall, bytes = 3 * kBig + kSmall * kSmallSize;
    const double whole = kPerFile * files + kPerByte * static_cast<double>(bytes);
    CopyProgress progress;
    ProgressParser parser([&](const ProgressRecord& record) { progress.Apply(record); });
    parser.Feed("listed\t" + std::to_string(files) + "\t" + std::to_string(bytes) + "\n");
    double seconds = 1.0;  // the listing took a second
    // Sampled before the first file, when the clock already stands at 1. The listing is not part
    // of the copying, so "spent" below subtracts that second.
    progress.Sample(seconds);
    std::int64_t done = 0, doneBytes = 0;
    const auto copy = [&](std::int64_t count, std::int64_t size) {
        for (std::int64_t i = 0; i < count; ++i) {
            ++done;
            doneBytes += size;
            seconds += kPerFile + kPerByte * static_cast<double>(size);
            // A large file is reported as soon as it is done, small ones at every 500th count. The
            // numbers can therefore lag slightly behind the simulated clock: at 5,003 files the
            // last report says 5,000.
            if (size > kSmallSize || done % 500 == 0) {
                parser.Feed("done\t" + std::to_string(done) + "\t" + std::to_string(doneBytes) +
                            "\n");
                progress.Sample(seconds);
            }
        }
    };
    copy(3, kBig);
    copy(kSmall / 10, kSmallSize);
    // Checks at 10, 30, 50 and 70 percent of the small files; the last step leaves 45,000 of them
    // copied.
    for (int step = 0; step < 4; ++step) {
        const double spent = seconds - 1.0;
        EXPECT_NEAR(*progress.Fraction(), spent / whole, 0.02) << done;
        // The tolerance is a twentieth of the whole time, about one second.
        EXPECT_NEAR(*progress.SecondsLeft(seconds), whole - spent, 0.05 * whole) << done;
        EXPECT_EQ(progress.TimesText(seconds).find(" 0:00 left"), std::string::npos);
        copy(kSmall / 5, kSmallSize);
    }
    // With only the last files left, still not "0:00 left".
    copy(kSmall - (done - 3) - 1, kSmallSize);
    // Here 50,002 of 50,003 files are done and well under a second remains, which must not be
    // shown as zero.
    EXPECT_EQ(progress.TimesText(seconds).find(" 0:00 left"), std::string::npos)
        << progress.TimesText(seconds);
}

TEST(CopyProgress, CountsOutOfRangeAreClamped) {
    // A damaged channel: counts below zero, done beyond the final totals.
    CopyProgress progress = Read({"listed\t10\t1000\ndone\t-5\t-1\n"});
    // Negative counts become zero, so the bar cannot start below its left end.
    EXPECT_EQ(progress.FilesDone(), 0);
    EXPECT_EQ(progress.BytesDone(), 0);
    EXPECT_DOUBLE_EQ(*progress.Fraction(), 0.0);
    progress = Read({"listed\t10\t1000\ndone\t99\t99999\n"});
    // 99 files and 99999 bytes are cut to the listed 10 and 1000, which keeps the fraction at 1
    // and the text from saying "99 of 10".
    EXPECT_EQ(progress.FilesDone(), 10);
    EXPECT_EQ(progress.BytesDone(), 1000);
    EXPECT_DOUBLE_EQ(*progress.Fraction(), 1.0);
    EXPECT_EQ(progress.CountsText(), "10 of 10 files, 1.0 kB of 1.0 kB");
    progress = Read({"found\t-3\t-3\n"});
    EXPECT_EQ(progress.FilesTotal(), 0);
}

// How a run ended, as the window says it, for every way a tool can end.
TEST(CopyProgress, TheEndIsToldAsItHappened) {
    struct Case {
        const char* name;
        std::string records;
        // Whether the tool speaks the progress channel; if not, the exit status is the one sign of
        // how it ended.
        bool channel;
        bool stopped;
        // Zero or above is an exit code, and a negative value is the signal that ended the tool:
        // -9 means signal 9.
        int status;
        CopyProgress::Outcome outcome;
        std::string text;
    };
    using Outcome = CopyProgress::Outcome;
    const std::string halfway = "listed\t20\t20000\ndone\t7\t7000\n";
    // On the channel, the "end" record decides: without it the run has failed, even with exit code
    // 0 or after Stop, because nothing shows that the tool finished its work. Without the channel,
    // a signal means failure and any exit code in these rows means an end. Stop changes the words
    // just where the run did not fail.
    const std::vector<Case> cases = {
        {"finished", halfway + "end\t1\n", true, false, 1, Outcome::Finished,
         "The copy has ended."},
        {"finished with a failure",
         halfway + "failed\t13\tCopying File: Permission denied\t/s/x\nend\t9\n", true, false, 9,
         Outcome::Finished, "The copy has ended. 1 item could not be copied; see the list."},
        {"stopped", halfway + "end\t9\n", true, true, 9, Outcome::Stopped,
         "Stopped at your request: 7 files (7.0 kB) copied or already up to date, of 20 files. "
         "No partial file was left in the destination."},
        {"killed", halfway, true, false, -9, Outcome::Failed,
         "The copy tool ended without finishing (ended by signal 9): the copy is incomplete."},
        {"killed after Stop", halfway, true, true, -9, Outcome::Failed,
         "The copy tool ended without finishing (ended by signal 9): the copy is incomplete."},
        {"exited without its last record", halfway, true, false, 0, Outcome::Failed,
         "The copy tool ended without finishing (exit code 0): the copy is incomplete."},
        {"another tool", "", false, false, 3, Outcome::Finished, "The copy tool has ended."},
        {"another tool, stopped", "", false, true, 8, Outcome::Stopped, "Stopped at your request."},
        {"another tool, killed", "", false, false, -15, Outcome::Failed,
         "The copy tool ended without finishing (ended by signal 15): the copy is incomplete."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A tool on the channel introduces itself; another just writes.
        CopyProgress progress = Read({c.channel ? kIntroduction + c.records : c.records});
        // Output without an introduction before it marks the tool as one that does not use the
        // channel.
        if (!c.channel) progress.OutputSeen("some output\n");
        // An "end" record alone does not settle the outcome. It stays open, with no text, until
        // ToolEnded brings the status.
        EXPECT_EQ(progress.GetOutcome(), Outcome::Running);
        EXPECT_EQ(progress.OutcomeText(), "");
        // Stop has to be noted before the tool's end, since the outcome is read right after
        // ToolEnded.
        if (c.stopped) progress.StopAsked();
        progress.ToolEnded(c.status);
        EXPECT_EQ(progress.GetOutcome(), c.outcome);
        EXPECT_EQ(progress.OutcomeText(), c.text);
    }
}

TEST(CopyProgress, TitleSaysWhatHappensWithThePercentageOnlyWhileTheCopyRuns) {
    CopyProgress progress = Read({"found\t4\t0\n"});
    // The totals are not final, so there is no percentage. The slash at the end of the path is
    // dropped before its last part is taken as the name.
    EXPECT_EQ(progress.TitleText("/media/Backup/"), "Copying to Backup");
    progress = Read({"listed\t4\t0\ndone\t1\t0\n"});
    // There are no bytes to copy, so the 25% comes from 1 of 4 files.
    EXPECT_EQ(progress.TitleText("/media/Backup"), "25% \u2014 Copying to Backup");
    progress.ToolEnded(1);
    EXPECT_EQ(progress.TitleText("/media/Backup"), "Copied to Backup");
    // The root has no last part to name, so the path itself is shown.
    EXPECT_EQ(progress.TitleText("/"), "Copied to /");
}

TEST(CopyProgress, NamesAreShownOnOneLineWithTheirControlCharactersVisible) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"plain name.txt", "plain name.txt"},
        {"tab\there", "tab\\there"},
        {"two\nlines", "two\\nlines"},
        {"cr\r bell\a esc\x1b del\x7f", "cr\\r bell\\x07 esc\\x1b del\\x7f"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays as it is
        // A right-to-left override would show "evil\u202Etxt.exe" as "eviltxt.exe" reversed.
        {"evil\xe2\x80\xaetxt.exe", "evil\\u202etxt.exe"},
        {"\xe2\x81\xa6isolate\xe2\x81\xa9 \xe2\x80\x8fmark", "\\u2066isolate\\u2069 \\u200fmark"},
        // Bytes that are not UTF-8 show as bytes, not as a sign that hides which they were.
        {"bad\xff\xc3", "bad\\xff\\xc3"},
        {"over\xc0\x80long", "over\\xc0\\x80long"},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
    };
    for (const auto& [name, shown] : names) EXPECT_EQ(utf::VisibleText(name), shown);
    // The path in a failure line gets the same treatment, so a tab in a name cannot look like
    // spacing.
    EXPECT_EQ(CopyProgress::FailureText({"/s/a\tb", "Copying File: Permission denied", 13}),
              "/s/a\\tb  (Copying File: Permission denied)");
}

// The three spellings /LOG:, /LOG+: and /UNILOG: all name a log, in upper or lower case, and the
// last one given counts. /LOGX: merely begins like one and is ignored.
TEST(CopyProgress, TheLogFileIsTheLastOneNamed) {
    EXPECT_EQ(LogFileOf({"/E", "/R:0"}), "");
    EXPECT_EQ(LogFileOf({"/log:robocopy.log", "/NP"}), "robocopy.log");
    EXPECT_EQ(LogFileOf({"/LOG+:a.log", "/UNILOG:/var/b.log"}), "/var/b.log");
    EXPECT_EQ(LogFileOf({"/LOGX:a"}), "");
}

TEST(CopyProgress, TheReportHoldsWhatTheWindowShowed) {
    // "done" counts the files dealt with, including the failed one, so 2 done and 1 failed are
    // reported as 1 copied.
    CopyProgress progress = Read({kIntroduction, "listed\t2\t20\ndone\t2\t20\n",
                                  "failed\t13\tCopying File: Permission denied\t/s/x\n",
                                  "summary\t   Files :  2\nend\t9\n"});
    progress.ToolEnded(9);
    // The tool's own output is passed in, since CopyProgress does not supply it; the rest comes
    // from the records and the elapsed seconds.
    EXPECT_EQ(progress.ReportText(3, "listing\n"),
              "The copy has ended: 1 file copied in 0:03. 1 item could not be copied; see the "
              "list.\n"
              "1 copied, 1 failed, of 2 files (20 bytes)\nElapsed 0:03\n\n"
              "Failed items: 1\n/s/x  (Copying File: Permission denied)\n\n"
              "Summary:\n   Files :  2\n\nThe copy tool's output:\nlisting\n");
}

TEST(CopyProgress, SizesAndDurationsReadAsPeopleWriteThem) {
    // Units go up in steps of 1000. Rounding comes into the choice of unit: 999949 is still 999.9
    // kB, but 999950 would round to 1000.0 kB and so becomes 1.0 MB.
    const std::vector<std::pair<std::int64_t, std::string>> sizes = {
        {0, "0 bytes"},     {1, "1 byte"},          {999, "999 bytes"},
        {1000, "1.0 kB"},   {1500, "1.5 kB"},       {999949, "999.9 kB"},
        {999950, "1.0 MB"}, {3200000000, "3.2 GB"}, {2000000000000, "2.0 TB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(FormatBytes(bytes), text) << bytes;
    const std::vector<std::pair<std::int64_t, std::string>> counts = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {18769, "18,769"}, {1234567, "1,234,567"},
    };
    for (const auto& [count, text] : counts) EXPECT_EQ(FormatCount(count), text) << count;
    EXPECT_EQ(FormatDuration(0), "0:00");
    // Part seconds are cut off, not rounded: 7.9 gives 7.
    EXPECT_EQ(FormatDuration(7.9), "0:07");
    EXPECT_EQ(FormatDuration(754), "12:34");
    // 3723 is 3600 + 2 * 60 + 3. From one hour on, the minutes get two digits.
    EXPECT_EQ(FormatDuration(3723), "1:02:03");
}

// Three things must come together for a tool on the channel: it said it may delete, it has deleted
// something, and it has not ended. Where the tool is unknown, asking is the cautious choice.
TEST(CopyProgress, StopAsksOnlyWhereStoppingCanLoseData) {
    const std::string copies = kIntroduction, deletes = "tool\t1\tferrycopy\n";
    const std::string removed = "deleted\t1\t/dst/old\n";
    EXPECT_FALSE(StopNeedsConfirmation(Read({copies, removed})));  // a plain copy
    EXPECT_FALSE(StopNeedsConfirmation(Read({deletes})));          // nothing removed yet
    EXPECT_TRUE(StopNeedsConfirmation(Read({deletes, removed})));
    // After the "end" record there is nothing left to interrupt.
    EXPECT_FALSE(StopNeedsConfirmation(Read({deletes, removed, "end\t3\n"})));
    // Another tool, or one that has not yet said who it is: nobody knows what
    // it removes.
    CopyProgress another;
    EXPECT_TRUE(StopNeedsConfirmation(another));
    another.OutputSeen("some output\n");
    EXPECT_TRUE(StopNeedsConfirmation(another));
}

TEST(CopyProgress, AToolSpeaksTheChannelOnlyIfItSaysSoBeforeItsFirstOutput) {
    CopyProgress unknown;
    // Empty means undecided: neither an introduction nor any output has come yet.
    EXPECT_EQ(unknown.SpeaksChannel(), std::nullopt);

    CopyProgress ours = Read({"tool\t1\tferrycopy\n"});
    // Output after the introduction is normal and must not undo it.
    ours.OutputSeen("some output\n");
    EXPECT_EQ(ours.SpeaksChannel(), true);
    EXPECT_TRUE(ours.MayDelete());

    CopyProgress another;
    another.OutputSeen("some output\n");
    // This introduction comes after the first output and is ignored, so its 1 does not reach
    // MayDelete. A false there is no promise that the tool keeps files; StopNeedsConfirmation
    // still asks for such a tool.
    ProgressParser late([&](const ProgressRecord& record) { another.Apply(record); });
    late.Feed("tool\t1\tferrycopy\n");
    EXPECT_EQ(another.SpeaksChannel(), false);
    EXPECT_FALSE(another.MayDelete());
}
