#include "listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "test_seams.hpp"

namespace ferrycopy {

const Entry* Listing::find(const std::string& name) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), name,
                               [](const Entry& e, const std::string& n) { return e.name < n; });
    return (it != entries.end() && it->name == name) ? &*it : nullptr;
}

Listing list_dir(int fd, bool follow_links) {
    Listing out;
    const InjectedFaults* faults = injected_faults();
    int dupfd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dupfd < 0) {
        out.err = errno;
        return out;
    }
    DIR* d = fdopendir(dupfd);
    if (!d) {
        out.err = errno;
        close(dupfd);
        return out;
    }
    rewinddir(d);
    for (;;) {
        // readdir reports an error only through errno, so it must be clear before each call.
        errno = 0;
        struct dirent* de = readdir(d);
        if (!de) {
            out.err = errno;
            break;
        }
        const char* n = de->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        struct stat st;
        int err = fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
        if (faults && fault_matches(faults->lstat_fails, n)) err = EIO;
        if (err == ENOENT) continue;  // gone since readdir: it is not there
        Entry& e = out.entries.emplace_back();
        e.name = n;
        if (err) {
            e.stat_err = err;
            continue;
        }
        e.lst = Meta(st);
        e.st = e.lst;
        if (follow_links && S_ISLNK(st.st_mode)) {
            if (fstatat(fd, n, &st, 0) == 0) {
                e.st = Meta(st);
            } else {
                e.target_err = errno;
            }
        }
    }
    closedir(d);
    std::sort(out.entries.begin(), out.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

}  // namespace ferrycopy
