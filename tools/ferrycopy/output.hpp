// Where the job's report goes: console, log file, or both; and how numbers look in it.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace ferrycopy {

class Output {
public:
    Output();
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Opens the log without following a link or opening anything but a regular file: a
    // replaced log is a new file renamed into place, an appended one must be a regular file
    // of this user's. Returns why it cannot, or "" once open; never creates the folder.
    std::string open_log(const std::string& path, bool append, bool unicode);
    void set_tee(bool tee) { tee_ = tee; }
    bool has_log() const { return log_ != nullptr; }
    dev_t log_dev() const { return log_dev_; }
    ino_t log_ino() const { return log_ino_; }

    // One line (no trailing newline needed). Safe from any thread.
    void line(std::string_view text);
    // Error lines also reach stderr when the console would not show them.
    void error_line(std::string_view text);
    void flush();

private:
    void write_locked(std::string_view text);
    std::mutex mu_;
    FILE* log_ = nullptr;
    bool unicode_ = false, tee_ = false;
    dev_t log_dev_ = 0;
    ino_t log_ino_ = 0;
};

// A plain byte count below 1000 (or always with /BYTES), else FormatBytes: "5.0 kB".
std::string format_size(uint64_t bytes, bool raw);
// Local time of `t` in `fmt` (strftime).
std::string format_time(time_t t, const char* fmt);
std::string format_duration(double seconds);  // h:mm:ss

}  // namespace ferrycopy
