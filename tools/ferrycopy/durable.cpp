#include "durable.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "interrupt.hpp"

namespace ferrycopy {

namespace {

constexpr long kFuse = 0x65735546;
// Up to this many files and folders changed, and this much data, each is flushed by
// itself; beyond, the file system as a whole is, which is cheaper than thousands of flushes
// of small files, and writes much data out faster than file after file.
constexpr size_t kFewChanged = 128;
constexpr uint64_t kFewBytes = 32ull << 20;

// The type of the mount of `dev`, as the mount table names it ("fuse.fusefat").
std::string mount_type(dev_t dev) {
    FILE* f = fopen("/proc/self/mountinfo", "re");
    if (!f) return {};
    char line[4096];
    std::string type;
    while (type.empty() && fgets(line, sizeof line, f)) {
        unsigned maj = 0, min = 0;
        if (sscanf(line, "%*u %*u %u:%u", &maj, &min) != 2 || makedev(maj, min) != dev) continue;
        const char* dash = strstr(line, " - ");
        char name[256];
        if (dash && sscanf(dash + 3, "%255s", name) == 1) type = name;
    }
    fclose(f);
    return type;
}

constexpr uint32_t kExt = 0xEF53;  // ext2, ext3 and ext4 alike

// Whether the ext file system on `dev` keeps a journal (ext2 does not): the kernel lists
// each journal it runs under /proc/fs/jbd2, by the device's name.
bool has_journal(dev_t dev) {
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(dev), minor(dev));
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    const char* slash = strrchr(target, '/');
    const std::string prefix = std::string(slash ? slash + 1 : target) + "-";
    DIR* d = opendir("/proc/fs/jbd2");
    if (!d) return false;
    bool found = false;
    while (const dirent* e = found ? nullptr : readdir(d))
        found = strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0;
    closedir(d);
    return found;
}

// Drivers that answer a flush without writing their volume out.
bool ignores_flushes(const std::string& type) {
    return type == "fuse.fusefat";
}

// One call of the flush: syncfs or fsync of `fd`, whose failure is told as `where`.
struct Step {
    int fd;
    bool whole_fs;
    size_t where;
};

struct Failed {
    uint32_t step;
    int32_t err;
};

// The steps, run in a child process: a device that never answers then holds the child,
// never the tool, which a stop ends at once. Only calls safe after a fork are made here.
// `keep`: the descriptors the steps use and `out`, in order.
[[noreturn]] void run_steps(const std::vector<Step>& steps, const std::vector<int>& keep, int out) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, nullptr);
    // A Ctrl-C meant for the tool lets the flush go on; a TERM for this child ends it.
    sigaction(SIGINT, &ign, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &dfl, nullptr);
    // Whoever reads the tool's output or its progress sees its end, not this child's.
    unsigned from = 0;
    for (const int fd : keep) {
        if (static_cast<unsigned>(fd) > from) close_range(from, static_cast<unsigned>(fd) - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    close_range(from, ~0u, 0);
    // Every file's writeback started first, so that the device writes them all at once
    // rather than one file after another's flush.
    for (const Step& s : steps)
        if (!s.whole_fs) sync_file_range(s.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    for (uint32_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if ((s.whole_fs ? syncfs(s.fd) : fsync(s.fd)) == 0) continue;
        const Failed f{i, errno};
        if (::write(out, &f, sizeof f) < 0) break;
    }
    _exit(0);
}

// Waits for the child's failures; nullopt once a stop came first.
std::optional<std::vector<Failed>> collect(pid_t child, int in) {
    std::vector<Failed> failures;
    for (;;) {
        if (g_interrupted.load()) return std::nullopt;
        struct pollfd p {
            in, POLLIN, 0
        };
        if (poll(&p, 1, 200) <= 0) continue;
        Failed f;
        const ssize_t n = read(in, &f, sizeof f);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof f)) break;
        failures.push_back(f);
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return failures;
}

std::optional<std::vector<Failed>> run_apart(const std::vector<Step>& steps) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::vector<Failed>{{0, errno}};
    const UniqueFd in(pipe_fds[0]);
    UniqueFd out(pipe_fds[1]);
    std::vector<int> keep{out.get()};
    for (const Step& s : steps) keep.push_back(s.fd);
    std::sort(keep.begin(), keep.end());
    const pid_t child = fork();
    if (child == 0) run_steps(steps, keep, out.get());
    if (child < 0) return std::vector<Failed>{{0, errno}};
    out.reset();
    return collect(child, in.get());
}

}  // namespace

Flusher::Fs* Flusher::find_locked(dev_t dev, int dir_fd, const std::string& dir_path) {
    for (Fs& f : fs_)
        if (f.dev == dev) return &f;
    Fs made;
    made.dev = dev;
    made.dir.reset(fcntl(dir_fd, F_DUPFD_CLOEXEC, 3));
    made.path = dir_path;
    struct statfs sf;
    const bool known = fstatfs(dir_fd, &sf) == 0;
    made.fuse = known && static_cast<uint32_t>(sf.f_type) == static_cast<uint32_t>(kFuse);
    if (made.fuse) {
        const std::string type = mount_type(dev);
        if (ignores_flushes(type)) made.unflushable = type;
    }
    made.one_journal = known && static_cast<uint32_t>(sf.f_type) == kExt && has_journal(dev);
    fs_.push_back(std::move(made));
    return &fs_.back();
}

