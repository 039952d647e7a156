// Counting ahead end to end: the stand-in tool, started through the
// launcher, lists a real folder and its output is read as the copy window
// reads it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "copyjob/launcher.h"
#include "copyjob/robocopy_feed.h"
#include "copyjob/robocopy_listing.h"
#include "copyjob/tool_reader.h"
#include "helpers/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The records of the listing run for `copy`.
std::vector<ProgressRecord> CountAhead(const LaunchRequest& copy) {
    auto tool = RunningTool::Start(BuildToolCommand(ListingRequest(copy)));
    ToolReader reader(tool.ProgressFd(), tool.OutputFd());
    RobocopyFeed feed(ToolTextDecoder::Encoding::CodePage, 65001, {false, true});
    std::vector<ProgressRecord> records;
    auto take = [&](RobocopyFeed::Batch batch) {
        records.insert(records.end(), batch.records.begin(), batch.records.end());
    };
    while (!tool.Status()) {
        reader.WaitForAny(std::chrono::milliseconds(100));
        take(feed.Feed(reader.Take().output));
    }
    reader.Finish();
    take(feed.Feed(reader.Take().output));
    take(feed.Finish());
    tool.Wait();
    return records;
}

TEST(CountAhead, TheListingRunCountsExactSizesAndTouchesNothing) {
    TempFolder folder;
    fs::create_directories("source/sub/deeper");
    std::ofstream("source/a") << std::string(1000, 'a');
    std::ofstream("source/sub/b") << std::string(2500, 'b');
    std::ofstream("source/sub/deeper/c") << std::string(1048577, 'c');  // "1.0 m" when rounded
    std::ofstream("robocopy.log") << "the user's log\n";
    LaunchRequest copy{ROBOCOPY_STANDIN_PATH,
                       {"source", "destination", "/E", "/LOG:robocopy.log", "/NP"},
                       2,
                       true};

    auto records = CountAhead(copy);

    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().kind, ProgressRecord::Kind::Found);
    EXPECT_EQ(records.back().kind, ProgressRecord::Kind::Listed);
    EXPECT_EQ(records.back().first, 3);
    EXPECT_EQ(records.back().second, 1000 + 2500 + 1048577);
    EXPECT_FALSE(fs::exists("destination"));
    std::ifstream log("robocopy.log");
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, "the user's log");
}

}  // namespace
