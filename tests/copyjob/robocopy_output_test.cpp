// The system's copy tool's documented output lines, read into progress
// records. The expected lines are written from the tool's documentation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copyjob/robocopy_output.h"

namespace {

// Checks RobocopyParser by feeding it tool output and comparing the records it reports. Each
// record goes through a callback to Describe, which flattens it to one line of text, so a case can
// list its expected records as plain strings. Read drives one parser from the first Feed to
// Finish, and a fresh one is made for each run because it carries the current folder, the open
// file and the totals from line to line.
std::string Describe(const ProgressRecord& record) {
    // The names are looked up by the number of the kind, so they have to stay in the order of
    // ProgressRecord::Kind. A kind added in the middle would shift all names after it.
    static const char* const kNames[] = {"tool",   "found",   "listed",   "file",
                                         "done",   "within",  "flushing", "deleted",
                                         "failed", "summary", "end"};
    std::string text = kNames[static_cast<int>(record.kind)];
    text += " " + std::to_string(record.first) + " " + std::to_string(record.second);
    // Empty parts are left out, so "done 1 100" is a record with two numbers and no text, while a
    // failure reads "failed 5 0 path | reason".
    if (!record.text.empty()) text += " " + record.text;
    if (!record.reason.empty()) text += " | " + record.reason;
    return text;
}

// The records for `output`, fed whole or one byte at a time.
std::vector<std::string> Read(const std::string& output, RobocopyParser::Setup setup,
                              bool bytewise) {
    std::vector<std::string> records;
    // The callback writes into the local list, so the parser must not outlive it.
    RobocopyParser parser([&](const ProgressRecord& r) { records.push_back(Describe(r)); }, setup);
    if (bytewise) {
        // Each view covers a single char that is gone after the call, so the parser has to keep
        // its own copy of an unfinished line.
        for (char c : output) parser.Feed(std::string_view(&c, 1));
    } else {
        parser.Feed(output);
    }
    // The last file is still open when the output stops, and only Finish can close it and report
    // its "done" or "listed" record.
    parser.Finish();
    return records;
}

struct Case {
    const char* name;
    // The output is given exactly as printed, with its tabs, padding and lone "\r", because the
    // parser tells the lines apart by their layout.
    std::string output;
    // The complete list in order: a record too many fails the case just as a missing one does.
    std::vector<std::string> records;
    RobocopyParser::Setup setup = {};
};

// The 78 dashes the tool prints around its header and before the closing table.
const std::string kRule(78, '-');

// A "file" record holds the size, a "done" record the number of files so far and their bytes.
// Sizes with a unit are rounded: 2.9 k is 2969.6 and becomes 2970, so after a file of 100 the
// total is 3070. A file is done only when a later line or the finish shows that nothing more about
// it follows. Nothing at all is reported until a line is recognised, so foreign output gives an
// empty list.
TEST(RobocopyParser, ReadsTheDocumentedLines) {
    // A percentage is turned into bytes of the open file: 12.5% of 200 is 25, while 250% and
    // 1e300% are dropped. Files the run skips give no "file" record but still count, so 20 bytes
    // marked "same" take the total from 11 to 31. An error is held until it is settled: retries
    // that run out give one failure, a retry that succeeds gives none. In a listing, extras stay
    // out of the total: 1000 + 2000 + 300 = 3300.
    const Case cases[] = {
        {"header",
         "\r\n" + kRule + "\r\n   ROBOCOPY     ::     Robust File Copy for Windows\r\n" + kRule +
             "\r\n\r\n  Started : Friday, 18 December 2026 06:30:00\r\n"
             "   Source : C:\\src\\\r\n     Dest : D:\\dst\\\r\n\r\n    Files : *.*\r\n\r\n"
             "  Options : *.* /S /E /DCOPY:DA /COPY:DAT /R:1000000 /W:30\r\n\r\n",
         {"tool 0 0 robocopy", "summary 0 0 Started : Friday, 18 December 2026 06:30:00",
          "summary 0 0 Source : C:\\src\\", "summary 0 0 Dest : D:\\dst\\",
          "summary 0 0 Files : *.*",
          "summary 0 0 Options : *.* /S /E /DCOPY:DA /COPY:DAT /R:1000000 /W:30"}},
        {"files of each copied class, in their folders, with /NP",
         "\t                   2\tC:\\src\\\r\n"
         "\t    New File  \t\t       100\ta.txt\r\n"
         "\t       Newer  \t\t     2.9 k\tb.bin\r\n"
         "\t  New Dir          2\tC:\\src\\sub\\\r\n"
         "\t       Older  \t\t     1.5 m\tc.iso\r\n"
         "\t     Changed  \t\t         7\td\r\n",
         {"tool 0 0 robocopy", "file 100 0 C:\\src\\a.txt", "done 1 100",
          "file 2970 0 C:\\src\\b.bin", "done 2 3070", "file 1572864 0 C:\\src\\sub\\c.iso",
          "done 3 1575934", "file 7 0 C:\\src\\sub\\d", "done 4 1575941"}},
        {"percentages of the file in hand, on one line",
         "\t    New File  \t\t      3000\ta\r  0%  \r 50%  \r100%  \r\n"
         "\t    New File  \t\t       200\tb\r 12.5%\r100.0%\r1e300%\r250%\r\n",
         {"tool 0 0 robocopy", "file 3000 0 a", "within 0 3000", "within 1500 3000",
          "within 3000 3000", "done 1 3000", "file 200 0 b", "within 25 200", "within 200 200",
          "done 2 3200"}},
        {"full paths with /FP, and files the run does not copy",
         "\t    New File  \t\t        10\tC:\\src\\x\\a\r\n"
         "\t    New File  \t\t         1\tC:\\src\\x\\ERROR 5 (0x5) Copying File x\r\n"
         "\t        same  \t\t        20\tC:\\src\\x\\b\r\n"
         "\t     Tweaked  \t\t        30\tC:\\src\\x\\c\r\n"
         "\t      Lonely  \t\t        40\tC:\\src\\x\\d\r\n",
         {"tool 0 0 robocopy", "file 10 0 C:\\src\\x\\a", "done 1 10",
          "file 1 0 C:\\src\\x\\ERROR 5 (0x5) Copying File x", "done 2 11", "done 3 31",
          "done 4 61", "done 5 101"}},
        {"extras removed by a mirror",
         "\t                   0\tD:\\dst\\\r\n"
         "\t*EXTRA File  \t\t       512\told.txt\r\n"
         "\t*EXTRA Dir        -1\tD:\\dst\\gone\\\r\n",
         {"tool 1 0 robocopy", "deleted 1 0 D:\\dst\\old.txt", "deleted 2 0 D:\\dst\\gone\\"},
         {.deletes = true}},
        {"extras only noted where nothing is removed",
         "\t*EXTRA File  \t\t       512\told.txt\r\n\t*EXTRA Dir        -1\tD:\\dst\\gone\\\r\n",
         {"tool 0 0 robocopy"}},
        {"a failure after its retries, with the reason on the next line",
         "\t                   1\tC:\\src\\\r\n\t    New File  \t\t        50\tlocked\r\n"
         "2026/12/18 06:30:00 ERROR 5 (0x00000005) Copying File C:\\src\\locked\r\n"
         "Access is denied.\r\n\r\nWaiting 30 seconds... Retrying...\r\n"
         "2026/12/18 06:30:30 ERROR 5 (0x00000005) Copying File C:\\src\\locked\r\n"
         "Access is denied.\r\n\r\nERROR: RETRY LIMIT EXCEEDED.\r\n\r\n",
         {"tool 0 0 robocopy", "file 50 0 C:\\src\\locked",
          "failed 5 0 C:\\src\\locked | Access is denied.", "done 1 50"}},
        {"a retry that succeeds is no failure",
         "\t    New File  \t\t        50\tC:\\s\\busy\r\n"
         "2026/12/18 06:30:00 ERROR 32 (0x00000020) Copying File C:\\s\\busy\r\n"
         "The process cannot access the file because it is being used by another process.\r\n"
         "Waiting 30 seconds... Retrying...\r\n100%\r\n",
         {"tool 0 0 robocopy", "file 50 0 C:\\s\\busy", "within 50 50", "done 1 50"}},
        {"an error on a share, without retries, settled by the next line",
         "2026/12/18 06:30:00 ERROR 2 (0x00000002) Accessing Source Directory \\\\srv\\s\\\r\n"
         "The system cannot find the file specified.\r\n",
         {"tool 0 0 robocopy",
          "failed 2 0 \\\\srv\\s\\ | The system cannot find the file specified."}},
        {"the closing table",
         kRule +
             "\r\n\r\n               Total    Copied   Skipped  Mismatch    FAILED    Extras\r\n"
             "    Dirs :         1         0         1         0         0         0\r\n"
             "   Files :         1         1         0         0         0         0\r\n"
             "   Bytes :    1.98 m    1.98 m         0         0         0         0\r\n"
             "   Times :   0:00:00   0:00:00                       0:00:00   0:00:00\r\n"
             "   Speed :            33527741 Bytes/sec.\r\n"
             "   Ended : Friday, 18 December 2026 06:30:09\r\n",
         {"tool 0 0 robocopy",
          "summary 0 0 Total    Copied   Skipped  Mismatch    FAILED    Extras",
          "summary 0 0 Dirs :         1         0         1         0         0         0",
          "summary 0 0 Files :         1         1         0         0         0         0",
          "summary 0 0 Bytes :    1.98 m    1.98 m         0         0         0         0",
          "summary 0 0 Times :   0:00:00   0:00:00                       0:00:00   0:00:00",
          "summary 0 0 Speed :            33527741 Bytes/sec.",
          "summary 0 0 Ended : Friday, 18 December 2026 06:30:09"}},
        {"a refused command line, another program, another language: no records",
         "ERROR : Invalid Parameter #3 : \"/FOO\"\r\n\r\n"
         "       Simple Usage :: ROBOCOPY source destination /MIR\r\n"
         "copying a.txt 50%\r\n\t    Nouveau fichier  \t\t  100\ta.txt\r\n",
         {}},
        {"counting ahead: found as it grows, listed at the end",
         "\t    New File  \t\t      1000\ta\r\n\t       Newer  \t\t      2000\tb\r\n"
         "\t*EXTRA File  \t\t       512\told.txt\r\n\t        same  \t\t       300\tc\r\n",
         {"found 1 1000", "listed 3 3300"},
         {.deletes = true, .listing = true}},
    };
    for (const Case& c : cases) {
        // Pieces of output can end anywhere, even between "\r" and "\n", so the records must not
        // depend on where the cuts fall.
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bytewise ? ", fed byte by byte" : ""));
            EXPECT_EQ(Read(c.output, c.setup, bytewise), c.records);
        }
    }
}

