#include "controllers/copy_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/case_fold.h"
#include "base/utf.h"
#include "copyjob/launcher.h"

namespace {

// The pace is judged only after this much, so the first file's burst does
// not promise a copy that ends in seconds.
constexpr double kSecondsBeforeEstimate = 2.0;
// Until the copy has shown its own pace, a file costs as much as this many
// bytes: opening, creating and naming a file is worth a small file's data.
constexpr double kFileCostInBytes = 64.0 * 1024;
// No file is ever free: whatever the fit says, a file left to copy keeps
// the estimate above zero.
constexpr double kLeastSecondsPerFile = 1e-5;
// The samples must tell files and bytes apart before their costs are taken
// apart; until then the files-to-bytes ratio above holds.
constexpr double kLeastIndependence = 1e-3;
constexpr int kSamplesBeforePace = 3;
// Long enough that the user may have turned to something else.
constexpr double kSecondsWorthNotifying = 5.0;
// The speed follows the copy over about this many seconds: steady enough to
// read, quick enough to show a slower disk.
constexpr double kSpeedSeconds = 3.0;
// Exit codes from here up mean the tool copied nothing (the exit-code bits).
constexpr int kRefusedExitCode = 16;
// An error line is shown whole up to this length.
constexpr std::size_t kLongestErrorLine = 300;

std::string Plural(std::int64_t count, const char* one, const char* many) {
    return FormatCount(count) + " " + (count == 1 ? one : many);
}

constexpr const char* kDash = " \u2014 ";

}  // namespace

void CopyProgress::Apply(const ProgressRecord& record) {
    using Kind = ProgressRecord::Kind;
    // A damaged or hostile channel gets no say over what is shown: counts
    // below zero read as zero, and done never passes the final totals.
    const std::int64_t first = std::max<std::int64_t>(record.first, 0);
    const std::int64_t second = std::max<std::int64_t>(record.second, 0);
    switch (record.kind) {
        case Kind::Tool:
            if (!speaksChannel_) {
                speaksChannel_ = true;
                mayDelete_ = record.first != 0;
            }
            break;
        case Kind::Found:
        case Kind::Listed:
            // After a stop the totals stay as they were, and with them the bar.
            if (stopAsked_ || (totalsFinal_ && record.kind == Kind::Found)) break;
            filesTotal_ = first;
            bytesTotal_ = second;
            totalsFinal_ = totalsFinal_ || record.kind == Kind::Listed;
            break;
        case Kind::File:
            currentFile_ = record.text;
            within_ = 0;
            break;
        case Kind::Done:
            filesDone_ = totalsFinal_ ? std::min(first, filesTotal_) : first;
            bytesDone_ = totalsFinal_ ? std::min(second, bytesTotal_) : second;
            within_ = 0;
            break;
        case Kind::Within:
            within_ = std::min(first, second);
            break;
        case Kind::Flushing:
            flushing_ = std::max<std::int64_t>(record.first, -1);
            flushBegan_ = true;
            currentFile_.clear();
            within_ = 0;
            break;
        case Kind::Deleted:
            deleted_ = first;
            break;
        case Kind::Failed:
            failures_.push_back({record.text, record.reason, static_cast<int>(record.first)});
            break;
        case Kind::Summary:
            summary_.push_back(record.text);
            break;
        case Kind::End:
            exitCode_ = static_cast<int>(record.first);
            currentFile_.clear();
            within_ = 0;
            flushing_.reset();
            break;
    }
}

void CopyProgress::OutputSeen(std::string_view output) {
    if (!speaksChannel_) speaksChannel_ = false;
    if (!firstErrorLine_.empty()) return;
    // The tool's own words on why it stopped: its first error line, or, from
    // a tool that marks none, its first line.
    std::string_view first;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (!line.empty() && first.empty()) first = line;
        if (line.starts_with("ERROR")) {
            // With the indented lines that carry on from it.
            std::string said(line);
            for (output.remove_prefix(std::min(end, output.size())); !output.empty();) {
                output.remove_prefix(1);
                const std::size_t next = output.find('\n');
                std::string_view more = output.substr(0, next);
                while (!more.empty() && (more.back() == '\r' || more.back() == ' ')) {
                    more.remove_suffix(1);
                }
                if (more.empty() || (more.front() != ' ' && more.front() != '\t')) break;
                while (more.front() == ' ' || more.front() == '\t') more.remove_prefix(1);
                said += ": ";
                said += more;
                if (next == std::string_view::npos) break;
                output.remove_prefix(next);
            }
            firstErrorLine_ = utf::VisibleText(said.substr(0, kLongestErrorLine));
            return;
        }
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    firstErrorLine_ = utf::VisibleText(first.substr(0, kLongestErrorLine));
}

