#include "beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>

namespace ferrycopy {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::atomic<bool> g_no_openat2{false};

}  // namespace

UniqueFd open_dir_by_components(int root, const std::string& rel) {
    UniqueFd fd(fcntl(root, F_DUPFD_CLOEXEC, 0));
    size_t start = 0;
    while (fd.valid() && start < rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos) slash = rel.size();
        const std::string part = rel.substr(start, slash - start);
        if (part == "..") {
            errno = EXDEV;  // as openat2 answers a climb out of the root
            return UniqueFd();
        }
        fd = UniqueFd(openat(fd.get(), part.c_str(), kDirFlags));
        start = slash + 1;
    }
    return fd;
}

UniqueFd open_dir_beneath(int root, const std::string& rel) {
    if (rel.empty()) return UniqueFd(fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!g_no_openat2.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = static_cast<uint64_t>(kDirFlags);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how);
        if (fd >= 0) return UniqueFd(static_cast<int>(fd));
        // Older kernels, and sandboxes that filter system calls they do not know, get the
        // walk by components.
        if (errno == ENOSYS || errno == EPERM) {
            g_no_openat2.store(true, std::memory_order_relaxed);
        } else if (errno != ENAMETOOLONG) {  // a path that long is walked a part at a time
            return UniqueFd();
        }
    }
    return open_dir_by_components(root, rel);
}

}  // namespace ferrycopy