TEST(RobocopyParser, ALastLineWithoutItsEndIsReadAtTheFinish) {
    std::vector<std::string> records;
    RobocopyParser parser([&](const ProgressRecord& r) { records.push_back(Describe(r)); }, {});
    // The first line is complete and opens its file. The second has no line end and could still
    // grow, so it is held back.
    parser.Feed("\t    New File  \t\t        10\tC:\\a\r\n\t    New File  \t\t        20\tC:\\b");
    // No "done" record for the first file yet, since a percentage or an error for it could still
    // follow.
    EXPECT_EQ(records, (std::vector<std::string>{"tool 0 0 robocopy", "file 10 0 C:\\a"}));
    parser.Finish();
    // Finish reads the held line as a whole one, which closes both files: 10 + 20 = 30 bytes.
    EXPECT_EQ(records.back(), "done 2 30");
}

// Units are powers of 1024, so "2.5 g" is 2.5 * 1073741824 = 2684354560. No value means the text
// is not a size, which differs from 0, the size of an empty file.
TEST(RobocopyParser, SizesAsTheToolPrintsThem) {
    // "99999999 t" is about 1.1e20 bytes, beyond the 9.2e18 a signed 64-bit number can hold, and
    // is refused instead of wrapping. An unknown unit, a minus sign, a word and empty text are
    // refused too.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"123456789012", 123456789012},
        {"1.0 k", 1024},
        {"2.5 g", 2684354560},
        {"1 t", 1099511627776},
        {"", std::nullopt},
        {"1.5 x", std::nullopt},
        {"99999999 t", std::nullopt},
        {"-1", std::nullopt},
        {"New", std::nullopt}};
    for (const auto& [text, size] : cases) EXPECT_EQ(ParseRobocopySize(text), size) << text;
}

}  // namespace
