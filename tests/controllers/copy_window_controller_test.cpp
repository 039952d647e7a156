// The copy window's behaviour without a display: a recorded progress stream
// is played into the controller on a stepped clock, and what a view would
// draw, ask and announce is kept and checked.
#include "controllers/copy_window_controller.h"

#include "controllers/copy_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Draw replaces the last state, so `shown` is what the user would see at this moment, while rows,
// lines, sentences and questions pile up in order. That lets a test check both the final picture
// and whether something was told twice.
class RecordingView : public CopyWindowView {
public:
    void Draw(const CopyWindowState& state) override { shown = state; }
    void AddFailures(const std::vector<std::string>& rows) override {
        failures.insert(failures.end(), rows.begin(), rows.end());
        // Counts calls, not rows, which is how a test can tell 20,000 rows in one batch from
        // 20,000 separate updates.
        ++failureBatches;
    }
    void AddSummary(const std::vector<std::string>& lines) override {
        summary.insert(summary.end(), lines.begin(), lines.end());
    }
    void AddOutput(std::string_view bytes, bool) override { output += bytes; }
    // The question is kept whatever the reply, so a declined stop still leaves its trace. `answer`
    // must be set before the press that asks.
    bool AskStopAnyway(const std::string& question) override {
        questions.push_back(question);
        return answer;
    }
    void Announce(const std::string& sentence) override { announced.push_back(sentence); }
    void Notify(const std::string& summary, const std::string& body) override {
        notified.push_back(summary + "|" + body);
    }
    bool IsActive() const override { return active; }

    CopyWindowState shown;
    std::vector<std::string> failures;
    int failureBatches = 0;
    std::vector<std::string> summary;
    std::string output;
    std::vector<std::string> questions;
    bool answer = true;
    std::vector<std::string> announced;
    std::vector<std::string> notified;
    bool active = true;
};

// Each call adds a word with a trailing space, so comparing one string checks the calls, their
// number and their order together. "pause " stands for Pause(true) and "hold " for Pause(false).
class RecordingTool : public CopyToolControl {
public:
    void Stop() override { calls += "stop "; }
    void Pause(bool countsPauses) override { calls += countsPauses ? "pause " : "hold "; }
    void Resume() override { calls += "resume "; }
    std::string calls;
};

// Puts the text through the real ProgressParser, so the tests write what a tool would send rather
// than build records by hand. Each call has a parser of its own: a line cut in two between calls
// would not be joined, so every script ends its lines with a newline.
std::vector<ProgressRecord> Records(const std::string& stream) {
    std::vector<ProgressRecord> records;
    ProgressParser parser([&](const ProgressRecord& record) { records.push_back(record); });
    parser.Feed(stream);
    return records;
}

// One run: a window on a tool copying into /media/Backup, a clock in seconds.
struct Copy {
    // The clock starts at 100, not 0, so a time in a test is 100 plus the seconds run: an end at
    // 103 reads as 0:03.
    explicit Copy(const std::string& options = "/E")
        : window(view, tool, {"/home/me/Data", "/media/Backup"}, {options}, 100.0) {}
    // The tool sends `stream` (and `output`) at `now`, and the window takes its turn.
    void At(double now, const std::string& stream, const std::string& output = "") {
        // The batch goes in before the tick, so that the state drawn for `now` already includes
        // it.
        window.Arrived(Records(stream), output);
        window.Tick(now);
    }
    RecordingView view;
    RecordingTool tool;
    // Declared last on purpose: members are built in order of declaration and destroyed in
    // reverse, so the view and the tool exist for as long as the window that is given them.
    CopyWindowController window;
};

// The tail shared by the window titles. Two plain literals held by pointer cannot be added, which
// is why the expectations wrap the first part in std::string.
constexpr const char* kEnd = " \u2014 Ferrydock";

