#include "listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "windows_attrs.hpp"

namespace ferrycopy {

namespace {

// A folder some file system, or a bind mount of a part of one, is mounted on: another
// device, or the root of a mount of the same one. The kernel is not asked to sync: on a
// share that would cost a round trip per folder.
bool mount_root(int fd, const char* n, const struct stat& st, dev_t parent_dev) {
    if (st.st_dev != parent_dev) return true;
    struct statx sx;
    return statx(fd, n, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, 0, &sx) == 0 &&
           (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

dev_t dev_of(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_dev : 0;
}

// lstat of one entry, and under kFollowLinks stat of a link's target (`store`: where the
// folder's file system keeps Windows' attributes). Returns the lstat error, which leaves the entry
// only its name; a target out of reach is kept as target_err.
int examine(int fd, dev_t dev, Entry& e, unsigned flags, AttrStore store) {
    const char* n = e.name.c_str();
    struct stat st;
    int err = fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    e.clear_errors_and_target();
    if (err) {
        e.set_stat_err(err);
        return err;
    }
    e.lst = Meta(st);
    if (S_ISDIR(st.st_mode) && mount_root(fd, n, st, dev)) e.set_mount_root();
    int64_t atime = st.st_atim.tv_sec;
    if ((flags & kFollowLinks) && S_ISLNK(st.st_mode)) {
        if (fstatat(fd, n, &st, 0) == 0) {
            e.set_target(Meta(st));
            atime = st.st_atim.tv_sec;
        } else {
            e.set_target_err(errno);
        }
    }
    if (flags & kKeepAtime) e.set_atime_sec(atime);
    if ((flags & kWindowsAttrs) && !e.target_err() && S_ISREG(e.st().mode))
        e.set_windows_attrs(windows_attributes(fd, n, e.is_link(), store));
    return 0;
}

}  // namespace

int examine_again(int fd, Entry& e, unsigned flags) {
    const AttrStore store = flags & kWindowsAttrs ? attr_store_of(fd) : AttrStore::Xattr;
    if (int err = examine(fd, dev_of(fd), e, flags, store)) return err;
    return e.target_err();
}

const Entry* Listing::find(std::string_view name) const {
    auto it =
        std::lower_bound(entries.begin(), entries.end(), name,
                         [](const Entry& e, std::string_view n) { return e.name.view() < n; });
    return (it != entries.end() && it->name == name) ? &*it : nullptr;
}

Listing list_dir(int fd, unsigned flags) {
    Listing out;
    // getdents64 on the folder's own descriptor: no second descriptor, no DIR stream, so a
    // folder costs two or three system calls besides its entries.
    if (lseek(fd, 0, SEEK_SET) < 0) {
        out.err = errno;
        return out;
    }
    // Names first, packed in one buffer and sorted there; then one entry each, in an array of
    // exactly the right size. A large folder so costs its entries once, not the slack and
    // the copies of a growing array of them.
    std::vector<char> names;
    std::vector<uint32_t> starts;
    alignas(8) char buf[32768];
    for (;;) {
        const ssize_t got = getdents64(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            out.err = errno;
            break;
        }
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* de = reinterpret_cast<const struct dirent64*>(buf + at);
            at += de->d_reclen;
            const char* n = de->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            starts.push_back(static_cast<uint32_t>(names.size()));
            names.insert(names.end(), n, n + strlen(n) + 1);
        }
    }
    std::sort(starts.begin(), starts.end(), [&names](uint32_t a, uint32_t b) {
        return strcmp(names.data() + a, names.data() + b) < 0;  // byte order, as std::string
    });
    // The names are laid out again in sorted order, in a buffer of exactly their size that
    // the entries point into from here on; the growing buffer and the offsets are freed
    // before the entries are made, so a large folder never holds all three at once.
    const size_t count = starts.size();
    out.names_ = std::make_unique<char[]>(names.size());
    char* sorted = out.names_.get();
    for (uint32_t at : starts) {
        const size_t len = strlen(names.data() + at) + 1;
        memcpy(sorted, names.data() + at, len);
        sorted += len;
    }
    std::vector<char>().swap(names);
    std::vector<uint32_t>().swap(starts);
    out.entries.reserve(count);
    const dev_t dev = dev_of(fd);
    const AttrStore store = flags & kWindowsAttrs ? attr_store_of(fd) : AttrStore::Xattr;
    const char* next = out.names_.get();
    for (size_t k = 0; k < count; ++k) {
        const char* n = next;
        next += strlen(n) + 1;
        Entry& e = out.entries.emplace_back();
        e.name = EntryName(n);
        // Gone since readdir: it is not there.
        if (examine(fd, dev, e, flags, store) == ENOENT) out.entries.pop_back();
    }
    return out;
}

}  // namespace ferrycopy
