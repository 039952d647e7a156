#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "copyjob/progress_channel.h"

// What the copy window shows, gathered from the progress channel's records.
// It knows nothing of time: the window passes the seconds since the start.
class CopyProgress {
public:
    struct Failure {
        std::string path;
        std::string reason;
        int error = 0;
    };

    void Apply(const ProgressRecord& record);

    // Never below what is done: a count that runs behind the copy still
    // reads sensibly.
    std::int64_t FilesTotal() const { return std::max(filesTotal_, filesDone_); }
    std::int64_t BytesTotal() const { return std::max(bytesTotal_, bytesDone_); }
    bool TotalsFinal() const { return totalsFinal_; }
    std::int64_t FilesDone() const { return filesDone_; }
    std::int64_t BytesDone() const { return bytesDone_; }
    const std::string& CurrentFile() const { return currentFile_; }
    std::int64_t Deleted() const { return deleted_; }
    const std::vector<Failure>& Failures() const { return failures_; }
    const std::vector<std::string>& Summary() const { return summary_; }
    std::optional<int> ExitCode() const { return exitCode_; }

    // How far the copy has come, 0 to 1, by bytes (by files when there are
    // no bytes to copy); nothing until the totals are final.
    std::optional<double> Fraction() const;
    // Seconds still to go at the pace so far; nothing until the totals are
    // final and enough has been copied to judge the pace.
    std::optional<double> SecondsLeft(double elapsedSeconds) const;

    // "12 of 340 files, 1.5 MB of 20.0 MB"; the totals say "so far" until
    // they are final.
    std::string CountsText() const;
    // "Elapsed 0:12, about 1:05 left".
    std::string TimesText(double elapsedSeconds) const;
    // One line per failed item: the path, then the reason.
    static std::string FailureText(const Failure& failure);

private:
    std::int64_t filesTotal_ = 0;
    std::int64_t bytesTotal_ = 0;
    bool totalsFinal_ = false;
    std::int64_t filesDone_ = 0;
    std::int64_t bytesDone_ = 0;
    std::string currentFile_;
    std::int64_t deleted_ = 0;
    std::vector<Failure> failures_;
    std::vector<std::string> summary_;
    std::optional<int> exitCode_;
};

// "0 bytes", "512 bytes", "1.5 kB" ... "2.0 TB", in steps of 1000.
std::string FormatBytes(std::int64_t bytes);
// "0:07", "12:34", "1:02:03".
std::string FormatDuration(double seconds);

// Whether the run removes files from the destination (/PURGE or /MIR among
// the tool's arguments, in any letter case).
bool RunDeletes(const std::vector<std::string>& arguments);

// Whether Stop should ask first. Stopping a plain copy leaves every file
// whole, old or new. Stopping a run that deletes, once it has removed
// something, can leave data neither in its old place nor in its new one (a
// renamed folder, deleted before its new name arrives); finishing cannot.
// Without the channel nobody knows what has been removed, so a deleting
// run always asks.
bool StopNeedsConfirmation(bool runDeletes, bool hasChannel, const CopyProgress& progress);
