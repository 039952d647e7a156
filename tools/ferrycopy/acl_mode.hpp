// What a file's mode bits grant once its access ACL is taken into account. Where a file has
// an ACL, its group bits are the ACL's mask: the most any named entry may have, not what the
// owning group has. A copy given those bits as they are would let the whole group in.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace ferrycopy {

// `mode` with its group bits cut to what the owning group's entry of the ACL in `xattr` (the
// system.posix_acl_access value, `size` bytes) grants within the mask. An ACL that cannot be
// read grants the group nothing.
mode_t mode_within_acl(const char* xattr, size_t size, mode_t mode);

// The same for the file open at `fd` (not O_PATH), or named by `path`: `mode` as it is where
// the file has no ACL, or the file system keeps none.
mode_t mode_granted(int fd, mode_t mode);
mode_t mode_granted(const char* path, mode_t mode);

}  // namespace ferrycopy
