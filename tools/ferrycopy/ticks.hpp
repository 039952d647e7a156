// File times as the tool compares them: 100 ns ticks, as Windows keeps them.
#pragma once

#include <cstdint>

namespace ferrycopy {

inline constexpr int64_t kTicksPerSecond = 10'000'000;

}  // namespace ferrycopy
