// Counting: the Dirs, Files and Bytes rows, the exit code they make, and the summary table.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "base/units.h"

namespace ferrycopy {

struct Row {
    uint64_t copied = 0, skipped = 0, mismatch = 0, failed = 0, extras = 0;
    uint64_t total() const {
        return AddSaturating(AddSaturating(copied, skipped), AddSaturating(mismatch, failed));
    }
};

struct Summary {
    Row dirs, files, bytes;
    double elapsed = 0, copy_seconds = 0, wait_seconds = 0;
    // Writing what was copied to the device, once every file was dealt with.
    double flush_seconds = 0;
    bool interrupted = false;
    bool fatal = false;  // the job could not go on (exit code 16)
    // A destination reported a write error while its data went to the device: what was
    // copied there may not all have arrived (a failure, 8).
    bool unsaved = false;
};

// What one failure counts in the summary: a file with its bytes, or a folder, as failed; or
// the whole job. A file or folder already counted in another column (`was`) moves from it.
struct Charge {
    enum class Kind { File, Dir, Job, Unsaved };
    Kind kind = Kind::File;
    uint64_t bytes = 0;
    uint64_t Row::*was = nullptr;

    static Charge file(uint64_t bytes, uint64_t Row::*was = nullptr) {
        return {Kind::File, bytes, was};
    }
    static Charge dir(uint64_t Row::*was = nullptr) { return {Kind::Dir, 0, was}; }
    static Charge job() { return {Kind::Job, 0, nullptr}; }
    // The flush of a destination failed: no single item is known to be at fault.
    static Charge unsaved() { return {Kind::Unsaved, 0, nullptr}; }
};

int exit_code_of(const Summary& s);

// ROBOCOPY's summary table: the three rows, times, speed and end time.
std::string summary_text(const Summary& s, bool raw_bytes, time_t ended);

// The job's counts, safe to add to from any thread.
class Tally {
public:
    void dir(uint64_t Row::*column, uint64_t n = 1) { add(&Summary::dirs, column, n); }
    // A file and its bytes under one lock: this runs once per file.
    void file(uint64_t Row::*column, uint64_t size) {
        std::lock_guard<std::mutex> l(mu_);
        sum_.files.*column += 1;
        // Sparse files can hold more than 16 EiB between them: a total stops at the top.
        sum_.bytes.*column = AddSaturating(sum_.bytes.*column, size);
    }
    // Only Reporter::failure calls this: a failure is counted where it is printed.
    void charge(const Charge& c);
    void add_wait(double seconds) {
        std::lock_guard<std::mutex> l(mu_);
        sum_.wait_seconds += seconds;
    }
    void add_flush_time(double seconds) {
        std::lock_guard<std::mutex> l(mu_);
        sum_.flush_seconds += seconds;
    }
    void add_copy_time(double seconds) {
        std::lock_guard<std::mutex> l(mu_);
        copy_busy_ += seconds;
    }
    // Call after every worker has stopped.
    Summary& finish(double elapsed, unsigned threads, bool interrupted);

private:
    void add(Row Summary::*row, uint64_t Row::*column, uint64_t n) {
        std::lock_guard<std::mutex> l(mu_);
        (sum_.*row).*column = AddSaturating((sum_.*row).*column, n);
    }
    std::mutex mu_;
    Summary sum_;
    double copy_busy_ = 0;  // summed over threads
};

}  // namespace ferrycopy
