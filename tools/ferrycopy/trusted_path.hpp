// Opening a folder named by a path that may pass through folders other users can write:
// a link on the way is followed only where it is root's or this user's, as the kernel's
// protected_symlinks rule does in sticky folders, here on every folder of the path.
#pragma once

#include <string>

#include "unique_fd.hpp"

namespace ferrycopy {

// The folder `path` names, opened to read. On failure an invalid descriptor, and `why`
// says what stood in the way.
UniqueFd open_dir_trusted(const std::string& path, std::string& why);

}  // namespace ferrycopy
