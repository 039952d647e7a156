/*
 * Checks how TTriState converts to and from text and bool, and pins the enumerators' numbers.
 */
#include <gtest/gtest.h>

#include "state/tristate.h"

// Only the exact upper-case words count: other case, blanks around them or a longer word give
// tsUnset.
TEST(TriState, TextToValueIsExact) {
    const struct {
        const char* text;
        TTriState expected;
    } cases[] = {
        {"TRUE", tsTrue},   {"FALSE", tsFalse}, {"true", tsUnset},  {"True", tsUnset},
        {"false", tsUnset}, {"FaLsE", tsUnset}, {"TRUE ", tsUnset}, {" FALSE", tsUnset},
        {"1", tsUnset},     {"", tsUnset},      {"TRUEX", tsUnset}, {"\tTRUE", tsUnset},
    };
    // Quoted, so that a blank, as in "TRUE ", shows in a failure.
    for (const auto& c : cases) EXPECT_EQ(StrToTri(c.text), c.expected) << '"' << c.text << '"';
}

TEST(TriState, ValuesSurviveATripThroughText) {
    const struct {
        TTriState value;
        const char* text;
        bool isTrue;
    } cases[] = {{tsFalse, "FALSE", false}, {tsUnset, "", false}, {tsTrue, "TRUE", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(TriToStr(c.value), c.text);
        EXPECT_EQ(StrToTri(TriToStr(c.value)), c.value);
        // False does not mean tsFalse: tsUnset gives it too.
        EXPECT_EQ(IsTriTrue(c.value), c.isTrue);
    }
    EXPECT_EQ(BoolToTri(true), tsTrue);
    EXPECT_EQ(BoolToTri(false), tsFalse);
    // tsUnset lies between the two, so casting true (1) instead of calling BoolToTri would give
    // tsUnset.
    EXPECT_EQ(static_cast<int>(tsFalse), 0);
    EXPECT_EQ(static_cast<int>(tsUnset), 1);
    EXPECT_EQ(static_cast<int>(tsTrue), 2);
}
