#pragma once

#include <string>
#include <string_view>

// The program keeps its texts in UTF-8; Windows speaks UTF-16. These two are
// the only conversions between them, used wherever a text meets the system.
// Bytes that are not valid UTF-8 become U+FFFD rather than failing.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