void CopyProgress::ToolEnded(int status) {
    endStatus_ = status;
    currentFile_.clear();
    within_ = 0;
    flushing_.reset();
}

void CopyProgress::CouldNotStart(const std::string& reason) {
    notStarted_ = reason.empty() ? "unknown reason" : reason;
    ToolEnded(-1);
}

std::int64_t CopyProgress::BytesDone() const {
    const std::int64_t done = AddSaturating(bytesDone_, within_);
    return totalsFinal_ ? std::min(done, std::max(bytesTotal_, bytesDone_)) : done;
}

std::optional<double> CopyProgress::Speed() const {
    if (speedSince_ < 0 || lastSampleAt_ - speedSince_ < 1.0 || endStatus_ || exitCode_) {
        return std::nullopt;
    }
    return speed_;
}

CopyProgress::Outcome CopyProgress::GetOutcome() const {
    if (!endStatus_) return Outcome::Running;
    // Ended by the stop itself, as Windows ends a console program on Ctrl+C.
    if (stopAsked_ && notStarted_.empty() && EndedByStop(*endStatus_)) return Outcome::Stopped;
    // A tool that said its last word ended as it meant to; one that did not
    // (or, without the channel, one ended by a signal) was cut short.
    const bool endedProperly =
        speaksChannel_.value_or(false) ? exitCode_.has_value() : *endStatus_ >= 0;
    if (!endedProperly || !notStarted_.empty()) return Outcome::Failed;
    if (exitCode_.value_or(*endStatus_) >= kRefusedExitCode) return Outcome::Failed;
    return stopAsked_ ? Outcome::Stopped : Outcome::Finished;
}

void CopyProgress::Sample(double elapsedSeconds) {
    if (endStatus_ || exitCode_ || elapsedSeconds < 0) return;
    // The clock of the fit starts when the copy does, not when the count
    // ahead does; counts since then, whole, so the first large files'
    // bytes stay in the fit.
    const std::int64_t bytes = BytesDone();
    SampleSpeed(elapsedSeconds, bytes);
    if (filesDone_ == 0 && bytes == 0) {
        copyStarted_ = elapsedSeconds;
        return;
    }
    const double t = elapsedSeconds - copyStarted_;
    const auto f = static_cast<double>(filesDone_);
    const auto b = static_cast<double>(bytes);
    if (t <= 0) return;
    sumFF_ += f * f;
    sumFB_ += f * b;
    sumBB_ += b * b;
    sumTF_ += t * f;
    sumTB_ += t * b;
    ++samples_;
}

void CopyProgress::SampleSpeed(double elapsedSeconds, std::int64_t bytes) {
    if (flushing_) return;  // the device's pace is no copy speed
    if (lastSampleAt_ < 0 || bytes < lastSampleBytes_) {
        lastSampleAt_ = elapsedSeconds;
        lastSampleBytes_ = bytes;
        return;
    }
    const double seconds = elapsedSeconds - lastSampleAt_;
    if (seconds <= 0) return;
    const double now = static_cast<double>(bytes - lastSampleBytes_) / seconds;
    if (speedSince_ < 0) {
        speedSince_ = lastSampleAt_;
        speed_ = now;
    } else {
        speed_ += (1.0 - std::exp(-seconds / kSpeedSeconds)) * (now - speed_);
    }
    lastSampleAt_ = elapsedSeconds;
    lastSampleBytes_ = bytes;
}

std::optional<CopyProgress::Pace> CopyProgress::LearntPace() const {
    if (samples_ < kSamplesBeforePace || (sumFF_ <= 0 && sumBB_ <= 0)) return std::nullopt;
    Pace pace;
    const double determinant = sumFF_ * sumBB_ - sumFB_ * sumFB_;
    if (sumBB_ <= 0) {
        pace.perFile = sumTF_ / sumFF_;
    } else if (sumFF_ <= 0) {
        pace.perByte = sumTB_ / sumBB_;
    } else if (determinant > kLeastIndependence * sumFF_ * sumBB_) {
        pace.perFile = (sumTF_ * sumBB_ - sumTB_ * sumFB_) / determinant;
        pace.perByte = (sumFF_ * sumTB_ - sumFB_ * sumTF_) / determinant;
        if (pace.perFile < 0) pace = {0, sumTB_ / sumBB_};
        if (pace.perByte < 0) pace = {sumTF_ / sumFF_, 0};
    } else {
        // Files and bytes have gone up together: only their sum is known,
        // weighed by the ratio assumed from the start.
        const double sumXX =
            kFileCostInBytes * kFileCostInBytes * sumFF_ + 2 * kFileCostInBytes * sumFB_ + sumBB_;
        const double perByte = (kFileCostInBytes * sumTF_ + sumTB_) / sumXX;
        pace = {perByte * kFileCostInBytes, perByte};
    }
    pace.perFile = std::max(pace.perFile, kLeastSecondsPerFile);
    pace.perByte = std::max(pace.perByte, 0.0);
    return pace;
}

