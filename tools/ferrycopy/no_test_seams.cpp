// The installed tool: no injected faults.
#include "test_seams.hpp"

namespace ferrycopy {

const InjectedFaults* injected_faults() {
    return nullptr;
}

}  // namespace ferrycopy
