// Names of the temporary files a copy is written under. A name says which run made it: the
// machine, its boot, its process namespace, the process and a random part. Only a run on the
// same boot and in the same namespace can tell whether the maker is still alive; a run of a
// later boot of the same machine knows the maker is gone (a power cut, a pulled stick). A
// name of any other shape is a user's file.
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

namespace ferrycopy {

// Who made a temporary file.
struct TempOwner {
    std::string machine;           // 16 hex digits; empty in names of the older form
    std::string boot;              // the boot id's 32 hex digits
    unsigned long long pidns = 0;  // the process namespace's inode
    pid_t pid = 0;
};

// The prefixes of a copy's temporary files and of a /MOV source held under a private name.
inline constexpr std::string_view kTempPrefix = ".fc~";
inline constexpr std::string_view kHoldPrefix = ".fcmv~";

// A fresh name for this process: ".fc~MACHINE-BOOT.PIDNS.PID.RANDOM.N.tmp", unique on this
// machine. Names of the older form, ".fc~BOOT.PIDNS.PID.RANDOM.N.tmp", are still read.
std::string temp_name();
// The same shape for another process of this machine and namespace.
std::string temp_name_for(pid_t pid);

// The maker named by a name of that exact shape, or nothing for any other name.
std::optional<TempOwner> temp_owner(std::string_view name);

// This machine's part of the names: 16 hex digits derived from /etc/machine-id (which itself
// is not shown), or empty where it cannot be read.
const std::string& machine_tag();

enum class TempFate {
    Keep,     // its maker may still be writing it, or no one can tell: left, quietly
    Remove,   // left by an ended run of this machine: nothing can be writing it
    Foreign,  // another machine's (or of an older name that does not say): left, reported
};

// What becomes of a temporary file of `owner` found in a destination.
TempFate fate_of(const TempOwner& owner);

// A move holds its source under a private name while it makes sure nothing writes to it:
// ".fcmv~" and the fields of a temporary name, then "~" and the file's own name, so that a
// run cut off while holding it leaves a name a later run can put back. A name too long to be
// carried is left out.
std::string hold_name(std::string_view name);

// A held source: who holds it and its own name.
struct Held {
    TempOwner owner;
    std::string name;  // empty where it was too long to be carried
};
// The holder and name of a name of that exact shape, or nothing for any other name.
std::optional<Held> held_source(std::string_view hold);

}  // namespace ferrycopy
