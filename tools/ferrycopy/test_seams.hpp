// Faults a test build of the tool can inject. The installed ferrycopy links a version of
// injected_faults() that returns null, so it obeys no test variable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "match.hpp"

namespace ferrycopy {

struct InjectedFaults {
    std::optional<uint64_t> fail_after_bytes;  // copying a file fails (EIO) after n bytes
    std::string fail_name;                     // limits the failure above to these names
    std::string deny_read;                     // opening these source files fails (EACCES)
    std::string deny_write;                    // writing into these folders fails (EACCES)
    std::string lstat_fails;                   // examining these source entries fails (EIO)
    std::string open_dir_fails;                // opening these source folders fails (EACCES)
    std::string die_before_rename;             // the process dies between link and rename
    bool no_tmpfile = false;  // the destination refuses unnamed files, as vfat or NFS do
    // Each file's copy takes this long before it is renamed into place, and each deletion
    // of an extra file this long before it happens.
    unsigned file_ms = 0;
};

const InjectedFaults* injected_faults();

// True when `pattern` is set and matches `name` (wildcards as in /XF).
inline bool fault_matches(const std::string& pattern, const char* name) {
    return !pattern.empty() && wildcard_match(pattern, name);
}

}  // namespace ferrycopy
