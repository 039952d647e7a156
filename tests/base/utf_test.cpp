// The one UTF-8/UTF-16 codec and its rule for bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "base/utf.h"

namespace {

// Each byte that is not part of a well-formed sequence becomes one U+FFFD of its own, so three
// bytes of a cut-short four-byte sequence give three signs. A good byte after a bad one is kept:
// E2 82 z gives two signs and then z.
TEST(Utf8ToUtf16, WellFormedAndMalformedBytes) {
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"ASCII", "C:\\Data", u"C:\\Data"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x81",
         u"\u00E9\u20AC\U0001F4C1"},
        {"NUL stays", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"overlong NUL is two bad bytes", "\xC0\x80", u"\uFFFD\uFFFD"},
        {"overlong slash", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"cut short, then ASCII", "\xE2\x82z", u"\uFFFD\uFFFDz"},
        {"cut short at the end", "\xF0\x9F\x93", u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 never starts a sequence", "\xF5\x80", u"\uFFFD\uFFFD"},
        {"a surrogate's three bytes are that code unit", "\xED\xA0\x80", std::u16string(1, 0xD800)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf::Utf8ToUtf16(c.utf8), c.utf16) << c.name;
    }
}

TEST(Utf16ToUtf8, LoneSurrogatesComeBackAsTheSameCodeUnits) {
    // DC00 comes before D83D and so forms no pair with it; D83D DCC1 does, and becomes the four
    // bytes F0 9F 93 81. The lone units take three bytes each.
    const std::u16string units = {u'a', 0xDC00, 0xD83D, 0xDCC1, 0xD800};
    const std::string utf8 = utf::Utf16ToUtf8(units);
    EXPECT_EQ(utf8, "a\xED\xB0\x80\xF0\x9F\x93\x81\xED\xA0\x80");
    EXPECT_EQ(utf::Utf8ToUtf16(utf8), units);
}

TEST(Utf16Bytes, BothByteOrdersAndAnOddLastByte) {
    using utf::ByteOrder;
    // The lengths are given because the zero bytes would otherwise end the literals early.
    EXPECT_EQ(utf::Utf8ToUtf16Bytes("A\xE2\x82\xAC", ByteOrder::LittleEndian),
              std::string("A\0\xAC\x20", 4));
    EXPECT_EQ(utf::Utf8ToUtf16Bytes("A\xE2\x82\xAC", ByteOrder::BigEndian),
              std::string("\0A\x20\xAC", 4));
    EXPECT_EQ(utf::Utf16BytesToUtf8(std::string("A\0\xAC\x20", 4), ByteOrder::LittleEndian),
              "A\xE2\x82\xAC");
    // The bytes 00 41 make "A"; the single byte left over becomes U+FFFD, EF BF BD in UTF-8,
    // instead of being dropped.
    EXPECT_EQ(utf::Utf16BytesToUtf8(std::string("\0A\0", 3), ByteOrder::BigEndian),
              "A\xEF\xBF\xBD");
}

TEST(WideText, HoldsUtf16CodeUnitsLikeWindows) {
    const std::wstring wide = utf::Utf8ToWide("\xC3\xA9\xF0\x9F\x93\x81");
    // One unit for the first letter and two for the second character, even where wchar_t could
    // hold it in one.
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(static_cast<unsigned>(wide[0]), 0xE9u);
    EXPECT_EQ(static_cast<unsigned>(wide[1]), 0xD83Du);
    EXPECT_EQ(static_cast<unsigned>(wide[2]), 0xDCC1u);
    EXPECT_EQ(utf::WideToUtf8(wide), "\xC3\xA9\xF0\x9F\x93\x81");
}

}  // namespace
