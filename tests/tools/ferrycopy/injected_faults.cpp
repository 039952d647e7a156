// Faults for the test build of ferrycopy, read once from FERRYCOPY_TEST_* variables.
#include <cstdlib>
#include <string>

#include "test_seams.hpp"

namespace ferrycopy {

namespace {

// An unset variable and an empty one both come back as an empty string, since a std::string must
// not be built from getenv's null.
std::string variable(const char* name) {
    const char* v = getenv(name);
    return v ? v : "";
}

}  // namespace

const InjectedFaults* injected_faults() {
    // Filled at the first call, so later changes to the environment have no effect. The pointer
    // returned is never null.
    static const InjectedFaults faults = [] {
        InjectedFaults f;
        if (const char* v = getenv("FERRYCOPY_TEST_FAIL_AFTER_BYTES"))
            f.fail_after_bytes = strtoull(v, nullptr, 10);
        f.fail_name = variable("FERRYCOPY_TEST_FAIL_NAME");
        f.deny_read = variable("FERRYCOPY_TEST_DENY_READ");
        f.deny_write = variable("FERRYCOPY_TEST_DENY_WRITE");
        f.lstat_fails = variable("FERRYCOPY_TEST_LSTAT_FAILS");
        f.open_dir_fails = variable("FERRYCOPY_TEST_OPEN_DIR_FAILS");
        f.die_before_rename = variable("FERRYCOPY_TEST_DIE_BEFORE_RENAME");
        // Any non-empty value turns this on, even "0".
        f.no_tmpfile = !variable("FERRYCOPY_TEST_NO_TMPFILE").empty();
        f.file_ms =
            static_cast<unsigned>(strtoul(variable("FERRYCOPY_TEST_FILE_MS").c_str(), nullptr, 10));
        return f;
    }();
    return &faults;
}

}  // namespace ferrycopy
