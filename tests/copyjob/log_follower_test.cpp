// Following the copy tool's log as it grows: the file is real, written by
// the test or by the stand-in tool started as a process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/utf.h"
#include "copyjob/launcher.h"
#include "copyjob/log_follower.h"
#include "copyjob/robocopy_feed.h"
#include "copyjob/robocopy_listing.h"
#include "helpers/environment.h"
#include "helpers/temp_folder.h"

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// Checks the way from a log option to progress records: FindToolLog picks the log out of the
// options, LogFollower returns the bytes added since its last read, and RobocopyFeed turns them
// into records. The first tests change tool.log by hand; the FollowedRun tests let a child process
// write it. In both, the follower has to be made before the log changes, because what the file
// holds at that moment counts as an earlier run.
void Append(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// Binary mode keeps "\r\n" as written on every system. The temporary stream closes at the end of
// the statement, so the bytes are in the file before the next read.
void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(LogFollower, ReadsWhatIsAddedAndALastLineCutShort) {
    TempFolder folder;
    // The fields are path, append and unicode.
    LogFollower follower({"tool.log", false, false});
    EXPECT_EQ(follower.ReadAdded(), "");  // not made yet
    Append("tool.log", "line one\r\nline t");
    // The follower does not wait for whole lines: "line t" is handed over as it stands and
    // "wo\r\n" comes with the next read. Joining them is left to whoever takes the bytes.
    EXPECT_EQ(follower.ReadAdded(), "line one\r\nline t");
    EXPECT_EQ(follower.ReadAdded(), "");
    Append("tool.log", "wo\r\n");
    EXPECT_EQ(follower.ReadAdded(), "wo\r\n");
}

TEST(LogFollower, AnAppendedLogFromItsSizeAtTheStart) {
    TempFolder folder;
    Write("tool.log", "an earlier run\r\n");
    // With append set, reading starts behind the 16 bytes already there.
    LogFollower follower({"tool.log", true, false});
    EXPECT_EQ(follower.ReadAdded(), "");
    Append("tool.log", "this run\r\n");
    EXPECT_EQ(follower.ReadAdded(), "this run\r\n");
}

TEST(LogFollower, ALogStartedAnewIsReadOnceTheToolHasChangedIt) {
    TempFolder folder;
    Write("tool.log", "an earlier run, longer than the new one\r\n");
    LogFollower follower({"tool.log", false, false});
    EXPECT_EQ(follower.ReadAdded(), "");  // the earlier run is not this one's
    // The file shrinks from 41 bytes to 10. A follower that went on from the old size would see
    // nothing, so it has to start again at the beginning.
    Write("tool.log", "this run\r\n");
    EXPECT_EQ(follower.ReadAdded(), "this run\r\n");
    Append("tool.log", "more\r\n");
    EXPECT_EQ(follower.ReadAdded(), "more\r\n");
}

// The last log option wins, case does not matter, and a quoted path split over two tokens is
// joined again without its quotes. "/LOGX:" only begins like a log option and names no log.
TEST(FindToolLog, ReadsTheOptionsAsTheToolWill) {
    struct Case {
        Strings tokens;
        std::optional<ToolLog> log;
    };
    const Case cases[] = {
        {{"/MIR", "/R:0"}, std::nullopt},
        {{"/LOG:robocopy.log", "/MIR"}, ToolLog{"robocopy.log", false, false}},
        {{"/log+:a.log"}, ToolLog{"a.log", true, false}},
        {{"/UNILOG:\"C:\\my", "logs\\u.log\""}, ToolLog{"C:\\my logs\\u.log", false, true}},
        {{"/LOG:first.log", "/UNILOG+:second.log"}, ToolLog{"second.log", true, true}},
        {{"/LOGX:no"}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto log = FindToolLog(c.tokens);
        // This has to stop the test on a mismatch, since the lines below read both values.
        ASSERT_EQ(log.has_value(), c.log.has_value()) << c.tokens.front();
        if (!log) continue;
        EXPECT_EQ(log->path, c.log->path);
        EXPECT_EQ(log->append, c.log->append);
        EXPECT_EQ(log->unicode, c.log->unicode);
    }
}

// The stand-in tool copies a folder with a non-ASCII name and a file it
// cannot read, writing the log the options name; the test follows it.
class FollowedRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(source_ / Name("Ünïcode"));
        Write(source_ / Name("Ünïcode") / Name("Résumé.txt"), std::string(3000, 'x'));
        Write(source_ / "locked.txt", "y");
        SetVariable("STANDIN_FAIL", "locked.txt");
        tool_ = fs::absolute(ROBOCOPY_STANDIN_PATH);
    }
    void TearDown() override {
        ClearVariable("STANDIN_FAIL");
        // Only one test sets the gate, but left in place it would hold up the tool of a later one.
        ClearVariable("STANDIN_GATE");
    }

    // Going through u8string makes the path read the bytes as UTF-8, where Windows would take a
    // plain string in its own code page. Text is the way back.
    static fs::path Name(const std::string& utf8) {
        return fs::path(std::u8string(utf8.begin(), utf8.end()));
    }
    static std::string Text(const fs::path& path) {
        auto u8 = path.u8string();
        return std::string(u8.begin(), u8.end());
    }
    // The two paths come first, matching the path count of 2, and the options follow unchanged.
    ToolCommand Command(const Strings& options) const {
        LaunchRequest request{Text(tool_), {Text(fs::absolute(source_)), "destination"}, 2, false};
        request.parameters.insert(request.parameters.end(), options.begin(), options.end());
        return BuildToolCommand(request);
    }

    // Follows the log from before the tool starts until it has ended: the
    // records read, and the tool's exit code.
    std::pair<std::vector<ProgressRecord>, int> Follow(const Strings& options) const {
        // The options must name a log, because the result is used without a check.
        auto log = FindToolLog(options);
        LogFollower follower(*log);
        RobocopyFeed feed(options);
        auto tool = RunningTool::Start(Command(options));
        std::vector<ProgressRecord> records;
        auto take = [&](RobocopyFeed::Batch batch) {
            records.insert(records.end(), batch.records.begin(), batch.records.end());
        };
        // Status stays empty as long as the tool runs.
        while (!tool.Status()) {
            take(feed.Feed(follower.ReadAdded()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The tool may have written more between the last read and its end, so one more read is
        // needed before Finish settles an unfinished line.
        take(feed.Feed(follower.ReadAdded()));
        take(feed.Finish());
        return {records, tool.Wait()};
    }

    TempFolder folder_;
    fs::path source_ = "source";
    fs::path tool_;
};

TEST_F(FollowedRun, EachLogFormReadsTheNamesAndTheFailure) {
    const std::string earlier = "an earlier run\r\n";
    for (const char* option : {"/LOG:tool.log", "/LOG+:tool.log", "/UNILOG:tool.log"}) {
        SCOPED_TRACE(option);
        // Index 4 is '+' only in "/LOG+:tool.log"; the other two have ':' and 'L' there.
        Write("tool.log", option[4] == '+' ? earlier : "");
        // Each round has to copy from scratch to give the same files and exit code.
        fs::remove_all("destination");
        Strings options{"/E", "/R:0", "/NP", option};
        auto [records, exitCode] = Follow(options);
        // The tool adds up bits: 1 for files copied and 8 for failures.
        EXPECT_EQ(exitCode, 9);  // copied, and failed
        std::vector<std::string> files, failures;
        for (const auto& r : records) {
            if (r.kind == ProgressRecord::Kind::File)
                files.push_back(Text(Name(r.text).filename()));
            if (r.kind == ProgressRecord::Kind::Failed)
                failures.push_back(Text(Name(r.text).filename()) + ": " + r.reason);
        }
        // Files of the source folder itself come before those in its subfolder. The locked file is
        // listed too, since its line is written before the copy fails.
        EXPECT_EQ(files, (Strings{"locked.txt", "Résumé.txt"}));
        EXPECT_EQ(failures, (Strings{"locked.txt: Access is denied."}));
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front().kind, ProgressRecord::Kind::Tool);
        std::ifstream log("tool.log", std::ios::binary);
        // If the log is shorter than this, the zero bytes that remain make the comparison fail.
        std::string start(earlier.size(), '\0');
        log.read(start.data(), static_cast<std::streamsize>(start.size()));
        EXPECT_EQ(start == earlier, option[4] == '+');
    }
}

TEST_F(FollowedRun, RecordsArriveWhileTheToolIsStillWriting) {
    // The variable has to be set before the tool starts, as a running child does not see later
    // changes.
    SetVariable("STANDIN_GATE", Text(fs::absolute("gate")));
    Strings options{"/E", "/R:0", "/NP", "/UNILOG:tool.log"};
    auto log = FindToolLog(options);
    LogFollower follower(*log);
    RobocopyFeed feed(options);
    auto tool = RunningTool::Start(Command(options));
    // The stand-in holds before its second file until the gate is made.
    bool sawFirstFile = false;
    // Gives up after 3000 waits of 10 ms, about 30 seconds.
    for (int i = 0; i < 3000 && !sawFirstFile; ++i) {
        for (const auto& r : feed.Feed(follower.ReadAdded()).records)
            sawFirstFile |= r.kind == ProgressRecord::Kind::File;
        if (!sawFirstFile) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A failed check here does not end the test, so the gate is still made and the tool can
    // finish.
    EXPECT_TRUE(sawFirstFile);
    // Still running with a file already read: the record cannot have come from the finished log.
    EXPECT_FALSE(tool.Status().has_value());
    Write("gate", "");
    EXPECT_EQ(tool.Wait(), 9);
}

}  // namespace
