// The one case fold: which names a destination that ignores case takes for one.
#include <gtest/gtest.h>

#include <string>

#include "base/case_fold.h"

namespace {

using casefold::Key;
using casefold::Scope;

TEST(CaseFoldKey, NamesThatAreOneWhereCaseDoesNotCount) {
    const struct {
        const char* a;
        const char* b;
        bool same_ascii;
        bool same_unicode;
    } cases[] = {
        {"A.txt", "a.txt", true, true},
        {"Readme.TXT", "README.txt", true, true},
        {"a.txt", "a.txt ", false, false},
        {"\xC3\xA4.txt", "\xC3\x84.txt", false, true},           // ä, Ä
        {"\xCE\xA3\xCE\xB1", "\xCF\x83\xCE\x91", false, true},   // Σα, σΑ
        {"\xD0\xB6", "\xD0\x96", false, true},                   // ж, Ж
        {"\xC5\xBF", "S", false, true},                          // long s, S
        {"\xC4\xB1", "I", false, true},                          // dotless i, I
        {"\xC3\x9F", "SS", false, false},                        // ß has no one-letter upper
        {"\xE2\x84\xAA", "K", false, false},                     // Kelvin sign is upper already
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false, false},  // Deseret: beyond the BMP
        {"x\xC3", "X\xC3", true, true},                          // cut-short UTF-8 stays
        {"\xC3\xA4", "\xC3\xA5", false, false},                  // ä, å
        {"\xE1\xBA\xA1", "\xE1\xBA\xA0", false, true},           // ạ, Ạ (three bytes)
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Key(c.a, Scope::Ascii) == Key(c.b, Scope::Ascii), c.same_ascii)
            << c.a << " / " << c.b;
        EXPECT_EQ(Key(c.a, Scope::Unicode) == Key(c.b, Scope::Unicode), c.same_unicode)
            << c.a << " / " << c.b;
    }
}

// A file system's own table may leave letters as they are: those keep their own key, and
// every other letter still folds.
TEST(CaseFoldKey, LettersKeptApartStayAsTheyAre) {
    const char32_t kept[] = {0x00B5, 0x0131};  // micro sign, dotless i
    EXPECT_NE(Key("\xC4\xB1x", Scope::Unicode, kept), Key("IX", Scope::Unicode, kept));
    EXPECT_NE(Key("\xC2\xB5", Scope::Unicode, kept), Key("\xCE\xBC", Scope::Unicode, kept));
    EXPECT_EQ(Key("\xC4\xB1\xC3\xA4", Scope::Unicode, kept), "\xC4\xB1\xC3\x84");
}

TEST(CaseFoldKey, MalformedBytesStayAsTheyAre) {
    // A surrogate's three-byte form and an overlong form are not letters to fold.
    for (const char* odd : {"\xED\xA0\x80", "\xC0\xA1", "\xE0\x81\xA1", "\x80\xFF"})
        EXPECT_EQ(Key(odd, Scope::Unicode), odd);
    EXPECT_EQ(Key("\xC3\xA4\xE2\x82\xAC", Scope::Unicode), "\xC3\x84\xE2\x82\xAC");
}

TEST(CaseFoldAscii, OnlyLettersAToZ) {
    EXPECT_EQ(casefold::UpperAscii("ab-Z\xC3\xA4@[`{"), "AB-Z\xC3\xA4@[`{");
    EXPECT_TRUE(casefold::EqualIgnoringAsciiCase("/Purge", "/PURGE"));
    EXPECT_FALSE(casefold::EqualIgnoringAsciiCase("/PURGE", "/PURGE "));
    EXPECT_FALSE(casefold::EqualIgnoringAsciiCase("\xC3\xA4", "\xC3\x84"));
}

}  // namespace
