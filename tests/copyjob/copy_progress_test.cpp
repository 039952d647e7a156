// The progress channel as Ferrydock reads it, and the copy window's numbers
// and words built from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copyjob/copy_progress.h"
#include "copyjob/progress_channel.h"

namespace {

// Feeds the pieces in order to one parser, which hands each complete record to the same
// CopyProgress. The parser is gone on return, so a last line without its newline leaves no trace
// in the result.
CopyProgress Read(const std::vector<std::string>& pieces) {
    CopyProgress progress;
    ProgressParser parser([&](const ProgressRecord& record) { progress.Apply(record); });
    for (const std::string& piece : pieces) parser.Feed(piece);
    return progress;
}

}  // namespace

TEST(ProgressChannel, RecordsArriveWhateverPiecesTheBytesComeIn) {
    // The "found" totals of 3 files and 3000 bytes are running ones; the later "listed" record
    // replaces them with 4 and 5000 and makes them final.
    const std::string stream =
        "found\t3\t3000\nfile\t1000\t/src/a\\tb\\\\c\\nd\ndone\t1\t1000\n"
        "failed\t13\tPermission denied\t/src/secret\nlisted\t4\t5000\n"
        "deleted\t2\t/dst/old\nsummary\t   Files :  4\nend\t9\n";
    // Every split point, including inside an escape and inside a number.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        // Cuts at 0 and at the full length also feed an empty piece, which must do no harm.
        const CopyProgress progress = Read({stream.substr(0, cut), stream.substr(cut)});
        ASSERT_EQ(progress.FilesTotal(), 4) << cut;
        EXPECT_EQ(progress.BytesTotal(), 5000);
        EXPECT_TRUE(progress.TotalsFinal());
        EXPECT_EQ(progress.FilesDone(), 1);
        EXPECT_EQ(progress.BytesDone(), 1000);
        EXPECT_EQ(progress.Deleted(), 2);
        // Stops the test here if the count is wrong, because the next lines index the first entry.
        ASSERT_EQ(progress.Failures().size(), 1u);
        EXPECT_EQ(progress.Failures()[0].path, "/src/secret");
        EXPECT_EQ(progress.Failures()[0].reason, "Permission denied");
        EXPECT_EQ(progress.Failures()[0].error, 13);
        EXPECT_EQ(progress.Summary(), std::vector<std::string>{"   Files :  4"});
        EXPECT_EQ(progress.ExitCode(), 9);
        EXPECT_EQ(progress.CurrentFile(), "");  // nothing is in hand after the end
    }
    // With neither "done" nor "end" behind it, the file is still in hand. Its path shows the three
    // escapes turned back into a tab, a backslash and a newline.
    const CopyProgress running = Read({"file\t1000\t/src/a\\tb\\\\c\\nd\n"});
    EXPECT_EQ(running.CurrentFile(), "/src/a\tb\\c\nd");
}

TEST(ProgressChannel, UnknownAndDamagedLinesAreSkipped) {
    const CopyProgress progress = Read({
        "hello\tworld\n",   // a record of a later version
        "done\t5\n",        // a field missing
        "done\tfive\t6\n",  // not a number
        "done\t5\t6\t7\n",  // a field too many
        "found\t\t\n",      // empty numbers
        "\n",               // empty line
        "done\t2\t20\n",
        "end\t1",  // no newline yet: not a record
    });
    // Just the one well-formed "done" counts. A damaged line must be dropped whole: taking the 5
    // from any of them would show up in this number.
    EXPECT_EQ(progress.FilesDone(), 2);
    EXPECT_EQ(progress.BytesDone(), 20);
    EXPECT_FALSE(progress.ExitCode());
}

TEST(ProgressChannel, EscapingRoundTrips) {
    // Tabs separate fields and newlines end records, so neither may appear in escaped text.
    // Backslashes need escaping too, or a backslash followed by "t" in a file name would come back
    // as a tab.
    for (const std::string text : {"", "plain", "tab\there", "back\\slash\\", "new\nline",
                                   "\\t is not a tab", "\xff\xfe bytes"}) {
        const std::string escaped = EscapeProgressText(text);
        EXPECT_EQ(escaped.find('\t'), std::string::npos);
        EXPECT_EQ(escaped.find('\n'), std::string::npos);
        EXPECT_EQ(UnescapeProgressText(escaped), text);
    }
}

