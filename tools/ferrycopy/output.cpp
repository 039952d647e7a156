#include "output.hpp"

#include <algorithm>
#include <cstdint>

#include "base/units.h"
#include "base/utf.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>

namespace ferrycopy {

Output::Output() {
    // Large buffers: a run over many files prints a line per file.
    static char buf[1 << 16];
    setvbuf(stdout, buf, _IOFBF, sizeof buf);
}

Output::~Output() {
    flush();
    if (log_) fclose(log_);
}

int Output::open_log(const std::string& path, bool append, bool unicode) {
    FILE* f = fopen(path.c_str(), append ? "ab" : "wb");
    if (!f) return errno;
    setvbuf(f, nullptr, _IOFBF, 1 << 16);
    struct stat st;
    if (fstat(fileno(f), &st) == 0) {
        log_dev_ = st.st_dev;
        log_ino_ = st.st_ino;
        if (unicode && st.st_size == 0) fwrite("\xFF\xFE", 1, 2, f);
    }
    log_ = f;
    unicode_ = unicode;
    return 0;
}

void Output::write_locked(std::string_view text) {
    std::string s(text);
    s += '\n';
    if (log_) {
        if (unicode_) {
            std::string w = utf::Utf8ToUtf16Bytes(s, utf::ByteOrder::LittleEndian);
            fwrite(w.data(), 1, w.size(), log_);
        } else {
            fwrite(s.data(), 1, s.size(), log_);
        }
    }
    if (!log_ || tee_) fwrite(s.data(), 1, s.size(), stdout);
}

void Output::line(std::string_view text) {
    std::lock_guard<std::mutex> lock(mu_);
    write_locked(text);
}

void Output::error_line(std::string_view text) {
    std::lock_guard<std::mutex> lock(mu_);
    write_locked(text);
    if (log_ && !tee_) {
        fflush(stdout);
        fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
}

void Output::flush() {
    std::lock_guard<std::mutex> lock(mu_);
    fflush(stdout);
    if (log_) fflush(log_);
}

std::string format_size(uint64_t bytes, bool raw) {
    // Below a kilobyte a plain number is a byte count; above, the same words
    // as the copy window's.
    if (raw || bytes < 1000) return std::to_string(bytes);
    return FormatBytes(static_cast<std::int64_t>(std::min<uint64_t>(bytes, INT64_MAX)));
}

std::string printable(std::string_view name) {
    std::string s(name);
    for (auto& c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return s;
}

std::string format_time(time_t t, const char* fmt) {
    struct tm tm;
    localtime_r(&t, &tm);
    char buf[64];
    strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

std::string format_duration(double seconds) {
    if (seconds < 0) seconds = 0;
    auto s = static_cast<long long>(seconds);
    char buf[32];
    snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

}  // namespace ferrycopy