std::optional<double> CopyProgress::Fraction() const {
    if (!totalsFinal_) return std::nullopt;
    const std::optional<Pace> pace = LearntPace();
    const double perFile = pace ? pace->perFile : kFileCostInBytes;
    const double perByte = pace ? pace->perByte : 1.0;
    const double whole =
        perFile * static_cast<double>(FilesTotal()) + perByte * static_cast<double>(BytesTotal());
    if (whole <= 0) return exitCode_ ? 1.0 : 0.0;
    // The channel does not tell a failed file's size: its bytes are taken
    // as its share of the files dealt with.
    double bytes = static_cast<double>(BytesDone());
    if (!failures_.empty() && filesDone_ > 0) {
        bytes *= static_cast<double>(FilesCopied()) / static_cast<double>(filesDone_);
    }
    const double done = perFile * static_cast<double>(FilesCopied()) + perByte * bytes;
    return std::clamp(done / whole, 0.0, 1.0);
}

std::optional<int> CopyProgress::Percent() const {
    const std::optional<double> fraction = Fraction();
    if (!fraction) return std::nullopt;
    return static_cast<int>(std::floor(*fraction * 100));
}

std::optional<double> CopyProgress::SecondsLeft(double elapsedSeconds) const {
    const std::optional<double> fraction = Fraction();
    if (!fraction || flushing_ || exitCode_ || endStatus_ ||
        elapsedSeconds < kSecondsBeforeEstimate || *fraction <= 0.0) {
        return std::nullopt;
    }
    if (const std::optional<Pace> pace = LearntPace()) {
        return pace->perFile * static_cast<double>(FilesTotal() - filesDone_) +
               pace->perByte * static_cast<double>(BytesTotal() - BytesDone());
    }
    return elapsedSeconds * (1.0 - *fraction) / *fraction;
}

std::string CopyProgress::CountsText() const {
    const char* soFar = totalsFinal_ ? "" : " found so far";
    if (failures_.empty()) {
        return FormatCount(filesDone_) + " of " + Plural(FilesTotal(), "file", "files") + soFar +
               ", " + FormatBytes(BytesDone()) + " of " + FormatBytes(BytesTotal());
    }
    // The bytes the failed files held are not told apart from those copied:
    // only the whole is given.
    return FormatCount(FilesCopied()) + " copied, " +
           FormatCount(static_cast<std::int64_t>(failures_.size())) + " failed, of " +
           Plural(FilesTotal(), "file", "files") + soFar + " (" + FormatBytes(BytesTotal()) + ")";
}

std::string CopyProgress::TimesText(double elapsedSeconds, bool paused) const {
    std::string text = "Elapsed " + FormatDuration(elapsedSeconds);
    if (paused) return text;
    if (const std::optional<double> left = SecondsLeft(elapsedSeconds)) {
        // Rounded up: a copy with work left never reads "0:00 left".
        text += ", about " + FormatDuration(std::max(1.0, std::ceil(*left))) + " left";
    }
    if (const std::optional<double> speed = Speed(); speed && !flushing_) {
        text += ", " + FormatBytes(static_cast<std::int64_t>(std::min(*speed, 9e18))) + "/s";
    }
    return text;
}

std::int64_t CopyProgress::FilesCopied() const {
    return std::max<std::int64_t>(0, filesDone_ - static_cast<std::int64_t>(failures_.size()));
}

std::string CopyProgress::DoneLine(double elapsedSeconds) const {
    std::string text = Plural(FilesCopied(), "file", "files");
    if (failures_.empty()) {
        text += ", ";
        text += FormatBytes(bytesDone_);
    } else {
        text += " copied";
    }
    return text + " in " + FormatDuration(elapsedSeconds);
}

std::string CopyProgress::CopiedText() const {
    std::string text = Plural(FilesCopied(), "file", "files");
    text += " (";
    text += FormatBytes(bytesDone_);
    text += ") copied or already up to date, of ";
    text += Plural(FilesTotal(), "file", "files");
    text += totalsFinal_ ? "" : " found so far";
    return text + ".";
}

