#include "durable.hpp"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ferrycopy {

namespace {

constexpr long kFuse = 0x65735546;

// A FUSE server sees only what an fsync asks of it: of the last file made there, or, where
// that file was replaced or removed since (the server has had its close), of the folder.
// A file that cannot be opened for any other reason is a failed flush: the server may
// hold unwritten data, and a move must not remove its sources on trust.
template <typename Failed>
void fsync_server(const std::string& file, int dir_fd, const std::string& where, Failed&& failed) {
    UniqueFd fd(file.empty() ? -1
                             : open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() && !file.empty() && errno != ENOENT) {
        failed(errno, where);
        return;
    }
    if (fsync(fd.valid() ? fd.get() : dir_fd) != 0) failed(errno, where);
}

}  // namespace

Flusher::Fs* Flusher::find_locked(dev_t dev) {
    for (Fs& f : fs_)
        if (f.dev == dev) return &f;
    return nullptr;
}

void Flusher::wrote(dev_t dev, int dir_fd, const std::string& dir_path, const std::string* name) {
    std::lock_guard<std::mutex> lock(mu_);
    Fs* f = find_locked(dev);
    if (!f) {
        Fs made;
        made.dev = dev;
        made.dir.reset(fcntl(dir_fd, F_DUPFD_CLOEXEC, 3));
        made.path = dir_path;
        struct statfs sf;
        made.fuse = fstatfs(dir_fd, &sf) == 0 &&
                    static_cast<uint32_t>(sf.f_type) == static_cast<uint32_t>(kFuse);
        fs_.push_back(std::move(made));
        f = &fs_.back();
    }
    f->dirty = true;
    if (name && f->fuse) f->last_file = dir_path + *name;
}

bool Flusher::pending() {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Fs& f : fs_)
        if (f.dirty) return true;
    return false;
}

std::optional<Flusher::Failure> Flusher::flush() {
    struct Work {
        int fd;
        std::string path;
        std::string file;
        bool fuse;
    };
    std::vector<Work> work;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (Fs& f : fs_) {
            if (!f.dirty) continue;
            f.dirty = false;
            work.push_back({f.dir.get(), f.path, f.last_file, f.fuse});
        }
    }
    std::optional<Failure> first;
    const auto failed = [&](int err, const std::string& where) {
        if (!first) first = Failure{err, where};
    };
    for (const Work& w : work) {
        // A write the device refused after the call that made it returned is reported
        // here, once: the file system's flush is where a late error shows.
        if (w.fd < 0 || syncfs(w.fd) != 0) failed(w.fd < 0 ? EBADF : errno, w.path);
        if (w.fuse) fsync_server(w.file, w.fd, w.path, failed);
    }
    return first;
}

int64_t Flusher::unwritten() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        bool local = false;
        for (const Fs& f : fs_) local = local || !f.fuse;
        if (!local) return -1;
    }
    // The system's own count: what waits in memory for any device, an upper bound.
    FILE* f = fopen("/proc/meminfo", "re");
    if (!f) return -1;
    char line[128];
    int64_t kib = 0;
    int found = 0;
    while (fgets(line, sizeof line, f)) {
        long long v = 0;
        if (sscanf(line, "Dirty: %lld kB", &v) == 1 ||
            sscanf(line, "Writeback: %lld kB", &v) == 1) {
            kib += v;
            ++found;
        }
    }
    fclose(f);
    return found == 2 ? kib * 1024 : -1;
}

}  // namespace ferrycopy
