#include "deletion.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "destination.hpp"
#include "progress.hpp"
#include "temp_names.hpp"
#include "test_seams.hpp"

namespace ferrycopy {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A mount's root has the mounted file system's device; a bind mount of a folder of the
// same file system shows only in statx's attribute.
bool is_mount_root(int parent_fd, const char* name, const Meta& parent, const Meta& self) {
    if (self.dev != parent.dev) return true;
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx sx;
    if (statx(parent_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
        (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
#else
    (void)parent_fd;
    (void)name;
#endif
    return false;
}

}  // namespace

bool Deleter::remove_extra(const CompleteSource& source, int dir_fd, const Entry& victim,
                           const std::string& path) {
    if (source.answers_to(victim.name)) return false;  // not an extra at all
    return remove(dir_fd, victim, path);
}

bool Deleter::remove_mismatch(const CompleteSource& source, int dir_fd, const Entry& victim,
                              const std::string& path) {
    if (!source.listing().find(victim.name)) return false;
    return remove(dir_fd, victim, path);
}

bool Deleter::remove(int dir_fd, const Entry& victim, const std::string& path) {
    if (o_.list_only) return true;
    if (victim.is_dir()) return remove_tree(dir_fd, victim, path);
    return remove_file(dir_fd, victim, path);
}

bool Deleter::sweep_temporary(int dir_fd, const Entry& e) {
    const auto owner = temp_owner(e.name);
    if (!owner) return false;
    // A living process (ours included) may still be writing it; its run will clean up.
    const bool dead = *owner != getpid() && kill(*owner, 0) != 0 && errno == ESRCH;
    if (dead && !o_.list_only) {
        if (e.is_dir()) {
            remove_probe_leftover(dir_fd, e.name.c_str());  // a destination probe's folder
        } else {
            unlinkat(dir_fd, e.name.c_str(), 0);
        }
    }
    return true;
}

bool Deleter::remove_file(int dir_fd, const Entry& e, const std::string& path) {
    // A slow disk, for tests that stop a purge part-way.
    if (const InjectedFaults* faults = injected_faults(); faults && faults->file_ms)
        usleep(faults->file_ms * 1000);
    const int err = report_.retry("Deleting Extra File", path, [&] {
        return unlinkat(dir_fd, e.name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
    });
    if (err) tally_.file(&Row::failed, static_cast<uint64_t>(e.lst.size));
    if (!err) progress_channel().deleted(path);
    return err == 0;
}

const char* Deleter::keep_reason(int parent_fd, const Meta& parent, const Entry& e) const {
    if (lineage_.holds(e.lst)) return "the source folder lies there";
    if (is_mount_root(parent_fd, e.name.c_str(), parent, e.lst))
        return "another file system is mounted there";
    return nullptr;
}

bool Deleter::remove_tree(int parent_fd, const Entry& dir, const std::string& path) {
    const std::string shown = path + "/";
    struct stat pst;
    if (fstat(parent_fd, &pst) != 0) return false;
    if (const char* why = keep_reason(parent_fd, Meta(pst), dir)) {
        report_.note("ERROR : not deleting " + printable(shown) + ": " + why);
        tally_.dir(&Row::failed);
        return false;
    }
    int fd = -1;
    if (report_.retry("Deleting Extra Dir", shown, [&] {
            fd = openat(parent_fd, dir.name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            return fd < 0 ? errno : 0;
        }) != 0) {
        tally_.dir(&Row::failed);
        return false;
    }
    Fd guard(fd);
    Listing inside;
    if (report_.retry("Scanning Extra Dir", shown, [&] {
            inside = list_dir(fd, 0);
            return inside.err;
        }) != 0) {
        tally_.dir(&Row::failed);
        return false;
    }
    bool all = true;
    for (const auto& e : inside.entries) {
        if (g_interrupted.load()) return false;
        const std::string sub = path + "/" + e.name;
        if (e.stat_err()) {
            report_.failure(e.stat_err(), "Deleting Extra File", sub);
            tally_.file(&Row::failed, 0);
            all = false;
        } else if (e.is_dir()) {
            // Excluded names stay, with their ancestors; that is not a failure.
            if (sel_.dir_excluded(e.name, sub) || !remove_tree(fd, e, sub)) all = false;
        } else if (sel_.file_excluded(e.name, sub) || is_log(e.lst)) {
            all = false;
        } else if (!remove_file(fd, e, sub)) {
            all = false;
        }
    }
    if (!all) return false;
    const int err = report_.retry("Deleting Extra Dir", shown, [&] {
        return unlinkat(parent_fd, dir.name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
    });
    if (err) tally_.dir(&Row::failed);
    if (!err) progress_channel().deleted(shown);
    return err == 0;
}

}  // namespace ferrycopy
