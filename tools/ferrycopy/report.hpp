// The job's report lines: header, per-folder and per-file lines, error lines, and the
// retry loop that writes them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "interrupt.hpp"
#include "listing.hpp"
#include "options.hpp"
#include "output.hpp"
#include "pause.hpp"
#include "summary.hpp"

namespace ferrycopy {

// Times the summary tells leave the user's pauses out.
using Clock = RunClock;

inline double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The tool's own reasons a step fails, beyond the system's errno values. The report shows
// them in words only: their numbers are no Windows error numbers, and must not look like
// them (the progress channel carries them, and the numbers stay as they are there). Those
// about what the destination refuses carry the Windows error of the same meaning in their
// low bits (123 invalid name, 183 already exists, 223 file too large); the others count
// from 65536.
enum OwnReason : int {
    kNameRefused = 0x2000 | 123,   // the destination's file system does not allow the name
    kNameTaken = 0x2000 | 183,     // ignoring case, the destination holds a name it takes for this
    kFileTooLarge = 0x2000 | 223,  // larger than the destination's file system holds
    kChanged = 1 << 16,            // not the entry that was listed or copied any more
    kInUse,                        // a source open for writing elsewhere, which a move would lose
    kNotAFile,                     // a destination entry that is no plain file, such as a link
    kNotSaved,                     // the destination's flush failed: its copy may be incomplete
    kWindowsName,                  // a name Windows cannot open, on a Windows file system
    kFatFileTooLarge,              // larger than FAT holds: 4 GiB less one byte
    kSparseTooLarge,  // a sparse file the file system cannot extend to its size (fusefat)
    kNameNotAscii,    // a refused name whose only unusual characters are beyond ASCII
};
// The reason a refused name `name` gives: kNameNotAscii where nothing but letters beyond
// ASCII can be what the file system refuses, else kNameRefused.
int refused_name(const char* name);
// True for the reasons above, false for an errno.
inline bool own_reason(int err) {
    return err >= 4096;
}
// The words for an error number: ours for the reasons above (one table, in report.cpp), the
// system's for an errno.
const char* reason_of(int err);

// A folder as error lines show it: with a slash at the end.
std::string with_slash(const std::string& p);
// The folder `rel` (relative, or empty for the root itself) below `root`.
std::string folder_path(const std::string& root, const std::string& rel);

class Reporter {
public:
    Reporter(const Options& o, Output& out, Tally& tally) : o_(o), out_(out), tally_(tally) {}

    void job_header(time_t started);
    void file_line(const char* tag, bool anomaly, uint64_t size, const Meta* st,
                   std::string_view name, const std::string& full, bool done_copy);
    void dir_line(const char* tag, bool anomaly, long long count, const std::string& path);
    // An item has failed for good: "ERROR n (0x...) <action> <path>" and the reason on the
    // next line (`reason`, or the words for `err` when that is empty), told to a watching
    // program, and counted as `charge` says.
    // Printing and counting happen here only, so no failure is shown and not counted. An
    // item abandoned on a stop has not failed: it is neither shown nor counted.
    void failure(int err, const char* action, const std::string& path, const Charge& charge,
                 std::string_view reason = {});
    // The same for a failure the system did not report: "ERROR : <text>".
    void refusal(const std::string& text, const Charge& charge);
    void note(const std::string& text) { out_.error_line(text); }
    void line(const std::string& text) { out_.line(text); }

    // Runs `f` (returns errno) up to /R more times, waiting /W seconds in between; the
    // last failure is counted as `charge` says.
    template <class F>
    int retry(const char* action, const std::string& path, const Charge& charge, F f) {
        for (uint64_t attempt = 0;; ++attempt) {
            int e = f();
            if (e == 0) return 0;
            if (g_interrupted.load() || attempt >= o_.retries) {
                failure(e, action, path, charge);
                if (!g_interrupted.load() && o_.retries > 0)
                    out_.error_line("ERROR: RETRY LIMIT EXCEEDED.");
                return e;
            }
            error(e, action, path);
            out_.error_line("Waiting " + std::to_string(o_.wait) + " seconds... Retrying...");
            const auto start = Clock::now();
            const auto until = start + std::chrono::seconds(o_.wait);
            while (Clock::now() < until && !g_interrupted.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            tally_.add_wait(seconds_since(start));
        }
    }

private:
    // "ERROR n (0x...) <action> <path>" and the reason: an attempt that failed.
    void error(int err, const char* action, const std::string& path, std::string_view reason = {});
    std::string tag_field(const char* tag, bool anomaly, int width) const;
    const Options& o_;
    Output& out_;
    Tally& tally_;
};

}  // namespace ferrycopy
