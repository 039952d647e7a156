#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/units.h"
#include "contract/progress_channel.h"

// What the copy window shows, gathered from the progress channel's records.
// It knows nothing of time: the window passes the seconds since the start.
class CopyProgress {
public:
    struct Failure {
        std::string path;
        std::string reason;
        int error = 0;
    };

    // How the run stands, as the window tells it.
    enum class Outcome {
        Running,
        Finished,  // the tool ended and said so
        Stopped,   // the tool ended after the user asked it to stop
        Failed,    // the tool refused the run, or ended without its last
                   // record: killed or crashed
    };

    void Apply(const ProgressRecord& record);
    // The tool wrote to its standard output or error. One that speaks the
    // channel has introduced itself there before, so a tool that has not by
    // now does not. Its first error line is kept, for a run it refuses.
    void OutputSeen(std::string_view output);

    // Whether the tool speaks the channel: unknown until it has introduced
    // itself there or written its first output.
    std::optional<bool> SpeaksChannel() const { return speaksChannel_; }
    // What the tool said of its run when it introduced itself: that it may
    // remove something from the destination.
    bool MayDelete() const { return mayDelete_; }

    // Never below what is done: a count that runs behind the copy still
    // reads sensibly.
    std::int64_t FilesTotal() const { return std::max(filesTotal_, filesDone_); }
    std::int64_t BytesTotal() const { return std::max(bytesTotal_, BytesDone()); }
    bool TotalsFinal() const { return totalsFinal_; }
    std::int64_t FilesDone() const { return filesDone_; }
    // Of the files dealt with, those that did not fail.
    std::int64_t FilesCopied() const;
    // Of the files dealt with, and of the file in hand so far; never beyond
    // the final total, and never wrapping, however large the files.
    std::int64_t BytesDone() const;
    // Every file is dealt with and the tool is writing to the device:
    // the bytes still to write, -1 when nobody can tell.
    std::optional<std::int64_t> Flushing() const { return flushing_; }
    // Every file was dealt with and the tool began writing to the device.
    bool FlushBegan() const { return flushBegan_; }
    // Bytes a second, smoothed over the last few seconds; nothing until
    // there is a pace to tell.
    std::optional<double> Speed() const;
    const std::string& CurrentFile() const { return currentFile_; }
    std::int64_t Deleted() const { return deleted_; }
    const std::vector<Failure>& Failures() const { return failures_; }
    const std::vector<std::string>& Summary() const { return summary_; }
    std::optional<int> ExitCode() const { return exitCode_; }

    // The user pressed Stop.
    void StopAsked() { stopAsked_ = true; }
    bool StopWasAsked() const { return stopAsked_; }
    // The tool has ended; `status` as RunningTool::Wait returns it
    // (negative: ended by that signal).
    void ToolEnded(int status);
    // The tool could not be started, for `reason`.
    void CouldNotStart(const std::string& reason);
    Outcome GetOutcome() const;

    // Notes where the copy stands at this moment, so the cost of a file and
    // of a byte can be learnt as the copy goes; the window calls it a few
    // times a second.
    void Sample(double elapsedSeconds);

    // How far the copy has come, 0 to 1, by the time its files and bytes
    // take; a failed file is no part of it. Nothing until the totals are
    // final.
    std::optional<double> Fraction() const;
    // The one percentage shown, of Fraction: rounded down, so 100 % means
    // all of it.
    std::optional<int> Percent() const;
    // Seconds still to go at the pace so far; nothing until the totals are
    // final and enough has been copied to judge the pace, and nothing while
    // the device is written: the copy's pace says nothing of that.
    std::optional<double> SecondsLeft(double elapsedSeconds) const;

