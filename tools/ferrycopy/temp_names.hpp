// Names of the temporary files a copy is written under. A name says which run made it: the
// machine's boot, its process namespace, the process and a random part. Only a run on the
// same boot and in the same namespace can tell whether the maker is still alive, so only
// such a run removes it; a name of any other shape is a user's file.
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

namespace ferrycopy {

// Who made a temporary file.
struct TempOwner {
    std::string boot;              // the boot id's 32 hex digits
    unsigned long long pidns = 0;  // the process namespace's inode
    pid_t pid = 0;
};

// A fresh name for this process: ".fc~BOOT.PIDNS.PID.RANDOM.N.tmp", unique on this machine.
std::string temp_name();
// The same shape for another process of this machine and namespace.
std::string temp_name_for(pid_t pid);

// The maker named by a name of that exact shape, or nothing for any other name.
std::optional<TempOwner> temp_owner(std::string_view name);

// True when the maker ran on this boot, in this namespace, and is not running any more:
// nothing can be writing the file, and nobody else will remove it.
bool left_by_ended_run(const TempOwner& owner);

}  // namespace ferrycopy
