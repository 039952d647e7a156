#include "output.hpp"
#include "trusted_path.hpp"

#include <algorithm>
#include <cstdint>

#include "base/units.h"
#include "base/utf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>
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

namespace {

// A new file beside `name` in `dir`, renamed over it: whatever was there (another user's
// file, a link, a FIFO) is replaced, never opened or written into.
int replace_log(int dir, const std::string& name, std::string& why) {
    std::string temp;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = "." + name + ".new~" + std::to_string(getpid()) + "~" + std::to_string(attempt);
        if (temp.size() > NAME_MAX)
            temp = ".log.new~" + std::to_string(getpid()) + "~" + std::to_string(attempt);
        fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        why = strerror(errno);
        return -1;
    }
    if (renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        // A sticky folder lets only a file's owner replace it.
        why = errno == EPERM || errno == EACCES
                  ? "another user's file of that name is in a folder where only its owner may "
                    "replace it"
                  : strerror(errno);
        unlinkat(dir, temp.c_str(), 0);
        close(fd);
        return -1;
    }
    return fd;
}

// The file itself, opened to append only once it is known to be a regular file of this
// user's: looked at without opening it (O_PATH), then opened again through that handle.
int append_log(int dir, const std::string& name, std::string& why) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        int path_fd = openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (path_fd < 0 && errno == ENOENT) {
            int fd = openat(dir, name.c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0 || errno != EEXIST) {
                if (fd < 0) why = strerror(errno);
                return fd;
            }
            continue;  // made meanwhile by someone else: look at it
        }
        if (path_fd < 0) {
            why = strerror(errno);
            return -1;
        }
        struct stat st;
        if (fstat(path_fd, &st) != 0) {
            why = strerror(errno);
            close(path_fd);
            return -1;
        }
        // A second name (hard link) may be anyone's way into another file of this user's.
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
            why = S_ISLNK(st.st_mode)    ? "it is a link, and a log is never written through one"
                  : !S_ISREG(st.st_mode) ? "it is not a regular file"
                  : st.st_uid != geteuid()
                      ? "it belongs to another user, and a log is appended only to one's own file"
                      : "it has other names (hard links), and a log is appended only to a file "
                        "with one";
            close(path_fd);
            return -1;
        }
        const std::string again = "/proc/self/fd/" + std::to_string(path_fd);
        int fd = open(again.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) why = strerror(errno);
        close(path_fd);
        return fd;
    }
    why = "the file keeps changing";
    return -1;
}

}  // namespace

std::string Output::open_log(const std::string& path, bool append, bool unicode) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return strerror(EISDIR);
    std::string why;
    const UniqueFd dir = open_dir_trusted(folder, why);
    if (!dir.valid()) return why;
    int fd = append ? append_log(dir.get(), name, why) : replace_log(dir.get(), name, why);
    if (fd < 0) return why;
    FILE* f = fdopen(fd, append ? "ab" : "wb");
    if (!f) {
        why = strerror(errno);
        close(fd);
        return why;
    }
    setvbuf(f, nullptr, _IOFBF, 1 << 16);
    struct stat st;
    if (fstat(fileno(f), &st) == 0) {
        log_dev_ = st.st_dev;
        log_ino_ = st.st_ino;
        if (unicode && st.st_size == 0) fwrite("\xFF\xFE", 1, 2, f);
    }
    log_ = f;
    unicode_ = unicode;
    return "";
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

namespace {

std::string size_text(uint64_t bytes, bool raw) {
    // Below a kilobyte a plain number is a byte count; above, the same words
    // as the copy window's.
    if (raw || bytes < 1000) return std::to_string(bytes);
    if (bytes <= INT64_MAX) return FormatBytes(static_cast<std::int64_t>(bytes));
    char text[32];
    snprintf(text, sizeof text, "%.1f EB", static_cast<double>(bytes) / 1e18);
    return text;
}

}  // namespace

std::string format_size(uint64_t bytes, bool raw) {
    // A total stops at the top rather than wrap: there it holds more than it can say.
    return (bytes == UINT64_MAX ? "more than " : "") + size_text(bytes, raw);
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
