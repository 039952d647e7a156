// The job: walks source and destination side by side, classifies every entry, copies,
// purges and counts.
#pragma once

#include <memory>
#include <string>

#include "options.hpp"
#include "output.hpp"

namespace ferrycopy {

struct Row {
    uint64_t copied = 0, skipped = 0, mismatch = 0, failed = 0, extras = 0;
    uint64_t total() const { return copied + skipped + mismatch + failed; }
};

struct Summary {
    Row dirs, files, bytes;
    double elapsed = 0, copy_seconds = 0, wait_seconds = 0;
    bool interrupted = false;
};

int exit_code_of(const Summary& s);

// Runs the whole job after the command line was accepted. Returns the exit code.
int run_job(const Options& options, Output& out);

// Resolves a ROBOCOPY-style list of lines for the summary table.
std::string summary_text(const Summary& s, bool raw_bytes, time_t ended);

}  // namespace ferrycopy