TEST(CopyProgress, BarAndEstimateWaitForFinalTotals) {
    // Running totals can still grow, so there is no fraction and no estimate yet, and the counts
    // say "found so far".
    CopyProgress progress = Read({"found\t10\t1000\ndone\t5\t500\n"});
    EXPECT_FALSE(progress.Fraction());
    EXPECT_FALSE(progress.SecondsLeft(10));
    EXPECT_EQ(progress.CountsText(), "5 of 10 files found so far, 500 bytes of 1.0 kB");

    progress = Read({"listed\t10\t1000\ndone\t5\t250\n"});
    // Bytes make the fraction when there are any: 250 of 1000 is 0.25, although half of the files
    // are done.
    EXPECT_DOUBLE_EQ(*progress.Fraction(), 0.25);
    EXPECT_FALSE(progress.SecondsLeft(1.0));  // too early to judge the pace
    // A quarter took 10 seconds, so the other three quarters take 30 at the same pace.
    EXPECT_DOUBLE_EQ(*progress.SecondsLeft(10), 30);
    EXPECT_EQ(progress.TimesText(10), "Elapsed 0:10, about 0:30 left");
    EXPECT_EQ(progress.CountsText(), "5 of 10 files, 250 bytes of 1.0 kB");

    // Empty files only: the files make the pace.
    progress = Read({"listed\t4\t0\ndone\t1\t0\n"});
    EXPECT_DOUBLE_EQ(*progress.Fraction(), 0.25);
    // Nothing to copy at all.
    progress = Read({"listed\t0\t0\nend\t2\n"});
    // Zero files and zero bytes must give a full bar and not a division by zero, and the times
    // text then leaves out the time left.
    EXPECT_DOUBLE_EQ(*progress.Fraction(), 1.0);
    EXPECT_EQ(progress.TimesText(5), "Elapsed 0:05");
}

TEST(CopyProgress, SizesAndDurationsReadAsPeopleWriteThem) {
    // The unit is chosen after rounding: 999949 still reads 999.9 kB, but 999950 would round to
    // 1000.0 kB and so moves up to 1.0 MB.
    const std::vector<std::pair<std::int64_t, std::string>> sizes = {
        {0, "0 bytes"},     {1, "1 byte"},          {999, "999 bytes"},
        {1000, "1.0 kB"},   {1500, "1.5 kB"},       {999949, "999.9 kB"},
        {999950, "1.0 MB"}, {3200000000, "3.2 GB"}, {2000000000000, "2.0 TB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(FormatBytes(bytes), text) << bytes;
    EXPECT_EQ(FormatDuration(0), "0:00");
    // Parts of a second are cut off, not rounded. Hours appear once there are any: 3723 is 3600 +
    // 2 * 60 + 3.
    EXPECT_EQ(FormatDuration(7.9), "0:07");
    EXPECT_EQ(FormatDuration(754), "12:34");
    EXPECT_EQ(FormatDuration(3723), "1:02:03");
}

TEST(CopyProgress, StopAsksOnlyWhereStoppingCanLoseData) {
    // The option has to match as a whole token with its slash, in either case of letters;
    // "/PURGEX" and a bare "MIR" do not count.
    EXPECT_TRUE(RunDeletes({"/E", "/mir"}));
    EXPECT_TRUE(RunDeletes({"/PURGE"}));
    EXPECT_FALSE(RunDeletes({"/E", "/PURGEX", "/XD", "MIR"}));

    const CopyProgress fresh;
    const CopyProgress removing = Read({"deleted\t1\t/dst/old\n"});
    const CopyProgress ended = Read({"deleted\t1\t/dst/old\nend\t3\n"});
    EXPECT_FALSE(StopNeedsConfirmation(false, true, removing));  // a plain copy
    EXPECT_FALSE(StopNeedsConfirmation(true, true, fresh));      // nothing removed yet
    // A deleting run asks from its first reported removal until its end record; after that there
    // is nothing left to stop.
    EXPECT_TRUE(StopNeedsConfirmation(true, true, removing));
    EXPECT_FALSE(StopNeedsConfirmation(true, true, ended));
    EXPECT_TRUE(StopNeedsConfirmation(true, false, fresh));  // another tool: nobody knows
    EXPECT_FALSE(StopNeedsConfirmation(false, false, fresh));
}