// A tool's feed played from a script: one batch per take, then nothing.
class ScriptedFeed : public ToolFeed {
public:
    // The stream is parsed when it is scripted, not when it is taken. `ended` carries the exit
    // status that comes with this batch; left out, the tool is still running.
    void Send(const std::string& stream, const std::string& output = "",
              std::optional<std::int32_t> ended = std::nullopt) {
        script.push_back({Records(stream), output, ended});
    }
    Batch Take() override {
        // Counted before the script is looked at, so a take that finds nothing counts too. A test
        // can then prove that the feed was not read at all.
        ++takes;
        if (script.empty()) return {};
        Batch batch = std::move(script.front());
        script.erase(script.begin());
        return batch;
    }
    // Never sleeps: it reports at once whether a batch is left, which keeps the tests independent
    // of real time.
    bool WaitForAny(std::chrono::milliseconds) override { return !script.empty(); }

    std::vector<Batch> script;
    int takes = 0;
};

}  // namespace

TEST(CopyWindowController, ANormalRunEndsFinishedWithEverythingInAgreement) {
    Copy run;
    EXPECT_EQ(run.view.shown.title, std::string("Copying to Backup") + kEnd);
    run.At(100.1, "tool\t0\tferrycopy\nlisted\t4\t4000\n");
    EXPECT_TRUE(run.view.shown.channelShown);
    EXPECT_EQ(run.view.shown.currentFile, "Looking for files to copy...");
    // File b is begun but has no "done" yet, so it is the file named while the count stays at 1 of
    // 4.
    run.At(101.0, "file\t1000\t/home/me/Data/a\ndone\t1\t1000\nfile\t1000\t/home/me/Data/b\n");
    EXPECT_EQ(run.view.shown.currentFile, "Copying /home/me/Data/b");
    EXPECT_EQ(run.view.shown.counts, "1 of 4 files, 1.0 kB of 4.0 kB");
    ASSERT_TRUE(run.view.shown.fraction);
    // One of 4 files and 1000 of 4000 bytes are both a quarter, so the value is exact however
    // files and bytes are weighed against each other.
    EXPECT_DOUBLE_EQ(*run.view.shown.fraction, 0.25);
    EXPECT_EQ(run.view.shown.title, std::string("25% \u2014 Copying to Backup") + kEnd);
    EXPECT_EQ(run.view.shown.percent, 25);
    EXPECT_FALSE(run.view.shown.canCopyList);
    EXPECT_TRUE(run.view.shown.canStop && run.view.shown.canPause);

    // No tick follows the last records: ToolEnded has to take them into account and draw the
    // result itself. They must arrive before it, since the outcome's 4 files and 4.0 kB come from
    // them.
    run.window.Arrived(Records("done\t4\t4000\nsummary\t   Files :  4\nend\t1\n"), "");
    run.window.ToolEnded(1, 103.0);
    // A reference to the recorded state, not a copy: the next Draw changes what `end` shows, so
    // the checks on the ended state come before ResultDismissed.
    const CopyWindowState& end = run.view.shown;
    EXPECT_EQ(end.phase, CopyPhase::Ended);
    EXPECT_EQ(end.outcome, "The copy has ended: 4 files, 4.0 kB in 0:03.");
    // Started and ended, told once each, however many turns the window took.
    EXPECT_EQ(run.view.announced,
              (std::vector<std::string>{"The copy to Backup has started", end.outcome}));
    EXPECT_EQ(end.times, "Elapsed 0:03 - finished");
    EXPECT_EQ(end.title, std::string("Copied to Backup") + kEnd);
    EXPECT_EQ(end.currentFile, "");  // no line left over
    EXPECT_DOUBLE_EQ(end.fraction.value_or(-1), 1.0);
    // An ended copy cannot be closed yet. canClose turns true only once the result has been
    // dismissed, further down.
    EXPECT_FALSE(end.canStop || end.canPause || end.canClose);
    EXPECT_EQ(run.view.summary, std::vector<std::string>{"   Files :  4"});
    EXPECT_FALSE(run.window.End().stoppedByUser);
    // The user was in the window: nothing to notify.
    EXPECT_TRUE(run.view.notified.empty());

    // The saved report says first what was copied where, how, and when.
    const std::string report = run.window.ReportText(103);
    // Only the part before "Started: " is compared in full, because the lines from there on hold
    // times that the test does not fix.
    EXPECT_EQ(report.substr(0, report.find("Started: ")),
              "Source: /home/me/Data\nDestination: /media/Backup\nOptions: /E\n");
    EXPECT_NE(report.find("\nEnded: 20"), std::string::npos) << report;

    run.window.ResultDismissed();
    EXPECT_EQ(run.view.shown.phase, CopyPhase::Dismissed);
    EXPECT_TRUE(run.view.shown.canClose);
    EXPECT_TRUE(run.window.CloseRequested(200));
}

