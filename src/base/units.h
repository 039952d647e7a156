#pragma once

#include <cstdint>
#include <string>

// The one way an amount of data is written, in the copy window and in
// ferrycopy's report alike: "0 bytes", "512 bytes", "1.5 kB" ... "2.0 TB",
// in steps of 1000.
std::string FormatBytes(std::int64_t bytes);
