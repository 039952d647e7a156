#pragma once

#include <string>
#include <string_view>

// The one case fold of the program: names and keys compared without regard to
// case. Both ways fold to upper case, as the file systems that ignore case do
// (FAT, exFAT and NTFS keep an upcase table).
namespace casefold {

// 'a' to 'z' become 'A' to 'Z'; every other byte stays.
char UpperAscii(char c);
std::string UpperAscii(std::string_view text);
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// How far a destination's indifference to case reaches.
enum class Scope {
    Ascii,    // only 'a' to 'z' equal 'A' to 'Z' (FAT through most drivers)
    Unicode,  // every letter of the Basic Multilingual Plane with a one-letter upper case
};

// The text under which a name is found where case does not count: two names with the
// same key are one name there. UTF-8 is upcased letter by letter with Unicode's simple
// mappings; bytes that are not well-formed UTF-8, and letters outside the Basic
// Multilingual Plane (no upcase table holds them), stay as they are.
std::string Key(std::string_view utf8, Scope scope);

}  // namespace casefold
