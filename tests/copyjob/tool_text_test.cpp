// The copy tool's bytes, in its code page or in UTF-16, made into UTF-8
// text, whatever pieces they arrive in.
#include <gtest/gtest.h>

#include <string>

#include "base/utf.h"
#include "copyjob/robocopy_feed.h"
#include "copyjob/tool_text.h"

namespace {

using Encoding = ToolTextDecoder::Encoding;

std::string Utf16LeWithMark(const std::string& utf8) {
    return "\xFF\xFE" + utf::Utf8ToUtf16Bytes(utf8, utf::ByteOrder::LittleEndian);
}

// Fed one byte at a time: a character or a line end may be cut anywhere.
std::string DecodeBytewise(ToolTextDecoder& decoder, const std::string& bytes) {
    std::string text;
    for (char c : bytes) text += decoder.Feed(std::string_view(&c, 1));
    return text + decoder.Finish();
}

TEST(ToolTextDecoder, NonAsciiNamesFromEachEncoding) {
    struct Case {
        const char* name;
        Encoding encoding;
        unsigned codePage;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"the console's OEM page", Encoding::CodePage, 850,
         "\tNew File\t\t10\tR\x82sum\x82 \x8E.txt\r\n", "\tNew File\t\t10\tRésumé Ä.txt\r\n"},
        {"an ANSI page", Encoding::CodePage, 1252, "\x80 caf\xE9\r\n", "€ café\r\n"},
        {"a two-byte page, cut between the bytes", Encoding::CodePage, 932,
         "\x93\xFA\x96\x7B.txt\r\n", "日本.txt\r\n"},
        // U+010A and U+13400 (its first code unit D80D) hold line-end bytes.
        {"a Unicode log, with line-end bytes inside characters", Encoding::CodePage, 850,
         Utf16LeWithMark("\tĊafé 日本 \U00013400 😀\r\n 50%\r"),
         "\tĊafé 日本 \U00013400 😀\r\n 50%\r"},
        {"a UTF-8 mark", Encoding::CodePage, 850, "\xEF\xBB\xBFR\xC3\xA9sum\xC3\xA9\r\n",
         "Résumé\r\n"},
        {"a last line without its end", Encoding::Utf16Le, 0,
         utf::Utf8ToUtf16Bytes("é\r\nÉ", utf::ByteOrder::LittleEndian), "é\r\nÉ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolTextDecoder decoder(c.encoding, c.codePage);
        EXPECT_EQ(DecodeBytewise(decoder, c.bytes), c.text);
    }
}

TEST(ToolTextDecoder, HandsOutWholeLinesOnly) {
    ToolTextDecoder decoder(Encoding::CodePage, 850);
    EXPECT_EQ(decoder.Feed("first\r\nsec"), "first\r\n");
    EXPECT_EQ(decoder.Feed("ond"), "");
    EXPECT_EQ(decoder.Feed("\r\n"), "second\r\n");
    EXPECT_EQ(decoder.Finish(), "");
}

// The text is read in the encoding the options give the place it comes from.
TEST(RobocopyFeed, ReadsTheEncodingTheOptionsAskFor) {
    const std::string line = "\t    New File  \t\t        10\tC:\\a\r\n";
    const std::string utf16 = utf::Utf8ToUtf16Bytes(line, utf::ByteOrder::LittleEndian);
    struct Case {
        std::vector<std::string> options;
        std::string bytes;
    };
    const Case cases[] = {
        {{"/E"}, line},
        {{"/E", "/unicode"}, utf16},                // the console's output in UTF-16
        {{"/UNILOG:robocopy.log"}, utf16},          // the log's
        {{"/LOG:robocopy.log", "/UNICODE"}, line},  // the log is read, not the console
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        RobocopyFeed feed(c.options);
        auto batch = feed.Feed(c.bytes);
        EXPECT_EQ(batch.output, line);
        ASSERT_EQ(batch.records.size(), 2u);
        EXPECT_EQ(batch.records[1].text, "C:\\a");
    }
}

}  // namespace