std::string CopyProgress::OutcomeText(std::optional<double> elapsedSeconds) const {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal plus a string.
    std::string failed;
    if (!failures_.empty()) {
        failed = " ";
        failed += Plural(static_cast<std::int64_t>(failures_.size()), "item", "items");
        failed += " could not be copied; see the list.";
    }
    const bool speaks = speaksChannel_.value_or(false);
    std::string text;
    switch (GetOutcome()) {
        case Outcome::Running:
            return {};
        case Outcome::Finished:
            if (!speaks) return "The copy tool has ended.";
            text = "The copy has ended";
            text += elapsedSeconds ? ": " + DoneLine(*elapsedSeconds) + "." : ".";
            break;
        case Outcome::Stopped:
            if (!speaks) return "Stopped at your request.";
            if (flushBegan_ && failures_.empty() && totalsFinal_ && FilesCopied() >= filesTotal_) {
                // Stopped while the device was written: nothing is missing,
                // but the device may not hold all of it yet.
                return "Stopped at your request while writing to the device: every file was "
                       "copied, but what was written may not all be on the device yet.";
            }
            text = "Stopped at your request: ";
            text += CopiedText();
            text += " No partial file was left in the destination.";
            break;
        case Outcome::Failed: {
            if (!notStarted_.empty())
                return "The copy tool could not be started: " + notStarted_ + ".";
            const int status = exitCode_.value_or(*endStatus_);
            if (status >= kRefusedExitCode && (!speaks || exitCode_)) {
                text = "The copy tool refused the run (exit code " + std::to_string(status) + ")";
                text += firstErrorLine_.empty() ? "." : ": " + firstErrorLine_;
                return text;
            }
            text = "The copy tool ended without finishing (";
            text += status < 0 ? "ended by signal " : "exit code ";
            text += std::to_string(status < 0 ? -status : status);
            text += "): the copy is incomplete.";
            break;
        }
    }
    return text + failed;
}

std::string CopyProgress::TitleText(const std::string& destination) const {
    // " to Backup", or nothing where no folder is known.
    const std::string folder = FolderName(destination);
    const std::string to = folder.empty() ? std::string() : " to " + folder;
    switch (GetOutcome()) {
        case Outcome::Finished:
            if (!failures_.empty()) {
                return "Copy" + to + " ended with " +
                       Plural(static_cast<std::int64_t>(failures_.size()), "failure", "failures");
            }
            return "Copied" + to;
        case Outcome::Stopped:
            return "Copy" + to + " stopped";
        case Outcome::Failed:
            return "Copy" + to + " failed";
        case Outcome::Running:
            break;
    }
    const std::string doing = (flushing_ ? "Writing" : "Copying") + to;
    const std::optional<int> percent = Percent();
    if (exitCode_ || !percent) return doing;
    return std::to_string(*percent) + "%" + kDash + doing;
}

std::string CopyProgress::FailureText(const Failure& failure) {
    return utf::VisibleText(failure.path) + "  (" + utf::VisibleText(failure.reason) + ")";
}

std::string CopyProgress::ReportText(double elapsedSeconds, const std::string& toolOutput) const {
    std::string text;
    if (const std::string outcome = OutcomeText(elapsedSeconds); !outcome.empty()) {
        text += outcome + "\n";
    }
    text += CountsText() + "\n" + TimesText(elapsedSeconds) + "\n\n";
    text += "Failed items: " + std::to_string(failures_.size()) + "\n";
    for (const Failure& failure : failures_) text += FailureText(failure) + "\n";
    if (!summary_.empty()) {
        text += "\nSummary:\n";
        for (const std::string& line : summary_) text += line + "\n";
    }
    if (!toolOutput.empty()) {
        text += "\nThe copy tool's output:\n" + toolOutput;
        if (toolOutput.back() != '\n') text += "\n";
    }
    return text;
}

std::string FolderName(const std::string& path) {
    std::string_view name = path;
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (const std::size_t slash = name.find_last_of('/');
        slash != std::string_view::npos && name.size() > 1) {
        name.remove_prefix(slash + 1);
    }
    return utf::VisibleText(name);
}

std::string FormatDuration(double seconds) {
    const long long whole = seconds > 0 ? std::llround(std::floor(seconds)) : 0;
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

std::string LogFileOf(const std::vector<std::string>& arguments) {
    std::string log;
    for (const std::string& argument : arguments) {
        const std::string upper = casefold::UpperAscii(argument);
        for (const char* prefix : {"/LOG:", "/LOG+:", "/UNILOG:", "/UNILOG+:"}) {
            if (upper.starts_with(prefix)) log = argument.substr(std::string(prefix).size());
        }
    }
    return log;
}

bool StopNeedsConfirmation(const CopyProgress& progress) {
    if (progress.ExitCode()) return false;
    if (!progress.SpeaksChannel().value_or(false)) return true;
    return progress.MayDelete() && progress.Deleted() > 0;
}

bool ShouldNotifyEnd(double elapsedSeconds, bool windowActive) {
    return !windowActive && elapsedSeconds >= kSecondsWorthNotifying;
}
