// Set by SIGINT and SIGTERM; every long loop looks at it between two steps.
#pragma once

#include <atomic>

namespace ferrycopy {

extern std::atomic<bool> g_interrupted;

}  // namespace ferrycopy
