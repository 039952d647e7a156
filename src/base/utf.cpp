/*
 * Converts between UTF-8 and UTF-16, held as code units, wide characters or raw bytes, and cleans
 * up text for storage or display. Everything that reads UTF-8 goes through one decoder, which
 * takes at least one byte per call and reports a bad byte as U+FFFD. It lets encoded surrogates
 * through, so the conversions can carry unpaired ones both ways, while ValidUtf8 and VisibleText
 * single them out.
 */
#include "base/utf.h"

#include <cstdint>
#include <cstdio>

namespace utf {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// Does not check `cp`: surrogates get the three-byte form, which FromUnits relies on for unpaired
// units.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point at `i` and advances past it, by the rule in utf.h.
std::uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    // Stays 0 for bytes that cannot start a sequence: 0x80 to 0xC1 and 0xF5 to 0xFF.
    std::size_t length = 0;
    std::uint32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
        // The narrowed ranges refuse overlong forms after 0xE0 and 0xF0, and values above U+10FFFF
        // after 0xF4. 0xED is not narrowed, so surrogates decode.
        if (c == 0xE0) low = 0xA0;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    }
    // The length test must come before the reads of the second byte, which may lie past the end.
    if (length == 0 || i + length > s.size() || byte(i + 1) < low || byte(i + 1) > high) {
        // Gives up one byte only, so a good character right after a broken lead byte is still
        // read.
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

// Writes surrogate pairs for either unit type, even where wchar_t is 32 bits wide.
template <typename Unit>
std::basic_string<Unit> ToUnits(std::string_view text) {
    std::basic_string<Unit> out;
    // Enough for the whole result: no sequence yields more units than it has bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t cp = NextCodePoint(text, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction; its upper ten bits give 0xD83D and its
            // lower ten 0xDE00.
            out += static_cast<Unit>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<Unit>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<Unit>(cp);
        }
    }
    return out;
}

template <typename Unit>
std::string FromUnits(std::basic_string_view<Unit> units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t u = 0; u < units.size(); ++u) {
        // Keeps 16 bits, which also removes the sign extension of a signed wchar_t.
        const auto unit = static_cast<std::uint32_t>(units[u]) & 0xFFFF;
        if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < units.size()) {
            const auto next = static_cast<std::uint32_t>(units[u + 1]) & 0xFFFF;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                // The low half is used up here, besides the loop's own step.
                ++u;
                continue;
            }
        }
        AppendUtf8(out, unit);  // lone surrogates included
    }
    return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    return ToUnits<char16_t>(text);
}

std::string Utf16ToUtf8(std::u16string_view text) {
    return FromUnits(text);
}

// Adds no byte order mark. U+00E9 becomes 00 E9 in big-endian order and E9 00 in little-endian.
std::string Utf8ToUtf16Bytes(std::string_view text, ByteOrder order) {
    const std::u16string units = Utf8ToUtf16(text);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
        bytes += order == ByteOrder::BigEndian ? hi : lo;
        bytes += order == ByteOrder::BigEndian ? lo : hi;
    }
    return bytes;
}

std::string Utf16BytesToUtf8(std::string_view bytes, ByteOrder order) {
    std::u16string units;
    units.reserve(bytes.size() / 2 + 1);
    // Written as `i + 1 < size` so that empty input cannot wrap below zero and an odd last byte is
    // left for the step below.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        units += static_cast<char16_t>(order == ByteOrder::BigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    if (bytes.size() % 2 != 0) units += static_cast<char16_t>(kReplacement);
    return Utf16ToUtf8(units);
}

std::string ValidUtf8(std::string_view text) {
    constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const std::uint32_t cp = NextCodePoint(text, i);
        const std::string_view read = text.substr(start, i - start);
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            // One mark per byte, so an encoded surrogate becomes three.
            for (std::size_t k = 0; k < read.size(); ++k) valid += kReplacementUtf8;
        } else if (cp == kReplacement && read != kReplacementUtf8) {
            valid += kReplacementUtf8;  // one byte that begins no sequence
        } else {
            valid += read;
        }
    }
    return valid;
}

std::string VisibleText(std::string_view text) {
    constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
    std::string visible;
    visible.reserve(text.size());
    const auto escape = [&](const char* format, unsigned value) {
        char out[16];
        std::snprintf(out, sizeof out, format, value);
        visible += out;
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const std::uint32_t cp = NextCodePoint(text, i);
        const std::string_view read = text.substr(start, i - start);
        const bool invalid =
            (cp >= 0xD800 && cp <= 0xDFFF) || (cp == kReplacement && read != kReplacementUtf8);
        // Bidirectional controls reorder what follows them on screen.
        const bool bidi = cp == 0x061C || cp == 0x200E || cp == 0x200F ||
                          (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
        // Tab, newline and return are tested before the general control range, which would
        // otherwise write them in hex.
        if (cp == '\t') {
            visible += "\\t";
        } else if (cp == '\n') {
            visible += "\\n";
        } else if (cp == '\r') {
            visible += "\\r";
        } else if (cp < 0x20 || cp == 0x7f) {
            escape("\\x%02x", cp);
        } else if (invalid) {
            // The cast stops a negative char from widening into eight hex digits.
            for (const char byte : read) escape("\\x%02x", static_cast<unsigned char>(byte));
        } else if (bidi) {
            escape("\\u%04x", cp);
        } else {
            visible += read;
        }
    }
    return visible;
}

std::wstring Utf8ToWide(std::string_view text) {
    return ToUnits<wchar_t>(text);
}

std::string WideToUtf8(std::wstring_view text) {
    return FromUnits(text);
}

}  // namespace utf
