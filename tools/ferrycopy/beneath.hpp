// Opening a folder below a root folder without ever passing through a link, so that no
// name a user can change inside the tree leads anywhere outside it.
#pragma once

#include <string>

#include "unique_fd.hpp"

namespace ferrycopy {

// Opens the folder `rel` ("a/b/c", "" for the root itself) below the folder open at `root`.
// No component may be a link and no ".." may climb out. Returns the descriptor, or an
// invalid one with errno set (ELOOP where a link stands in the way).
UniqueFd open_dir_beneath(int root, const std::string& rel);

// The same, one component at a time with O_NOFOLLOW: what open_dir_beneath falls back to
// where the kernel has no openat2.
UniqueFd open_dir_by_components(int root, const std::string& rel);

}  // namespace ferrycopy