TEST(CopyWindowController, RunsThatNeverCopiedShowAsFailedWithTheToolsOwnWords) {
    struct Case {
        const char* name;
        std::string stream;
        std::string output;
        int status;
        const char* outcome;
    };
    // In the first case the reason comes from the output, not from the summary record, which lacks
    // the quoted value. The leading blank line is skipped, the indented line is trimmed and joined
    // on with ": ", and the blank line after it ends the reason, so "more" is left out. The second
    // case has no records at all and relies on the output alone. In the third a negative status
    // means a signal: -9 reads as signal 9.
    const std::vector<Case> cases = {
        {"refused by ours", "tool\t0\tferrycopy\nsummary\tERROR : Invalid Parameter #2\nend\t16\n",
         "\nERROR : Invalid Parameter #2 : \"\"\n        the destination folder is empty\n\nmore\n",
         16,
         "The copy tool refused the run (exit code 16): ERROR : Invalid Parameter #2 : \"\": the "
         "destination folder is empty"},
        {"refused by another tool", "", "Usage: othercopy SRC DST\n", 16,
         "The copy tool refused the run (exit code 16): Usage: othercopy SRC DST"},
        {"killed", "tool\t0\tferrycopy\nlisted\t3\t300\ndone\t1\t100\n", "", -9,
         "The copy tool ended without finishing (ended by signal 9): the copy is incomplete."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Copy run;
        run.At(100.5, c.stream, c.output);
        run.window.ToolEnded(c.status, 101);
        EXPECT_EQ(run.view.shown.outcome, c.outcome);
        // " - failed" is 9 characters long. Only the ending is compared, so the elapsed time
        // before it does not matter here.
        EXPECT_EQ(run.view.shown.times.substr(run.view.shown.times.size() - 9), " - failed");
        EXPECT_EQ(run.view.shown.title, std::string("Copy to Backup failed") + kEnd);
        EXPECT_FALSE(run.window.End().stoppedByUser);
    }

    RecordingView view;
    RecordingTool tool;
    // Without folders there is no destination to name, so the title below is plain "Copy failed"
    // rather than "Copy to Backup failed".
    CopyWindowController missing(view, tool, {}, {}, 0);
    // Takes the place of ToolEnded when there never was a process: this one call alone must bring
    // the window to its ended phase.
    missing.CouldNotStart("the program \"ferrycopy\" was not found", 0);
    EXPECT_EQ(view.shown.phase, CopyPhase::Ended);
    EXPECT_EQ(view.shown.outcome,
              "The copy tool could not be started: the program \"ferrycopy\" was not found.");
    EXPECT_EQ(view.shown.times, "Elapsed 0:00 - failed");
    // A fraction that is not set would read as -1 here and fail, so this asks for a real zero.
    EXPECT_DOUBLE_EQ(view.shown.fraction.value_or(-1), 0.0);  // not a busy bar
    EXPECT_EQ(view.shown.title, std::string("Copy failed") + kEnd);
}

TEST(CopyWindowController, StopIsNoFailureAndLeavesTheBarWhereItWas) {
    Copy run;
    run.At(100.5, "tool\t0\tferrycopy\nlisted\t4\t4000\ndone\t1\t1000\nfile\t1000\t/a\n");
    const double before = run.view.shown.fraction.value_or(-1);
    // Pressing Stop only asks the tool to stop. The window shows "stopping..." with both buttons
    // off, and the outcome waits for ToolEnded.
    run.window.StopPressed(101);
    EXPECT_EQ(run.tool.calls, "stop ");
    EXPECT_TRUE(run.view.questions.empty());  // a plain copy stops at once
    EXPECT_EQ(run.view.shown.times.substr(run.view.shown.times.size() - 14), " - stopping...");
    EXPECT_FALSE(run.view.shown.canStop || run.view.shown.canPause);
    run.window.StopPressed(101.2);  // pressed again: asked once is enough
    EXPECT_EQ(run.tool.calls, "stop ");

    // The tool ends cleanly; its closing count of what it looked at does
    // not move the bar.
    run.window.Arrived(Records("done\t1\t1000\nlisted\t1\t1000\nsummary\tStopped before the end\n"
                               "end\t8\n"),
                       "");
    run.window.ToolEnded(8, 102);
    const CopyWindowState& end = run.view.shown;
    EXPECT_EQ(end.outcome,
              "Stopped at your request: 1 file (1.0 kB) copied or already up to date, of 4 "
              "files. No partial file was left in the destination.");
    EXPECT_EQ(end.counts, "1 of 4 files, 1.0 kB of 4.0 kB");
    EXPECT_DOUBLE_EQ(end.fraction.value_or(-1), before);
    EXPECT_EQ(end.title, std::string("Copy to Backup stopped") + kEnd);
    // The caller gets the same count sentence that the outcome shows, without the words around it,
    // so the two cannot disagree.
    const WatchedEnd watched = run.window.End();
    EXPECT_TRUE(watched.stoppedByUser);
    EXPECT_EQ(watched.copiedBeforeStop,
              "1 file (1.0 kB) copied or already up to date, of 4 files.");
}

// The clock runs from 100 to 110, stands still until 170 and runs on to 175: 10 + 5 = 15 seconds,
// though 75 have passed.
TEST(CopyWindowController, PauseHoldsTheToolAndTheClock) {
    Copy run;
    run.At(100.5, "tool\t0\tferrycopy\nlisted\t4\t4000\ndone\t1\t1000\n");
    run.window.PausePressed(110);
    EXPECT_EQ(run.tool.calls, "pause ");
    EXPECT_EQ(run.view.shown.phase, CopyPhase::Paused);
    EXPECT_EQ(run.view.shown.pauseCaption, "Resume");
    EXPECT_EQ(run.view.shown.title,
              std::string("Paused \u2014 25% \u2014 Copying to Backup") + kEnd);
    EXPECT_EQ(run.view.shown.barDescription, "Paused \u2014 25% \u2014 Copying to Backup");
    run.window.Tick(170);
    // No pace for a copy that is held.
    EXPECT_EQ(run.view.shown.times, "Elapsed 0:10 - paused");

    // The same button resumes: PausePressed acts by the current phase, so a second press undoes
    // the first.
    run.window.PausePressed(170);
    EXPECT_EQ(run.tool.calls, "pause resume ");
    run.window.Tick(175);
    EXPECT_EQ(run.view.shown.phase, CopyPhase::Running);
    // The 13 characters include the comma, which shows that something follows the elapsed time
    // again. While paused the text went on with " - paused" instead.
    EXPECT_EQ(run.view.shown.times.substr(0, 13), "Elapsed 0:15,");
    EXPECT_DOUBLE_EQ(run.window.Elapsed(175), 15);
}

TEST(CopyWindowController, StopAndClosingWhilePausedAskAsStopDoes) {
    // A mirror that has deleted something: stopping may strand data, so it asks.
    Copy run("/MIR");
    run.At(100.5, "tool\t1\tferrycopy\nlisted\t4\t4000\ndeleted\t1\t/media/Backup/old\n");
    run.window.PausePressed(101);
    run.view.answer = false;
    // False tells the caller to keep the window open. The user declined, so the tool gets no stop
    // and the copy remains paused.
    EXPECT_FALSE(run.window.CloseRequested(102));
    ASSERT_EQ(run.view.questions.size(), 1u);
    EXPECT_NE(run.view.questions[0].find("removes files from the destination"), std::string::npos);
    EXPECT_EQ(run.tool.calls, "pause ");  // declined: still held
    EXPECT_EQ(run.view.shown.phase, CopyPhase::Paused);

    run.view.answer = true;
    run.window.StopPressed(105);
    // A declined question is not remembered as an answer: the next press asks again.
    EXPECT_EQ(run.view.questions.size(), 2u);
    // A held tool gets the stop alone, with no resume call before it.
    EXPECT_EQ(run.tool.calls, "pause stop ");
    // Stopping leaves the pause, so the clock runs again while the tool winds up. That is where
    // the second of the two seconds counted below comes from.
    EXPECT_EQ(run.view.shown.phase, CopyPhase::Running);
    run.window.Arrived(Records("end\t8\n"), "");
    run.window.ToolEnded(8, 106);
    EXPECT_TRUE(run.window.End().stoppedByUser);
    EXPECT_DOUBLE_EQ(run.window.Elapsed(106), 2);  // 100 to 101, then 105 to 106
}

TEST(CopyWindowController, ABigFileMovesTheBarWithinItAndShowsTheSpeed) {
    Copy run;
    run.At(100.2, "tool\t0\tferrycopy\nlisted\t2\t2000000000\nfile\t2000000000\t/huge.bin\n");
    EXPECT_EQ(run.view.shown.title, std::string("0% \u2014 Copying to Backup") + kEnd);
    // 100 MB a second, told a few times a second, within the one file.
    for (int tick = 1; tick <= 50; ++tick) {
        // 10 MB more at each tenth of a second makes 100 MB/s. After 50 ticks the clock is at
        // 105.2 and 500 MB are written.
        const std::int64_t written = std::int64_t{tick} * 10000000;
        run.At(100.2 + tick * 0.1, "within\t" + std::to_string(written) + "\t2000000000\n");
    }
    const CopyWindowState& moving = run.view.shown;
    EXPECT_EQ(moving.counts, "0 of 2 files, 500.0 MB of 2.0 GB");
    EXPECT_EQ(moving.currentFile, "Copying /huge.bin");
    ASSERT_TRUE(moving.fraction);
    // The bytes alone give 500 MB / 2 GB = 0.25, but neither of the two files is done, which holds
    // the fraction just below that. Hence the tolerance here and 24%, not 25%, in the title.
    EXPECT_NEAR(*moving.fraction, 0.25, 0.01);
    EXPECT_EQ(moving.title, std::string("24% \u2014 Copying to Backup") + kEnd);
    EXPECT_EQ(moving.percent, 24);  // the bar's text and the title's, rounded down alike
    EXPECT_NE(moving.times.find(", 100.0 MB/s"), std::string::npos) << moving.times;
    // 1.5 GB to go at 100 MB/s, and two files' small cost.
    EXPECT_TRUE(moving.times.find("about 0:15 left") != std::string::npos ||
                moving.times.find("about 0:16 left") != std::string::npos)
        << moving.times;

    // The last file dealt with, the tool writes what it wrote to the device.
    run.At(121, "done\t2\t2000000000\nflushing\t150000000\n");
    EXPECT_EQ(run.view.shown.currentFile, "Writing to the device... 150.0 MB left");
    EXPECT_EQ(run.view.shown.title, std::string("100% \u2014 Writing to Backup") + kEnd);
    // A count of -1 means the amount left is not known, so the caption drops the figure instead of
    // showing a negative one.
    run.At(122, "flushing\t-1\n");
    EXPECT_EQ(run.view.shown.currentFile, "Writing to the device...");
    EXPECT_TRUE(run.view.notified.empty());  // not before the end

    // Set before the tool ends, because whether to notify depends on the window being active at
    // that moment.
    run.view.active = false;  // the user has turned elsewhere
    run.window.Arrived(Records("end\t1\n"), "");
    run.window.ToolEnded(1, 123);
    // The view joins title and body with "|". The body is the outcome, a newline and the counts,
    // so the notification makes sense without the window.
    EXPECT_EQ(run.view.notified,
              std::vector<std::string>{"Ferrydock: the copy has ended|The copy has ended: 2 "
                                       "files, 2.0 GB in 0:23.\n"
                                       "2 of 2 files, 2.0 GB of 2.0 GB"});
}

// One file of 4 EiB is done and 4 EiB are written in the next: 2^62 + 2^62 = 2^63, one more than a
// signed 64-bit number holds. The sum has to stop at the maximum, since wrapping would make it
// negative.
TEST(CopyWindowController, HugeSparseFilesNeitherWrapNorGoBackwards) {
    // The 4 is widened before the shift; shifting a plain int by 60 bits would be undefined.
    constexpr std::int64_t kFourEiB = std::int64_t{4} << 60;
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    Copy run;
    run.At(100.5, "tool\t0\tferrycopy\nfound\t2\t" + std::to_string(kMost) + "\ndone\t1\t" +
                      std::to_string(kFourEiB) + "\n");
    run.At(101.5, "within\t" + std::to_string(kFourEiB) + "\t" + std::to_string(kFourEiB) + "\n");
    // The same figure a second later, so no progress at all between two turns: the pace must cope
    // with a difference of zero.
    run.At(102.5, "within\t" + std::to_string(kFourEiB) + "\t" + std::to_string(kFourEiB) + "\n");
    EXPECT_EQ(run.window.Progress().BytesDone(), kMost);
    EXPECT_EQ(run.view.shown.counts, "1 of 2 files found so far, 9.2 EB of 9.2 EB");
    // While the copy runs there is no " - finished" or the like at the end, so a "-" could only
    // come from a negative speed or time.
    EXPECT_EQ(run.view.shown.times.find('-'), std::string::npos) << run.view.shown.times;
}

TEST(CopyWindowController, ThousandsOfFailuresArriveInBatchesAndStopStillActs) {
    Copy run;
    // The files are empty, so the total is 0 bytes and only the number of files can measure
    // progress.
    std::string stream = "tool\t0\tferrycopy\nlisted\t20000\t0\n";
    for (int i = 0; i < 20000; ++i) {
        stream +=
            "failed\t13\tCopying File: Permission denied\t/src/denied" + std::to_string(i) + "\n";
    }
    // The span covers parsing, arrival, one turn and the stop press, so it also bounds how long
    // Stop waits behind a flood of failures. A steady clock is used because it is not moved when
    // the system time is set.
    const auto started = std::chrono::steady_clock::now();
    run.At(101, stream);
    run.window.StopPressed(101.1);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.tool.calls, "stop ");
    EXPECT_EQ(run.view.failures.size(), 20000u);
    EXPECT_EQ(run.view.failureBatches, 1);
    // The record gives code, reason and path, while the row puts the path first. Index 7 holding
    // denied7 shows that the order of arrival is kept.
    EXPECT_EQ(run.view.failures[7], "/src/denied7  (Copying File: Permission denied)");
    EXPECT_EQ(run.view.shown.failuresTitle, "Failed items: 20,000");
    run.window.Arrived(Records("done\t5\t0\nend\t8\n"), "");
    run.window.ToolEnded(8, 102);
    EXPECT_TRUE(
        run.view.shown.outcome.ends_with(" 20,000 items could not be copied; see the list."))
        << run.view.shown.outcome;
    // Not a timing goal: a window that redrew per failure would take minutes.
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST(CopyWatch, TurnsShowWhatArrivedAndTheEndComesWithTheToolsLastWords) {
    Copy run;
    ScriptedFeed feed;
    // The watch drives the window here: each Turn takes one batch, hands it on and moves the
    // clock, so the test never calls Arrived, Tick or ToolEnded itself. It returns true once the
    // copy has ended.
    CopyWatch watch(run.window, feed);
    feed.Send("tool\t0\tferrycopy\nlisted\t2\t2000\nfile\t1000\t/home/me/Data/a\n");
    feed.Send("done\t1\t1000\n");
    EXPECT_FALSE(watch.Turn(101.0));
    EXPECT_EQ(run.view.shown.currentFile, "Copying /home/me/Data/a");
    EXPECT_EQ(run.view.shown.times.substr(0, 12), "Elapsed 0:01");
    EXPECT_FALSE(watch.Turn(102.0));
    EXPECT_EQ(run.view.shown.counts, "1 of 2 files, 1.0 kB of 2.0 kB");
    EXPECT_FALSE(watch.Turn(105.0));  // nothing new: the clock still moves
    EXPECT_EQ(run.view.shown.times.substr(0, 12), "Elapsed 0:05");
    EXPECT_EQ(run.view.shown.phase, CopyPhase::Running);

    // The tool's closing words come in the same batch as its end, and are
    // shown before the outcome is decided from them.
    feed.Send("done\t2\t2000\nsummary\t   Files :  2\nend\t1\n", "closing line\n", 1);
    // Were the end handled before the records of its batch, the outcome would still count 1 file
    // and 1.0 kB.
    EXPECT_TRUE(watch.Turn(106.0));
    EXPECT_EQ(run.view.shown.phase, CopyPhase::Ended);
    EXPECT_EQ(run.view.shown.outcome, "The copy has ended: 2 files, 2.0 kB in 0:06.");
    EXPECT_EQ(run.view.shown.counts, "2 of 2 files, 2.0 kB of 2.0 kB");
    EXPECT_EQ(run.view.summary, std::vector<std::string>{"   Files :  2"});
    EXPECT_EQ(run.view.output, "closing line\n");
    EXPECT_EQ(run.view.shown.times, "Elapsed 0:06 - finished");

    // Once ended, a turn neither reads nor moves the clock.
    const int takes = feed.takes;
    EXPECT_TRUE(watch.Turn(300.0));
    EXPECT_EQ(feed.takes, takes);
    EXPECT_EQ(run.view.shown.times, "Elapsed 0:06 - finished");
}

TEST(CopyWatch, ARefusalSentOnlyAtTheEndIsTheReasonShown) {
    // A tool without the channel whose one error line and end arrive in one
    // batch, as a quick refusal does.
    Copy run;
    ScriptedFeed feed;
    CopyWatch watch(run.window, feed);
    // A turn with nothing to read must not be mistaken for the end of the tool.
    EXPECT_FALSE(watch.Turn(100.2));
    feed.Send("", "ERROR : Invalid Parameter #3 : \"/BAD\"\n", 16);
    EXPECT_TRUE(watch.Turn(100.4));
    EXPECT_EQ(run.view.shown.outcome,
              "The copy tool refused the run (exit code 16): ERROR : Invalid Parameter #3 : "
              "\"/BAD\"");
}

// "done" counts the files gone through, failed ones included: 5,050 done less 5,000 failed leaves
// 50 copied. Showing "done" as it comes would give a full bar for a copy that mostly failed.
TEST(CopyWindowController, AMostlyFailedRunNeverReadsAsASuccess) {
    Copy run;
    run.At(100.5, "tool\t0\tferrycopy\nlisted\t5050\t5050000\n");
    std::string stream;
    for (int i = 0; i < 5000; ++i) {
        stream += "failed\t13\tCopying File: Permission denied\t/deny/" + std::to_string(i) + "\n";
    }
    run.At(101.5, stream + "done\t5050\t5050000\n");
    EXPECT_EQ(run.view.shown.counts, "50 copied, 5,000 failed, of 5,050 files (5.0 MB)");
    // The bar and its percentage show what was copied, not what was gone through.
    ASSERT_TRUE(run.view.shown.fraction);
    EXPECT_NEAR(*run.view.shown.fraction, 50.0 / 5050, 0.001);
    // 50 / 5050 is 0.0099, just under one percent, and the percentage rounds down to 0.
    EXPECT_EQ(run.view.shown.percent, 0);
    EXPECT_TRUE(run.view.shown.canCopyList);

    run.window.Arrived(Records("end\t9\n"), "");
    run.window.ToolEnded(9, 102.5);
    const CopyWindowState& end = run.view.shown;
    EXPECT_EQ(end.title, std::string("Copy to Backup ended with 5,000 failures") + kEnd);
    EXPECT_EQ(end.counts, "50 copied, 5,000 failed, of 5,050 files (5.0 MB)");
    // The fallback is 1, so a fraction that is not set fails the check instead of passing for a
    // small one.
    EXPECT_NEAR(end.fraction.value_or(1), 50.0 / 5050, 0.001);
    // 2.5 seconds are shown as 0:02: elapsed time is cut to whole seconds, not rounded up.
    EXPECT_EQ(end.outcome,
              "The copy has ended: 50 files copied in 0:02. 5,000 items could not be copied; see "
              "the list.");
    EXPECT_EQ(run.view.announced.back(), end.outcome);
}

TEST(CopyWindowController, TheFlushIsAPhaseOfItsOwn) {
    Copy run;
    run.At(100.2, "tool\t0\tferrycopy\nlisted\t1\t1000000000\nfile\t1000000000\t/film\n");
    for (int tick = 1; tick <= 50; ++tick) {
        run.At(100.2 + tick * 0.1, "within\t" + std::to_string(tick * 20000000) + "\t1000000000\n");
    }
    ASSERT_NE(run.view.shown.times.find(" left"), std::string::npos) << run.view.shown.times;
    // Paused for a minute in the middle of the copy: no part of either time.
    run.window.PausePressed(105.2);
    run.window.PausePressed(165.2);
    // The first "flushing" record ends the copying phase. Copying took 165.3 - 100 - 60 = 5.3
    // seconds, shown as 0:05.
    run.At(165.3, "done\t1\t1000000000\nflushing\t800000000\n");
    // From here on the device's pace, not the copy's: no time left and no
    // speed, however long it takes.
    for (double now = 166; now < 190; now += 1) {
        // The amount falls from 24 MB at 166 to 1 MB at 189, a steady pace from which a speed
        // could be worked out. The checks make sure that none is shown.
        run.At(now, "flushing\t" + std::to_string(static_cast<int>(190 - now) * 1000000) + "\n");
        EXPECT_EQ(run.view.shown.times.find(" left"), std::string::npos) << run.view.shown.times;
        EXPECT_EQ(run.view.shown.times.find("/s"), std::string::npos) << run.view.shown.times;
    }
    EXPECT_EQ(run.view.shown.currentFile, "Writing to the device... 1.0 MB left");
    run.window.Arrived(Records("end\t1\n"), "");
    run.window.ToolEnded(1, 190.3);
    // 190.3 - 100 - 60 = 30.3 seconds in all, of which 190.3 - 165.3 = 25 went to the device.
    EXPECT_EQ(run.view.shown.times,
              "Elapsed 0:30 (copying 0:05, writing to the device 0:25) - finished");
    // 25 "flushing" records came in, yet the sentence is spoken once: it marks the change of
    // phase, not each record.
    EXPECT_EQ(std::count(run.view.announced.begin(), run.view.announced.end(),
                         "Every file is dealt with; writing to the device"),
              1);
    // The whole list is compared, so one sentence too many, such as one per tick, fails as surely
    // as a missing one.
    EXPECT_EQ(run.view.announced,
              (std::vector<std::string>{
                  "The copy to Backup has started", "Less than a minute left", "Paused", "Resumed",
                  "Every file is dealt with; writing to the device", run.view.shown.outcome}));
}

TEST(CopyWindowController, StoppedWhileWritingToTheDeviceSaysEveryFileWasCopied) {
    struct Case {
        const char* name;
        std::string stream;
        const char* outcome;
    };
    // Both runs are stopped while flushing. Only the one without failures may say that every file
    // was copied; with one failed out of 2 done, the usual sentence with its count of 1 has to be
    // used.
    const std::vector<Case> cases = {
        {"every file copied", "done\t2\t2000\nflushing\t-1\n",
         "Stopped at your request while writing to the device: every file was copied, but what "
         "was written may not all be on the device yet."},
        {"one failed", "failed\t5\tCopying File: I/O error\t/a\ndone\t2\t2000\nflushing\t-1\n",
         "Stopped at your request: 1 file (2.0 kB) copied or already up to date, of 2 files. No "
         "partial file was left in the destination. 1 item could not be copied; see the list."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Copy run;
        run.At(100.5, "tool\t0\tferrycopy\nlisted\t2\t2000\n" + c.stream);
        run.window.StopPressed(101);
        run.window.Arrived(Records("end\t8\n"), "");
        run.window.ToolEnded(8, 102);
        EXPECT_EQ(run.view.shown.outcome, c.outcome);
    }
}
