#pragma once

#include <string>
#include <string_view>

// The program keeps every text in UTF-8 and converts to UTF-16 only where a
// text meets UTF-16: a UTF-16 settings file, the Windows API, the copy
// tool's Unicode log. These are the only conversions.
//
// Bytes that are not valid UTF-8: each byte that does not begin a
// well-formed sequence (a stray continuation byte, an overlong form such as
// C0 80, a sequence cut short, a value past U+10FFFF) becomes U+FFFD on its
// own, and reading goes on at the next byte. The three-byte forms of
// U+D800 to U+DFFF are read as those code units (WTF-8), so a lone
// surrogate read from a UTF-16 file or from the system goes back out as the
// same code unit.
namespace utf {

std::u16string Utf8ToUtf16(std::string_view text);
// Never fails: a lone surrogate becomes its three-byte form.
std::string Utf16ToUtf8(std::u16string_view text);

enum class ByteOrder { LittleEndian, BigEndian };
// UTF-16 as bytes in a file, without a mark.
std::string Utf8ToUtf16Bytes(std::string_view text, ByteOrder order);
// A last odd byte cannot be a code unit and reads as U+FFFD.
std::string Utf16BytesToUtf8(std::string_view bytes, ByteOrder order);

// `text` as a window can show it: the same bytes where they are valid UTF-8,
// and U+FFFD for each byte that is not, by the rule above; since no text on
// screen can hold a lone surrogate, each byte of a surrogate's three-byte
// form counts as not valid here.
std::string ValidUtf8(std::string_view text);

// `text` on one line, as nobody can misread it: tab, newline and carriage
// return as \t \n \r, other control characters and each byte that is not
// valid UTF-8 (by the rule of ValidUtf8) as \xhh, and the bidirectional
// controls, which would show what follows them reversed, as \uhhhh. The one
// rule for names the copy tool reports and the copy window shows.
std::string VisibleText(std::string_view text);

// Windows keeps UTF-16 code units in its wide strings.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

}  // namespace utf
