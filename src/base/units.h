#pragma once

#include <cstdint>
#include <string>

// The one way an amount of data is written, in the copy window and in
// ferrycopy's report alike: "0 bytes", "512 bytes", "1.5 kB" ... "2.0 TB",
// in steps of 1000.
std::string FormatBytes(std::int64_t bytes);

// A count as the window writes it: "18,769". The comma whatever the locale:
// every other word around the number is English, and a count read with a
// different mark than its neighbours' is misread.
std::string FormatCount(std::int64_t count);

// a + b, or the largest value where the sum would not fit: a total of
// sizes never wraps round to a small number.
inline std::uint64_t AddSaturating(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
// The same for signed counts, which cannot go below zero: a negative part
// counts as none.
inline std::int64_t AddSaturating(std::int64_t a, std::int64_t b) {
    a = a < 0 ? 0 : a;
    b = b < 0 ? 0 : b;
    return a > INT64_MAX - b ? INT64_MAX : a + b;
}
