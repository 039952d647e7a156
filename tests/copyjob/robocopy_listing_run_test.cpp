// Counting ahead end to end: the stand-in tool lists a real folder and its
// output is read as the copy window reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "copyjob/robocopy_feed.h"
#include "copyjob/robocopy_listing.h"
#include "helpers/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The records of the listing run for `copy`, its output read through a pipe
// in pieces as it comes.
std::vector<ProgressRecord> CountAhead(const LaunchRequest& copy) {
    LaunchRequest listing = ListingRequest(copy);
    std::string command = ShellQuoted(listing.executable);
    for (const auto& parameter : listing.parameters) command += " " + ShellQuoted(parameter);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    RobocopyFeed feed(ToolTextDecoder::Encoding::CodePage, 65001, {false, true});
    std::vector<ProgressRecord> records;
    auto take = [&](RobocopyFeed::Batch batch) {
        records.insert(records.end(), batch.records.begin(), batch.records.end());
    };
    char buffer[100];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        take(feed.Feed(std::string_view(buffer, got)));
    pclose(pipe);
    take(feed.Finish());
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
