/*
 * Gathers the tool's progress records into running figures and derives the texts and estimates
 * shown from them. Apply is the only method that changes the figures: counts in a record replace
 * the stored ones, while failures and summary lines pile up. Fraction feeds SecondsLeft, which
 * feeds TimesText; when no estimate can be made, the text simply leaves out the time left.
 */
#include "copyjob/copy_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/case_fold.h"

namespace {

// The pace is judged only after this much, so the first file's burst does
// not promise a copy that ends in seconds.
constexpr double kSecondsBeforeEstimate = 2.0;

std::string Plural(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void CopyProgress::Apply(const ProgressRecord& record) {
    using Kind = ProgressRecord::Kind;
    switch (record.kind) {
        case Kind::Found:
        case Kind::Listed:
            filesTotal_ = record.first;
            bytesTotal_ = record.second;
            // Once set, the flag stays: a Found record after a Listed one updates the counts but
            // does not make the totals provisional again.
            totalsFinal_ = totalsFinal_ || record.kind == Kind::Listed;
            break;
        case Kind::File:
            currentFile_ = record.text;
            break;
        case Kind::Done:
            filesDone_ = record.first;
            bytesDone_ = record.second;
            break;
        case Kind::Deleted:
            deleted_ = record.first;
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
            break;
    }
}

std::optional<double> CopyProgress::Fraction() const {
    if (!totalsFinal_) return std::nullopt;
    if (BytesTotal() > 0) {
        // Divides by BytesTotal() and not bytesTotal_, because it is at least bytesDone_ and so
        // keeps the result from passing 1.
        return static_cast<double>(bytesDone_) / static_cast<double>(BytesTotal());
    }
    if (FilesTotal() > 0) {
        return static_cast<double>(filesDone_) / static_cast<double>(FilesTotal());
    }
    // With neither bytes nor files there is no ratio to take, so the end of the run decides: 0
    // before it, 1 after.
    return exitCode_ ? std::optional<double>(1.0) : std::optional<double>(0.0);
}

std::optional<double> CopyProgress::SecondsLeft(double elapsedSeconds) const {
    const std::optional<double> fraction = Fraction();
    // The test for zero also protects the division below.
    if (!fraction || exitCode_ || elapsedSeconds < kSecondsBeforeEstimate || *fraction <= 0.0) {
        return std::nullopt;
    }
    // A quarter done after 30 seconds gives 30 * 0.75 / 0.25 = 90 seconds.
    return elapsedSeconds * (1.0 - *fraction) / *fraction;
}

std::string CopyProgress::CountsText() const {
    const char* soFar = totalsFinal_ ? "" : " found so far";
    return std::to_string(filesDone_) + " of " + Plural(FilesTotal(), "file", "files") + soFar +
           ", " + FormatBytes(bytesDone_) + " of " + FormatBytes(BytesTotal());
}

std::string CopyProgress::TimesText(double elapsedSeconds) const {
    std::string text = "Elapsed " + FormatDuration(elapsedSeconds);
    if (const std::optional<double> left = SecondsLeft(elapsedSeconds)) {
        text += ", about " + FormatDuration(*left) + " left";
    }
    return text;
}

std::string CopyProgress::FailureText(const Failure& failure) {
    return failure.path + "\n    " + failure.reason;
}

std::string FormatBytes(std::int64_t bytes) {
    if (bytes < 1000) return Plural(bytes, "byte", "bytes");
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // The limit is 999.95 because one decimal would round it up to "1000.0": 999950 bytes reads
    // "1.0 MB", not "1000.0 kB". The second test stops at the last unit.
    while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string FormatDuration(double seconds) {
    // Fractions of a second are dropped, and a negative value or NaN becomes 0.
    const long long whole = seconds > 0 ? std::llround(std::floor(seconds)) : 0;
    char text[32];
    if (whole >= 3600) {
        // 3723 seconds gives 1, then 62 % 60 = 2, then 3: "1:02:03".
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

bool RunDeletes(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        // The whole argument has to match, so a longer one that merely contains /PURGE does not
        // count.
        const std::string upper = casefold::UpperAscii(argument);
        return upper == "/PURGE" || upper == "/MIR";
    });
}

bool StopNeedsConfirmation(bool runDeletes, bool hasChannel, const CopyProgress& progress) {
    // Once the exit code is known the tool has ended, and there are no deletions left to
    // interrupt.
    if (!runDeletes || progress.ExitCode()) return false;
    return !hasChannel || progress.Deleted() > 0;
}
