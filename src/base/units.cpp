/*
 * Writes byte amounts and counts as English text, independent of any grouping locale.
 */
#include "base/units.h"

#include <cstdio>
#include <iterator>

std::string FormatBytes(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // The limit is where one decimal would round up to 1000.0: 999,960 bytes become "1.0 MB", not
    // "1000.0 kB".
    while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string FormatCount(std::int64_t count) {
    // Built afresh rather than by inserting: GCC 12 warns (-Wrestrict) on a
    // string inserting into itself.
    const std::string digits = std::to_string(count);
    // Starting after the sign keeps "-769" from becoming "-,769".
    const std::size_t first = digits.front() == '-' ? 1 : 0;
    std::string text = digits.substr(0, first);
    for (std::size_t at = first; at < digits.size(); ++at) {
        // In "18769" three digits remain at index 2, which gives "18,769".
        if (at > first && (digits.size() - at) % 3 == 0) text += ',';
        text += digits[at];
    }
    return text;
}
