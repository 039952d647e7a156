#include "windows_attrs.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <string>

namespace ferrycopy {

namespace {

uint32_t little_endian_32(std::string_view bytes, size_t at) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + k])) << (8 * k);
    return v;
}

uint16_t little_endian_16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

std::optional<uint32_t> parse_hex(std::string_view text) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    uint32_t v = 0;
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data() + 2, last, v, 16);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return v;
}

// Where each version keeps the attributes, after the version and the union's level: the
// first word (1, and Samba's 0xFFFF compatibility form), or after the word that says which
// fields are valid (2 to 5), whose lowest bit then says whether they are.
std::optional<uint32_t> parse_ndr(std::string_view value, size_t at) {
    at = (at + 1) & ~size_t{1};  // the hex text's end, aligned to 2
    if (value.size() < at + 4) return std::nullopt;
    const uint16_t version = little_endian_16(value, at);
    if (little_endian_16(value, at + 2) != version) return std::nullopt;
    const size_t info = (at + 4 + 3) & ~size_t{3};
    if (version == 1 || version == 0xFFFF) {
        if (value.size() < info + 4) return std::nullopt;
        return little_endian_32(value, info);
    }
    if (version < 2 || version > 5 || value.size() < info + 8) return std::nullopt;
    const uint32_t valid = little_endian_32(value, info);
    if (version >= 3 && !(valid & 1)) return std::nullopt;
    return little_endian_32(value, info + 4);
}

}  // namespace

std::optional<uint32_t> parse_dosattrib(std::string_view value) {
    const size_t end = value.find('\0');
    const std::string_view hex = value.substr(0, end);
    if (end != std::string_view::npos && end + 1 < value.size())
        if (auto binary = parse_ndr(value, end + 1)) return binary;
    return parse_hex(hex);
}

AttrStore attr_store_of(int dir_fd) {
    struct statfs sf;
    if (fstatfs(dir_fd, &sf) != 0) return AttrStore::Xattr;
    const auto type = static_cast<uint32_t>(sf.f_type);
    if (type == MSDOS_SUPER_MAGIC) return AttrStore::FatByte;
    return type == FUSE_SUPER_MAGIC ? AttrStore::XattrOrNtfs : AttrStore::Xattr;
}

namespace {

// FAT's attribute byte holds Windows' bits of the same values.
std::optional<uint32_t> fat_attribute_byte(int dir_fd, const char* name, bool follow) {
    const int fd = openat(dir_fd, name,
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return std::nullopt;
    uint32_t attrs = 0;
    const bool read = ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attrs) == 0;
    close(fd);
    if (!read) return std::nullopt;
    return attrs;
}

// Linux 6.13 reads an extended attribute of a name in a folder's descriptor (getxattrat).
// Older kernels are asked by the descriptor as a path under /proc, which costs a lookup
// of its own: opening each file to ask would cost more still.
#ifndef __NR_getxattrat
#define __NR_getxattrat 464  // the same on every architecture
#endif

struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

std::atomic<bool> g_no_getxattrat{false};

ssize_t get_xattr_at(int dir_fd, const char* name, bool follow, const char* attr, char* buf,
                     size_t size) {
    if (!g_no_getxattrat.load(std::memory_order_relaxed)) {
        XattrArgs args{reinterpret_cast<uintptr_t>(buf), static_cast<uint32_t>(size), 0};
        const long got = syscall(__NR_getxattrat, dir_fd, name, follow ? 0 : AT_SYMLINK_NOFOLLOW,
                                 attr, &args, sizeof args);
        // A container's system call filter may say EPERM where the kernel would say ENOSYS.
        if (got >= 0 || (errno != ENOSYS && errno != EPERM)) return got;
        g_no_getxattrat.store(true, std::memory_order_relaxed);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + name;
    return follow ? getxattr(path.c_str(), attr, buf, size)
                  : lgetxattr(path.c_str(), attr, buf, size);
}

}  // namespace

std::optional<uint32_t> windows_attributes(int dir_fd, const char* name, bool follow,
                                           AttrStore store) {
    if (store == AttrStore::FatByte) return fat_attribute_byte(dir_fd, name, follow);
    auto get = [&](const char* attr, char* buf, size_t size) {
        return get_xattr_at(dir_fd, name, follow, attr, buf, size);
    };
    char buf[256];
    ssize_t got = get("user.DOSATTRIB", buf, sizeof buf);
    if (got >= 0) return parse_dosattrib(std::string_view(buf, static_cast<size_t>(got)));
    if (store != AttrStore::XattrOrNtfs) return std::nullopt;
    // ntfs-3g: the attribute word, big-endian; its older name holds it in the machine's order.
    uint8_t word[4];
    got = get("system.ntfs_attrib_be", reinterpret_cast<char*>(word), sizeof word);
    if (got == 4)
        return static_cast<uint32_t>(word[0]) << 24 | static_cast<uint32_t>(word[1]) << 16 |
               static_cast<uint32_t>(word[2]) << 8 | word[3];
    if (got < 0 && errno == ENODATA) {
        uint32_t native = 0;
        if (get("system.ntfs_attrib", reinterpret_cast<char*>(&native), sizeof native) == 4)
            return native;
    }
    return std::nullopt;
}

}  // namespace ferrycopy
