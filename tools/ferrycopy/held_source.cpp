#include "held_source.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>

#include "report.hpp"
#include "temp_names.hpp"
#include "unique_fd.hpp"

namespace ferrycopy {

namespace {

// FUSE drivers of exFAT, NTFS and FAT refuse RENAME_NOREPLACE.
bool refused(int err) {
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Without links the name is claimed by making an empty file of ours under it, which the
// rename then replaces. Only someone allowed to remove names in the folder could slip
// another file in between, and they could as well remove that file themselves.
int rename_over_own_mark(int dir, const std::string& hold, const std::string& to) {
    UniqueFd mark(
        openat(dir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!mark.valid()) return errno;
    struct stat ours;
    if (fstat(mark.get(), &ours) != 0) return errno;
    const auto still_ours = [&] {
        struct stat there;
        return fstatat(dir, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
               there.st_dev == ours.st_dev && there.st_ino == ours.st_ino;
    };
    if (!still_ours()) return EEXIST;  // someone else's now: skipped
    if (renameat(dir, hold.c_str(), dir, to.c_str()) == 0) return 0;
    const int err = errno;
    if (still_ours()) unlinkat(dir, to.c_str(), 0);
    return err;
}

// Gives the held file the name `to` only if nothing has it: 0, EEXIST when taken, or why not.
// A writer may make `name` itself anew at any moment and write to whatever it finds there,
// so an empty mark is put only under the names beside it.
int take_free_name(int dir, const std::string& hold, const std::string& to, bool may_mark) {
    if (renameat2(dir, hold.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!refused(errno)) return errno;
    if (linkat(dir, hold.c_str(), dir, to.c_str(), 0) == 0) {
        unlinkat(dir, hold.c_str(), 0);
        return 0;
    }
    if (errno == EEXIST || !may_mark) return errno;
    return rename_over_own_mark(dir, hold, to);
}

// "name~N": the first few in order, then numbers no one can guess ahead.
std::string beside(const std::string& name, int attempt) {
    uint64_t n = static_cast<uint64_t>(attempt);
    if (attempt > 99 && getrandom(&n, sizeof n, GRND_NONBLOCK) != sizeof n)
        n = static_cast<uint64_t>(attempt) * UINT64_C(0x9E3779B97F4A7C15);
    if (attempt > 99) n = 100 + n % UINT64_C(9'000'000'000);
    return name + "~" + std::to_string(n);
}

}  // namespace

std::string put_back(int dir, const std::string& hold, const std::string& name) {
    if (take_free_name(dir, hold, name, false) == 0) return name;
    for (int attempt = 1; attempt < 140; ++attempt) {
        const std::string to = beside(name, attempt);
        const int err = take_free_name(dir, hold, to, true);
        if (err == 0) return to;
        if (err != EEXIST) break;
    }
    return hold;
}

int remove_copied_source(int src_dir, const char* name, bool follow_link, const struct stat& was,
                         std::string& left_as) {
    const auto same_contents = [&](const struct stat& now) {
        return now.st_dev == was.st_dev && now.st_ino == was.st_ino && now.st_size == was.st_size &&
               same_time(now.st_mtim, was.st_mtim);
    };
    struct stat named;
    if (fstatat(src_dir, name, &named, follow_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ELOOP ? kChanged : errno;
    // Changed already: it stays where it is, never renamed.
    if (!same_contents(named) || !same_time(named.st_ctim, was.st_ctim)) return kChanged;
    // A link, followed or copied as a link, is only a name: removing it loses no write, and
    // what it leads to stays where it is.
    if (follow_link || S_ISLNK(named.st_mode)) {
        struct stat entry;
        if (follow_link &&
            (fstatat(src_dir, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(entry.st_mode)))
            return kChanged;
        return unlinkat(src_dir, name, 0) == 0 ? 0 : errno;
    }
    // Writers find a file by its name: under a private name no new open reaches it, and a
    // writer that opens the name meanwhile makes a new file, which stays. The private name
    // carries the own one, so that a run cut off here leaves a name a later run puts back.
    const std::string hold = hold_name(name);
    if (renameat2(src_dir, name, src_dir, hold.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == ENOENT) return kChanged;
        if (!refused(errno)) return errno;
        if (renameat(src_dir, name, src_dir, hold.c_str()) != 0)
            return errno == ENOENT ? static_cast<int>(kChanged) : errno;
    }
    const auto stays = [&](int why) {
        const std::string now = put_back(src_dir, hold, name);
        if (now != name) left_as = now;
        return why;
    };
    UniqueFd fd(
        openat(src_dir, hold.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return stays(errno == ELOOP ? kChanged : errno);
    // A write lease is granted only while nobody else has the file open, and while it is
    // held anyone's open waits: nothing can write to it between the check below and the
    // unlink. Closing the descriptor ends it. Where there are no leases (network file
    // systems; another user's file without the capability) only the check stands, and a
    // writer that kept the file open from before the rename could still write in between.
    bool leased = false;
    if (fcntl(fd.get(), F_SETLEASE, F_WRLCK) == 0) {
        leased = true;
    } else if (errno == EAGAIN || errno == EBUSY) {
        return stays(kInUse);
    }
    struct stat now;
    if (fstat(fd.get(), &now) != 0) return stays(errno);
    if (!same_contents(now)) return stays(kChanged);
    // An open that found the name before the rename and now waits on the lease shows as a
    // lease being broken: that writer would write to a removed file.
    if (leased && fcntl(fd.get(), F_GETLEASE) != F_WRLCK) return stays(kInUse);
    if (unlinkat(src_dir, hold.c_str(), 0) != 0) return stays(errno);
    return 0;
}

}  // namespace ferrycopy
