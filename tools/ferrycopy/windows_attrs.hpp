// Windows' attributes of a file on Linux, where a file system keeps them: Samba (and Wine)
// in the extended attribute user.DOSATTRIB, ntfs-3g in system.ntfs_attrib_be, FAT in a
// byte of the file's entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ferrycopy {

// Windows' FILE_ATTRIBUTE_* bits.
enum WindowsAttr : uint32_t {
    kWinReadOnly = 0x1,
    kWinHidden = 0x2,
    kWinSystem = 0x4,
    kWinArchive = 0x20,
    kWinTemporary = 0x100,
    kWinCompressed = 0x800,
    kWinOffline = 0x1000,
    kWinNotIndexed = 0x2000,
    kWinEncrypted = 0x4000,
};

// The attributes a user.DOSATTRIB value holds: Samba's binary form (a hex text, then a
// version and the attributes in little-endian NDR, versions 1 to 5), or the older text form
// alone ("0x22", as Wine writes it). Nothing for a value of neither form.
std::optional<uint32_t> parse_dosattrib(std::string_view value);

// Where a folder's file system keeps Windows' attributes, if anywhere: user.DOSATTRIB can
// be anywhere; ntfs-3g's attributes only through FUSE; FAT's byte only through the kernel,
// whose driver shows it to whoever opens the file.
enum class AttrStore { Xattr, XattrOrNtfs, FatByte };
AttrStore attr_store_of(int dir_fd);

// The attributes of `name` in the folder open at `dir_fd` (of what a link points at, with
// `follow`), kept as `store` says, or nothing where the file system keeps none for it.
std::optional<uint32_t> windows_attributes(int dir_fd, const char* name, bool follow,
                                           AttrStore store);

}  // namespace ferrycopy
