// The INI-file object on its own: lookup, update and the encodings, mostly in
// memory. The settings fixtures (settings_test.cpp) cover whole files.
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "helpers/temp_folder.h"
#include "utf16_bytes.h"

namespace {

using Strings = std::vector<std::string>;

TEST(IniLookup, FollowsTheNameAndQuoteRules) {
    const auto file = ini::File::FromText(
        "[Main]\r\n"
        "Plain=  spaced value  \r\n"
        "Dq=\"quoted\"\r\n"
        "Sq='single'\r\n"
        "Mixed=\"mixed'\r\n"
        "OneQuote=\"\r\n"
        "Twice=\"\"x\"\"\r\n"
        "Empty=\r\n"
        "Eq = a=b \r\n"
        "dup=first\r\n"
        "DUP=second\r\n"
        "\xC3\x84ka=umlaut\r\n"
        "[main]\r\n"
        "Other=later section\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"Main", "Plain", "spaced value"},
        {"MAIN", "plain", "spaced value"},  // ASCII letters match in any case
        {"Main", "Dq", "quoted"},
        {"Main", "Sq", "single"},
        {"Main", "Mixed", "\"mixed'"},        // quotes of two kinds stay
        {"Main", "OneQuote", "\""},           // a single quote character stays
        {"Main", "Twice", "\"x\""},           // only one pair is removed
        {"Main", "Empty", ""},                // present but empty: not the default
        {"Main", "Eq", "a=b"},                // cut at the first "="
        {"Main", "dup", "first"},             // the first key of the name wins
        {"Main", "Other", "<default>"},       // the later section is never read
        {"Main", "\xC3\xA4ka", "<default>"},  // non-ASCII letters keep their case
        {"Main", "\xC3\x84ka", "umlaut"},
        {"Main", "Plai", "<default>"},
        {"Main", "", "<default>"},
        {"", "Plain", "<default>"},
        {"Missing", "Plain", "<default>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file->ReadString(c.section, c.key, "<default>"), c.expected)
            << "[" << c.section << "] " << c.key;
    }
}

TEST(IniLookup, CommentsAndKeylessLinesAreNeverFound) {
    const auto file = ini::File::FromText(
        ";top=1\n"
        "[;sec]\n"
        "k=v\n"
        "[S]\n"
        ";c=2\n"
        "keyless line\n"
        "=empty key\n"
        "#hash=3\n");
    EXPECT_EQ(file->ReadString(";top", "x", "d"), "d");
    EXPECT_EQ(file->ReadString(";sec", "k", "d"), "d");  // a name starting with ";"
    EXPECT_EQ(file->ReadString("S", ";c", "d"), "d");
    EXPECT_EQ(file->ReadString("S", "", "d"), "d");
    EXPECT_EQ(file->ReadString("S", "#hash", "d"), "3");  // "#" is no comment
    EXPECT_EQ(file->SectionNames(), (Strings{";sec", "S"}));
    EXPECT_EQ(file->KeyNames("s"), (Strings{"", "#hash"}));
}

TEST(IniStructure, SectionAndKeyNamesInFileOrder) {
    const auto file =
        ini::File::FromText("junk before anything\n[B]\nb1=1\nb2=2\n[ A ]\n[B]\nb3=3\n[]\nx=1\n");
    EXPECT_EQ(file->SectionNames(), (Strings{"B", " A ", "B", ""}));
    EXPECT_EQ(file->KeyNames("b"), (Strings{"b1", "b2"}));
    EXPECT_EQ(file->KeyNames(" A "), Strings{});
    EXPECT_EQ(file->KeyNames("A"), Strings{});
    EXPECT_EQ(file->KeyNames("missing"), Strings{});
}

TEST(IniUpdate, KeepsCaseUpdatesFirstAndRebuildsFromWrittenLines) {
    auto file = ini::File::FromText("[sec]\nKEY=old\nkey=second\n[Sec]\nkey=other\n");
    ASSERT_NO_THROW(file->WriteString("SEC", "key", "  new  "));
    ASSERT_NO_THROW(file->WriteString("Sec", "Added", "x"));
    ASSERT_NO_THROW(file->WriteString("New", "k", "\"v\""));
    // The blanks went into the first write, but the object held the value
    // trimmed from then on, so the later writes have it without them.
    EXPECT_EQ(file->ToBytes(),
              "[sec]\r\nKEY=new\r\nkey=second\r\nAdded=x\r\n\r\n"
              "[Sec]\r\nkey=other\r\n\r\n"
              "[New]\r\nk=\"v\"\r\n");
    // What is held afterwards is what a read of those lines gives.
    EXPECT_EQ(file->ReadString("sec", "key", "d"), "new");
    EXPECT_EQ(file->ReadString("new", "K", "d"), "v");
}

TEST(IniUpdate, ALineBreakInANameOrValueIsNeverWritten) {
    TempFolder folder;
    folder.Write("Ferrydock.ini", "[S]\r\na=1\r\n");
    auto file = ini::File::Open("Ferrydock.ini");
    ASSERT_NE(file, nullptr);
    for (const char* broken : {"x\r\n[Other]", "x\ny", "x\r", "\n"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(broken)));
        EXPECT_THROW(file->WriteString("S", "a", broken), CoreError);
        EXPECT_THROW(file->WriteString("S", broken, "1"), CoreError);
        EXPECT_THROW(file->WriteString(broken, "a", "1"), CoreError);
    }
    EXPECT_EQ(folder.Read("Ferrydock.ini"), "[S]\r\na=1\r\n");
    EXPECT_EQ(file->ToBytes(), "[S]\r\na=1\r\n");
    ASSERT_NO_THROW(file->WriteString("S", "a", "x\ty"));  // other control characters may stay
    EXPECT_EQ(folder.Read("Ferrydock.ini"), "[S]\r\na=x\ty\r\n");
}

TEST(IniEncoding, MarksAndLineEndsAreDetected) {
    struct Case {
        std::string bytes;
        ini::Encoding encoding;
        bool mark;
    };
    const Case cases[] = {
        {"[S]\nk=v", ini::Encoding::Utf8, false},
        {"\xEF\xBB\xBF[S]\rk=v\r", ini::Encoding::Utf8, true},
        {Utf16(u"[S]\r\nk=v", false), ini::Encoding::Utf16LE, true},
        {Utf16(u"[S]\nk=v", true), ini::Encoding::Utf16BE, true},
    };
    for (const Case& c : cases) {
        const auto file = ini::File::FromText(c.bytes);
        EXPECT_EQ(file->FileEncoding(), c.encoding);
        EXPECT_EQ(file->HasMark(), c.mark);
        EXPECT_EQ(file->ReadString("S", "k", "d"), "v");
    }
}

TEST(IniEncoding, Utf16TextConvertsBothWaysAndKeepsLoneSurrogates) {
    // "Ä€😀", then an unpaired high and an unpaired low surrogate.
    const std::u16string value = u"\u00C4\u20AC\U0001F600" + std::u16string(1, char16_t(0xD800)) +
                                 u"x" + std::u16string(1, char16_t(0xDC00));
    for (const bool bigEndian : {false, true}) {
        auto file = ini::File::FromText(Utf16(u"[S]\nk=" + value, bigEndian));
        EXPECT_EQ(file->ReadString("S", "k", "d"),
                  "\xC3\x84\xE2\x82\xAC\xF0\x9F\x98\x80"
                  "\xED\xA0\x80x\xED\xB0\x80");
        ASSERT_NO_THROW(file->WriteString("S", "k2", "\xC3\xA9"));
        EXPECT_EQ(file->ToBytes(), Utf16(u"[S]\r\nk=" + value + u"\r\nk2=\u00E9\r\n", bigEndian));
    }
}

TEST(IniEncoding, BytesThatUtf16CannotHoldBecomeReplacementCharacters) {
    // An odd last byte on reading; invalid UTF-8 on writing.
    auto file = ini::File::FromText(Utf16(u"[S]\nk=v", true) + "A");
    EXPECT_EQ(file->ReadString("S", "k", "d"), "v\xEF\xBF\xBD");
    ASSERT_NO_THROW(file->WriteString("S", "k", "a\xFF\xC3z\xE0\x80\x80"));
    EXPECT_EQ(file->ToBytes(), Utf16(u"[S]\r\nk=a\uFFFD\uFFFDz\uFFFD\uFFFD\uFFFD\r\n", true));
}

TEST(IniEncoding, InvalidUtf8ComesBackUnchanged) {
    const std::string bytes = "[S]\r\nk=\xFF\xC3(\xED\xA0\x80\xF8\r\n";
    auto file = ini::File::FromText(bytes);
    EXPECT_EQ(file->ReadString("S", "k", "d"), "\xFF\xC3(\xED\xA0\x80\xF8");
    ASSERT_NO_THROW(file->WriteString("S", "k", file->ReadString("S", "k", "d")));
    EXPECT_EQ(file->ToBytes(), bytes);
}

TEST(IniFileOnDisk, MissingFileOrFolderGivesAnEmptyObjectAndCreatesNothing) {
    TempFolder folder;
    auto missing = ini::File::Open("Ferrydock.ini");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->SectionNames().empty());
    EXPECT_FALSE(folder.Exists("Ferrydock.ini"));

