// The progress channel as both programs speak it: what the writer puts on
// the line, and that the reader takes back every record as it was meant.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contract/progress_channel.h"

namespace {

using Kind = ProgressRecord::Kind;

// Feeds the pieces in order to a single parser, so a line split between two pieces can still be
// joined. Nothing is flushed at the end: a last line without its newline gives no record.
std::vector<ProgressRecord> ReadBack(const std::vector<std::string>& pieces) {
    std::vector<ProgressRecord> records;
    ProgressParser parser([&](const ProgressRecord& record) { records.push_back(record); });
    for (const std::string& piece : pieces) parser.Feed(piece);
    return records;
}

// The vector type is spelled out so that the call goes to the other overload.
std::vector<ProgressRecord> ReadBack(const std::string& bytes) {
    return ReadBack(std::vector<std::string>{bytes});
}

void ExpectSameRecords(const std::vector<ProgressRecord>& read,
                       const std::vector<ProgressRecord>& expected) {
    // Equal sizes are required before the loop indexes both lists. The ASSERT leaves just this
    // helper; the calling test goes on.
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        // Names the expected record by its line, so a failure inside the loop shows which one
        // differs.
        SCOPED_TRACE(ProgressLine(expected[i]));
        EXPECT_EQ(read[i].kind, expected[i].kind);
        EXPECT_EQ(read[i].first, expected[i].first);
        EXPECT_EQ(read[i].second, expected[i].second);
        EXPECT_EQ(read[i].text, expected[i].text);
        EXPECT_EQ(read[i].reason, expected[i].reason);
    }
}

}  // namespace

// In a Failed record the struct has the path before the reason, but the line has the reason first:
// 13, "Permission denied", then the path. Tabs, newlines and backslashes inside a text are
// escaped, since a bare tab or newline would end the field or the line.
TEST(ProgressChannel, EveryRecordIsWrittenAsDescribedAndReadBackWhole) {
    const struct {
        ProgressRecord record;
        std::string line;
    } cases[] = {
        {{Kind::Tool, 1, 0, "ferrycopy", ""}, "tool\t1\tferrycopy\n"},
        {{Kind::Found, 3, 3000, "", ""}, "found\t3\t3000\n"},
        {{Kind::Listed, 4, 5000, "", ""}, "listed\t4\t5000\n"},
        {{Kind::File, 1000, 0, "/src/a\tb\\c\nd", ""}, "file\t1000\t/src/a\\tb\\\\c\\nd\n"},
        {{Kind::Done, 1, 1000, "", ""}, "done\t1\t1000\n"},
        {{Kind::Within, 65536, 1500000000, "", ""}, "within\t65536\t1500000000\n"},
        {{Kind::Flushing, -1, 0, "", ""}, "flushing\t-1\n"},
        {{Kind::Deleted, 2, 0, "/dst/old", ""}, "deleted\t2\t/dst/old\n"},
        {{Kind::Failed, 13, 0, "/src/secret", "Permission denied"},
         "failed\t13\tPermission denied\t/src/secret\n"},
        {{Kind::Summary, 0, 0, "   Files :\t4", ""}, "summary\t   Files :\\t4\n"},
        {{Kind::End, -1, 0, "", ""}, "end\t-1\n"},
    };
    std::string stream;
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressLine(c.record), c.line);
        stream += ProgressLine(c.record);
    }
    std::vector<ProgressRecord> expected;
    for (const auto& c : cases) expected.push_back(c.record);
    // Reads the lines as one joined stream, so each record must also end exactly where the next
    // begins.
    ExpectSameRecords(ReadBack(stream), expected);
}

TEST(ProgressChannel, RecordsArriveWhateverPiecesTheBytesComeIn) {
    const std::string stream =
        "found\t3\t3000\nfile\t1000\t/src/a\\tb\\\\c\\nd\ndone\t1\t1000\n"
        "failed\t13\tPermission denied\t/src/secret\nlisted\t4\t5000\n"
        "deleted\t2\t/dst/old\nsummary\t   Files :  4\nend\t9\n";
    const std::vector<ProgressRecord> whole = ReadBack(stream);
    // Eight newlines, eight records; the reference must be right before the split readings are
    // compared with it.
    ASSERT_EQ(whole.size(), 8u);
    EXPECT_EQ(whole[1].text, "/src/a\tb\\c\nd");
    // Every split point, including inside an escape and inside a number.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        // The first and the last cut leave one piece empty, and an empty piece must change
        // nothing.
        ExpectSameRecords(ReadBack({stream.substr(0, cut), stream.substr(cut)}), whole);
    }
}

TEST(ProgressChannel, UnknownAndDamagedLinesAreSkipped) {
    const std::vector<ProgressRecord> read = ReadBack({
        "hello\tworld\n",   // a record of a later version
        "done\t5\n",        // a field missing
        "done\tfive\t6\n",  // not a number
        "done\t5\t6\t7\n",  // a field too many
        "found\t\t\n",      // empty numbers
        "\n",               // empty line
        "done\t2\t20\n",
        "end\t1",  // no newline yet: not a record
    });
    // The good line comes after the bad ones, so its arrival shows that a damaged line costs no
    // more than itself.
    ExpectSameRecords(read, {{Kind::Done, 2, 20, "", ""}});
}

TEST(ProgressChannel, EscapingRoundTrips) {
    // The text with a backslash followed by t is the tricky one: the backslash must be doubled, or
    // reading it back would turn the two characters into a tab.
    for (const std::string text : {"", "plain", "tab\there", "back\\slash\\", "new\nline",
                                   "\\t is not a tab", "\xff\xfe bytes"}) {
        const std::string escaped = EscapeProgressText(text);
        EXPECT_EQ(escaped.find('\t'), std::string::npos);
        EXPECT_EQ(escaped.find('\n'), std::string::npos);
        EXPECT_EQ(UnescapeProgressText(escaped), text);
    }
}

// Descriptors 0, 1 and 2 are the standard streams, so records sent there would mix with ordinary
// input or output. The whole value must be a number: trailing letters and leading spaces are
// refused, as is a value too large for an int.
TEST(ProgressChannel, OnlyADescriptorAboveTheStandardStreamsIsTheChannel) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"3", 3},
        {"255", 255},
        {"0", std::nullopt},
        {"1", std::nullopt},
        {"2", std::nullopt},
        {"-5", std::nullopt},
        {"", std::nullopt},
        {"7x", std::nullopt},
        {" 7", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& [value, fd] : cases) EXPECT_EQ(ProgressFdFromVariable(value), fd) << value;
}
