#include "acl_mode.hpp"

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ferrycopy {

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The ACL is stored little-endian whatever the machine.
uint32_t little_endian(const char* p, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = bytes; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// The bits an ACL the tool could not read leaves: none for the group.
mode_t without_group(mode_t mode) {
    return mode & ~static_cast<mode_t>(S_IRWXG);
}

mode_t from_xattr(ssize_t n, const char* buf, mode_t mode) {
    if (n >= 0) return mode_within_acl(buf, static_cast<size_t>(n), mode);
    if (errno == ENODATA || errno == ENOTSUP) return mode;
    return without_group(mode);
}

}  // namespace

mode_t mode_within_acl(const char* xattr, size_t size, mode_t mode) {
    constexpr size_t kHeader = sizeof(posix_acl_xattr_header);
    constexpr size_t kEntry = sizeof(posix_acl_xattr_entry);
    if (size < kHeader || (size - kHeader) % kEntry != 0 ||
        little_endian(xattr, 4) != POSIX_ACL_XATTR_VERSION)
        return without_group(mode);
    int group = -1, mask = -1;
    for (size_t at = kHeader; at < size; at += kEntry) {
        const uint32_t tag = little_endian(xattr + at, 2);
        const auto perm = static_cast<int>(little_endian(xattr + at + 2, 2) & 07);
        if (tag == ACL_GROUP_OBJ) group = perm;
        if (tag == ACL_MASK) mask = perm;
    }
    if (group < 0) return without_group(mode);
    // Without a mask the ACL is the mode itself, and the group bits are the group's.
    const auto granted = static_cast<mode_t>(mask < 0 ? group : group & mask);
    return without_group(mode) | (granted << 3 & S_IRWXG & mode);
}

mode_t mode_granted(int fd, mode_t mode) {
    // Group bits of none cannot be narrowed: the common case asks the file system nothing.
    if ((mode & S_IRWXG) == 0) return mode;
    char buf[4096];
    return from_xattr(fgetxattr(fd, kAccessAcl, buf, sizeof buf), buf, mode);
}

mode_t mode_granted(const char* path, mode_t mode) {
    if ((mode & S_IRWXG) == 0) return mode;
    char buf[4096];
    return from_xattr(getxattr(path, kAccessAcl, buf, sizeof buf), buf, mode);
}

}  // namespace ferrycopy