    folder.MakeFolder("Ferrydock.ini");
    auto dir = ini::File::Open("Ferrydock.ini");
    ASSERT_NE(dir, nullptr);
    EXPECT_TRUE(dir->SectionNames().empty());
    EXPECT_THROW(dir->WriteString("S", "k", "v"), CoreError);
    EXPECT_EQ(dir->ReadString("S", "k", "d"), "d");  // the failed write left nothing behind
    EXPECT_EQ(folder.Names(), Strings{"Ferrydock.ini"});
}

TEST(IniFileOnDisk, EachWriteGoesStraightToTheFileUnderItsRelativeName) {
    TempFolder folder;
    auto file = ini::File::Open("Ferrydock.ini");
    ASSERT_NE(file, nullptr);
    ASSERT_NO_THROW(file->WriteString("S", "a", "1"));
    EXPECT_EQ(folder.Read("Ferrydock.ini"), "[S]\r\na=1\r\n");
    // The name is resolved again at each write.
    TempFolder second;
    ASSERT_NO_THROW(file->WriteString("S", "b", "2"));
    EXPECT_EQ(second.Read("Ferrydock.ini"), "[S]\r\na=1\r\nb=2\r\n");
    EXPECT_EQ(folder.Read("Ferrydock.ini"), "[S]\r\na=1\r\n");
}

}  // namespace
