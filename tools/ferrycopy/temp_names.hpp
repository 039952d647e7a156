// Names of the temporary files a copy is written under: recognisably ours, and naming the
// process that made them, so a later run can tell a dead run's leftovers from live work.
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

namespace ferrycopy {

// ".fc~PID.N.tmp", unique within this process.
std::string temp_name();

// The PID in a name of that shape, or nothing for any other name.
std::optional<pid_t> temp_owner(std::string_view name);

}  // namespace ferrycopy
