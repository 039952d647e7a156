#pragma once

#include <string>
#include <string_view>

// Text from a program that writes in a Windows code page (the console's OEM
// page, the ANSI page), brought into the program's UTF-8. The one place
// where a code page is read; UTF-16 is utf.h's.
namespace utf {

// `bytes` in code page `codePage` (437, 850, 1252, 932, 65001 for UTF-8...)
// as UTF-8. A byte sequence the page does not define becomes U+FFFD; an
// unknown page reads as UTF-8 by ValidUtf8's rule. Feed whole lines: a
// two-byte character cut in half reads as U+FFFD.
std::string CodePageToUtf8(std::string_view bytes, unsigned codePage);

// The page a console program writes in when its output goes to a pipe or a
// file: the system's OEM page on Windows; UTF-8 (65001) elsewhere.
unsigned ConsoleCodePage();

}  // namespace utf
