#pragma once

#include <span>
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

// A letter's upper case by Unicode's simple mappings (Basic Multilingual Plane only), or
// the letter itself where it has none.
char32_t UpperLetter(char32_t c);

// The text under which a name is found where case does not count: two names with the
// same key are one name there. UTF-8 is upcased letter by letter with Unicode's simple
// mappings; bytes that are not well-formed UTF-8, and letters outside the Basic
// Multilingual Plane (no upcase table holds them), stay as they are. So do the letters in
// `kept` (sorted): a file system's own table may leave some letters as they are.
std::string Key(std::string_view utf8, Scope scope, std::span<const char32_t> kept = {});

}  // namespace casefold