    // "12 of 340 files, 1.5 MB of 20.0 MB", or with failures "50 copied,
    // 5,000 failed, of 5,050 files (5.0 MB)"; the totals say "so far" until
    // they are final.
    std::string CountsText() const;
    // "Elapsed 0:12, about 1:05 left, 12.5 MB/s"; no pace while `paused`.
    std::string TimesText(double elapsedSeconds, bool paused = false) const;
    // The plain line of an end: "20 files, 1.5 GB in 0:12"; without the
    // bytes where some failed, as the channel does not tell a failed file's.
    std::string DoneLine(double elapsedSeconds) const;
    // "5 files (1.6 GB) copied or already up to date, of 201 files.": what
    // whole files a stopped copy left.
    std::string CopiedText() const;
    // One sentence on how the run ended, with the plain line of a copy that
    // finished when `elapsedSeconds` is given; empty while it runs.
    std::string OutcomeText(std::optional<double> elapsedSeconds = std::nullopt) const;
    // The window's title: what is happening, with how far it has come
    // while the bar moves, then how it ended: "42% — Copying to Backup",
    // "Copy to Backup ended with 5,000 failures".
    std::string TitleText(const std::string& destination) const;
    // One line per failed item: the path, then the reason, control
    // characters shown as escapes.
    static std::string FailureText(const Failure& failure);
    // Everything the window showed, as a text file: outcome, counts, failed
    // items, summary, then the tool's own output.
    std::string ReportText(double elapsedSeconds, const std::string& toolOutput) const;

private:
    // The seconds a file and a byte cost, learnt from the samples.
    struct Pace {
        double perFile = 0;
        double perByte = 0;
    };
    std::optional<Pace> LearntPace() const;
    void SampleSpeed(double elapsedSeconds, std::int64_t bytes);

    std::optional<bool> speaksChannel_;
    bool mayDelete_ = false;
    std::int64_t filesTotal_ = 0;
    std::int64_t bytesTotal_ = 0;
    bool totalsFinal_ = false;
    std::int64_t filesDone_ = 0;
    std::int64_t bytesDone_ = 0;
    std::string currentFile_;
    std::int64_t deleted_ = 0;
    std::vector<Failure> failures_;
    std::vector<std::string> summary_;
    std::int64_t within_ = 0;  // of the file in hand
    std::optional<std::int64_t> flushing_;
    bool flushBegan_ = false;
    std::optional<int> exitCode_;
    bool stopAsked_ = false;
    std::optional<int> endStatus_;
    std::string firstErrorLine_;  // of the tool's output
    std::string notStarted_;      // why the tool could not start

    // The speed: bytes a second, smoothed over a few seconds.
    double speed_ = 0;
    double speedSince_ = -1;  // when the speed was first measured
    double lastSampleAt_ = -1;
    std::int64_t lastSampleBytes_ = 0;

    // Least squares over the samples since the copy began:
    // seconds = perFile * files + perByte * bytes.
    double copyStarted_ = 0;
    double sumFF_ = 0, sumFB_ = 0, sumBB_ = 0, sumTF_ = 0, sumTB_ = 0;
    int samples_ = 0;
};

// The last name of a folder path, for a title: "Backup" of "/media/Backup/".
std::string FolderName(const std::string& path);

// "0:07", "12:34", "1:02:03".
std::string FormatDuration(double seconds);

// The log file the tool writes (/LOG:, /LOG+:, /UNILOG:, /UNILOG+:), the
// last one named; empty when none.
std::string LogFileOf(const std::vector<std::string>& arguments);

// Whether Stop should ask first. Stopping a plain copy leaves every file
// whole, old or new. Stopping a run that deletes, once it has removed
// something, can leave data neither in its old place nor in its new one (a
// renamed folder, deleted before its new name arrives); finishing cannot.
// A tool on the channel says whether its run may delete and what it has
// removed; of any other tool nobody knows, so stopping it always asks.
bool StopNeedsConfirmation(const CopyProgress& progress);

// Whether the end of a copy deserves a desktop notification: only a copy
// long enough to have been left alone, and only when its window is not the
// one the user is looking at.
bool ShouldNotifyEnd(double elapsedSeconds, bool windowActive);
