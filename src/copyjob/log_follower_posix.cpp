/*
 * Stamps and reads the log with POSIX calls, each read starting at offset_ so that one call goes
 * on where the last stopped.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "copyjob/log_follower.h"

LogFollower::Stamp LogFollower::StampOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {};
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
    return {true, static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

bool LogFollower::Open() {
    int fd = open(log_.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    handle_ = fd;
    return true;
}

std::string LogFollower::ReadToEnd() {
    std::string added;
    char buffer[65536];
    for (;;) {
        ssize_t got = pread(static_cast<int>(handle_), buffer, sizeof buffer, offset_);
        // At the end of the file or on an error offset_ stays put for the next call.
        if (got <= 0) break;
        added.append(buffer, static_cast<std::size_t>(got));
        offset_ += got;
    }
    return added;
}

void LogFollower::Close() {
    if (handle_ != -1) close(static_cast<int>(handle_));
    handle_ = -1;
}