void Flusher::note_locked(Fs& f, const std::string& dir_path, const std::string* name,
                          bool contents) {
    f.dirty = true;
    if (name && f.fuse) f.last_file = dir_path + *name;
    if (f.fuse) return;
    f.contents = f.contents || contents;
    f.last_changed = name ? dir_path + *name : dir_path;
    const auto self = std::this_thread::get_id();
    if (f.last_thread != self && f.last_thread != std::thread::id()) f.threads_mixed = true;
    f.last_thread = self;
    if (f.many) return;
    // The folder holds the new name; the file its data.
    for (const std::string& p : {dir_path, name ? dir_path + *name : std::string()}) {
        if (p.empty() || std::find(f.changed.begin(), f.changed.end(), p) != f.changed.end())
            continue;
        f.changed.push_back(p);
    }
}

void Flusher::wrote(dev_t dev, int dir_fd, const std::string& dir_path, const std::string* name,
                    uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    Fs* f = find_locked(dev, dir_fd, dir_path);
    note_locked(*f, dir_path, name, true);
    if (f->fuse || f->many) return;
    f->changed_bytes += bytes;
    if (f->changed.size() > kFewChanged || f->changed_bytes > kFewBytes) {
        f->many = true;
        f->changed.clear();
    }
}

void Flusher::stamped(dev_t dev, int dir_fd, const std::string& dir_path, const std::string* name) {
    std::lock_guard<std::mutex> lock(mu_);
    Fs* f = find_locked(dev, dir_fd, dir_path);
    note_locked(*f, dir_path, name, false);
    if (!f->fuse && !f->many && f->changed.size() > kFewChanged) {
        f->many = true;
        f->changed.clear();
    }
}

bool Flusher::pending() {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Fs& f : fs_)
        if (f.dirty) return true;
    return false;
}

std::string Flusher::unflushable() {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Fs& f : fs_)
        if (!f.unflushable.empty()) return f.unflushable;
    return {};
}

std::optional<Flusher::Failure> Flusher::flush() {
    std::vector<std::string> wheres;
    std::vector<Step> steps;
    std::vector<UniqueFd> opened;
    std::optional<Failure> first;
    const auto failed = [&](int err, const std::string& where) {
        if (!first) first = Failure{err, where};
    };
    // A file that cannot be opened for any reason but its removal or replacement since (or
    // being a link) is a failed flush: its data may not be on the device, and a move must not
    // remove its source on trust.
    const auto step_for = [&](const std::string& path, int fallback) {
        UniqueFd fd(path.empty() ? -1
                                 : open(path.c_str(),
                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        // A link is no file to flush: the flush of its folder, which holds it, covers it.
        if (!fd.valid() && !path.empty() && errno != ENOENT && errno != ELOOP) {
            failed(errno, wheres.back());
            return;
        }
        if (!fd.valid() && fallback < 0) return;
        steps.push_back({fd.valid() ? fd.get() : fallback, false, wheres.size() - 1});
        if (fd.valid()) opened.push_back(std::move(fd));
    };
    // The one fsync of a metadata-only flush: where its file is gone, every change is
    // flushed by itself instead.
    const auto one_step = [&](const std::string& path) {
        UniqueFd fd(path.empty() ? -1
                                 : open(path.c_str(),
                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd.valid()) return false;
        steps.push_back({fd.get(), false, wheres.size() - 1});
        opened.push_back(std::move(fd));
        return true;
    };
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (Fs& f : fs_) {
            if (!f.dirty) continue;
            f.dirty = false;
            wheres.push_back(f.path);
            if (!f.dir.valid()) {
                failed(EBADF, f.path);
                continue;
            }
            const bool journal_only = f.one_journal && !f.contents && !f.threads_mixed;
            if (journal_only && one_step(f.last_changed)) {
                // Done by the one fsync.
            } else if (f.fuse || f.many) {
                // A write the device refused after the call that made it returned is
                // reported here, once: the file system's flush is where a late error shows.
                steps.push_back({f.dir.get(), true, wheres.size() - 1});
                // A FUSE server sees only what an fsync asks of it: of the last file made
                // there, or, where that file was replaced or removed since (the server has
                // had its close), of the folder.
                if (f.fuse) step_for(f.last_file, f.dir.get());
            } else {
                for (const std::string& p : f.changed) step_for(p, -1);
            }
            f.changed.clear();
            f.changed_bytes = 0;
            f.many = false;
            f.contents = false;
            f.threads_mixed = false;
            f.last_changed.clear();
            f.last_thread = std::thread::id();
        }
    }
    if (steps.empty()) return first;
    const auto failures = run_apart(steps);
    if (!failures) return Failure{0, wheres.front()};
    for (const Failed& f : *failures)
        failed(f.err, wheres[f.step < steps.size() ? steps[f.step].where : 0]);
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
