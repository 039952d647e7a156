// The listing run that counts ahead for the system's copy tool.
#include <gtest/gtest.h>

#include "copyjob/robocopy_listing.h"

using Strings = std::vector<std::string>;

namespace {

// Checks the decisions made before a copy is counted ahead: ListingPays says whether a listing is
// worth running, IsTheSystemsCopyTool whether the program may be run twice, and ListingRequest
// what that first run is given. RunDeletes tells whether files will be removed. All work on
// strings alone, so no process starts.
TEST(ListingRequest, SameFoldersAndOptionsWithoutThoseThatWriteFiles) {
    LaunchRequest copy{
        "ROBOCOPY.EXE",
        {"C:\\Data", "D:\\Backup Copy", "/MIR", "/LOG:robocopy.log", "/XF", "\"my", "file.txt\"",
         "/UNILOG+:\"C:\\my", "logs\\u.log\"", "/tee", "/SAVE:job", "/R:0"},
        2,
        false};
    LaunchRequest listing = ListingRequest(copy);
    EXPECT_EQ(listing.executable, "ROBOCOPY.EXE");
    EXPECT_EQ(listing.pathCount, 2u);
    EXPECT_TRUE(listing.watched);
    // Log, /tee and /SAVE options are gone, quoted tokens are joined, and six options are added at
    // the end, with /L keeping the run from copying.
    EXPECT_EQ(listing.parameters,
              (Strings{"C:\\Data", "D:\\Backup Copy", "/MIR", "/XF", "my file.txt", "/R:0", "/L",
                       "/BYTES", "/NP", "/NDL", "/NJH", "/NJS"}));
}

TEST(ListingRequest, WhenItPaysAndWhetherTheRunDeletes) {
    struct Case {
        Strings options;
        bool pays, deletes;
    };
    // /MIR and /PURGE delete, but not beside /L, which only lists.
    const Case cases[] = {
        {{"/E", "/LOG:robocopy.log"}, true, false},
        {{"/mir"}, true, true},
        {{"/E", "/PURGE"}, true, true},
        {{"/L", "/MIR"}, false, false},
        {{"/NFL"}, false, false},
        {{"/QUIT"}, false, false},
        {{"/XF", "/l"}, false, false},  // a file named /l is still /L to the tool
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListingPays(c.options), c.pays) << c.options.front();
        EXPECT_EQ(RunDeletes(c.options), c.deletes) << c.options.front();
    }
}

TEST(ListingRequest, OnlyTheSystemsCopyToolIsRunASecondTime) {
    // Only the last part of the path counts, whole and in any case, with or without ".exe".
    for (const char* tool : {"C:\\Windows\\system32\\ROBOCOPY.EXE",
                             "C:\\Windows\\System32\\robocopy.exe", "/usr/bin/robocopy"})
        EXPECT_TRUE(IsTheSystemsCopyTool(tool)) << tool;
    // Another program may not know /L, and would copy a second time.
    for (const char* tool : {"C:\\Tools\\mycopy.exe", "C:\\Tools\\robocopy.exe.bat",
                             "C:\\robocopy\\copy.exe", "xrobocopy.exe", ""})
        EXPECT_FALSE(IsTheSystemsCopyTool(tool)) << tool;
}

}  // namespace
