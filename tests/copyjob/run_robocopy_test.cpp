// The copy runner end to end on the real launcher: a helper program stands in
// for the copy tool, writes down what it received and ends as it is told.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "copyjob/copyjob.h"
#include "copyjob/launcher.h"
#include "copyjob/tool_monitor.h"
#include "helpers/recorded_arguments.h"
#include "helpers/recording_sink.h"
#include "helpers/temp_folder.h"
#include "state/program_state.h"

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// Runs the copy launcher against a helper program and checks both sides of each run: the result or
// message that comes back, and the arguments the helper wrote into the record file. The helper
// takes its orders from environment variables, so a test sets those before it calls RunRobocopy or
// CopyFiles. A missing record file is the proof that the tool was not run. The later tests go
// through CopyFiles, where a recording sink takes the place of the message box and a monitor can
// stop the tool part-way.
class RunRobocopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = folder_.Root() / "arguments";
        setenv("FAKE_COPYTOOL_RECORD", record_.c_str(), 1);
        // The environment belongs to the whole process, and tests leave these two set: the exit
        // code test ends with 255 in place. Without the reset the next test's helper would end
        // that way too.
        unsetenv("FAKE_COPYTOOL_EXIT");
        unsetenv("FAKE_COPYTOOL_SIGNAL");
        state_.Executable = FAKE_COPYTOOL_PATH;
        state_.CopyOptions = kDefaultCopyOptions;
        state_.LogOptions = kDefaultLogOptions;
        state_.CreateLogfile = tsTrue;
    }
    void TearDown() override { unsetenv("FAKE_COPYTOOL_RECORD"); }

    // The arguments the helper received after its own name.
    Strings Received() const { return ReadRecordedArguments(record_); }

    TempFolder folder_;
    fs::path record_;
    ProgramState state_;
};

}  // namespace

TEST_F(RunRobocopyTest, WorkedExampleArrivesAsElevenArguments) {
    EXPECT_EQ(RunRobocopy(state_, R"(C:\Data)", R"(D:\Backup Copy)"), 0);
    // Two folders, seven copy options and two log options make eleven. A name with spaces, such as
    // the destination, must still count as one.
    EXPECT_EQ(Received(), (Strings{R"(C:\Data)", R"(D:\Backup Copy)", "/COPY:DAT", "/E", "/R:0",
                                   "/XA:SHO", "/XD", "System Volume Information", "$RECYCLE.BIN",
                                   "/LOG:robocopy.log", "/NP"}));
}

TEST_F(RunRobocopyTest, FoldersArriveExactlyAsTheyAre) {
    // Quotes, a closing backslash, a leading dash, a tab and a newline are what splitting or
    // quoting a command line would alter.
    const std::string source = "/tmp/a \"quoted\" name\\";
    const std::string destination = "-dash\tand\nnewline \\\"";
    state_.CreateLogfile = tsFalse;
    state_.CopyOptions = "/E";
    EXPECT_EQ(RunRobocopy(state_, source, destination), 0);
    EXPECT_EQ(Received(), (Strings{source, destination, "/E"}));

    // Empty folders must keep their places, or /E would arrive as the source. Equal folders are
    // refused in CopyFiles, not here, so this run does start.
    EXPECT_EQ(RunRobocopy(state_, "", ""), 0);
    EXPECT_EQ(Received(), (Strings{"", "", "/E"}));
}

TEST_F(RunRobocopyTest, ExitCodesPassThrough) {
    // 255 is the largest exit code a child can hand back here, and it must not turn negative.
    for (const char* code : {"0", "1", "3", "8", "16", "255"}) {
        setenv("FAKE_COPYTOOL_EXIT", code, 1);
        EXPECT_EQ(RunRobocopy(state_, "a", "b"), std::atoi(code)) << code;
    }
}

TEST_F(RunRobocopyTest, AChildEndedByASignalGivesANegativeResult) {
    setenv("FAKE_COPYTOOL_SIGNAL", std::to_string(SIGTERM).c_str(), 1);
    // The sign keeps signals apart from exit codes: SIGTERM is 15, so the result is -15, while an
    // exit code of 15 would stay 15.
    EXPECT_EQ(RunRobocopy(state_, "a", "b"), -SIGTERM);
}

TEST_F(RunRobocopyTest, ProgramsThatCannotStartGiveMinusOne) {
    // In turn: no name, a bare name found nowhere, a full path to nothing, and a folder, which
    // exists but cannot be executed.
    for (const std::string& executable :
         {std::string(), std::string("no-such-copy-tool-here"),
          (folder_.Root() / "missing").string(), folder_.Root().string()}) {
        state_.Executable = executable;
        EXPECT_EQ(RunRobocopy(state_, "a", "b"), -1) << '"' << executable << '"';
    }
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(RunRobocopyTest, ABareNameIsFoundBesideTheProgramThenOnPath) {
    // The test program and the helper are built into one folder, as the
    // program and its copy tool are installed.
    state_.Executable = FAKE_COPYTOOL_NAME;
    EXPECT_EQ(RunRobocopy(state_, "a", "b"), 0);
    EXPECT_EQ(Received().at(0), "a");

    // Under this name the helper is not beside the test program, so PATH alone can lead to it.
    const fs::path onPath = folder_.Root() / "path-only-tool";
    fs::copy_file(FAKE_COPYTOOL_PATH, onPath);
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", folder_.Root().c_str(), 1);
    state_.Executable = "path-only-tool";
    // A code of its own tells this run from the one before, which gave 0.
    setenv("FAKE_COPYTOOL_EXIT", "5", 1);
    const std::int32_t result = RunRobocopy(state_, "c", "d");
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(Received().at(0), "c");
}

TEST_F(RunRobocopyTest, AToolInTheWorkingFolderIsNeverRun) {
    // Empty and relative PATH entries, like no PATH at all, would mean the
    // working folder, where a stranger's folder may hold a tool of that name.
    fs::create_directories(folder_.Root() / "bin");
    fs::copy_file(FAKE_COPYTOOL_PATH, folder_.Root() / "planted-tool");
    // The second copy is for the entries "bin" and "./bin", which would reach it if relative
    // entries were followed.
    fs::copy_file(FAKE_COPYTOOL_PATH, folder_.Root() / "bin" / "planted-tool");
    const fs::path oldFolder = fs::current_path();
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::current_path(folder_.Root());
    state_.Executable = "planted-tool";
    // The empty entry comes as the whole value, at the front and in the middle; the rest name the
    // working folder or one below it.
    for (const char* path :
         {"", ":/usr/bin", "/usr/bin::/bin", "/usr/bin:.", "bin", "./bin:/bin"}) {
        setenv("PATH", path, 1);
        EXPECT_EQ(RunRobocopy(state_, "a", "b"), -1) << '"' << path << '"';
    }
    unsetenv("PATH");
    EXPECT_EQ(RunRobocopy(state_, "a", "b"), -1) << "no PATH";
    setenv("PATH", oldPath.c_str(), 1);
    // The working folder is shared by the whole process and must not stay inside a folder that
    // goes away with the fixture.
    fs::current_path(oldFolder);
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(RunRobocopyTest, CopyFilesReportsTheOutcomeOnce) {
    RecordingSink sink;
    state_.Source = "src";
    state_.Destination = "dst";
    setenv("FAKE_COPYTOOL_EXIT", "3", 1);
    CopyFiles(state_, sink);
    // The same exit code 3 now gives the longer message, so the setting and not the code makes the
    // difference.
    state_.WarnExtraFiles = tsTrue;
    CopyFiles(state_, sink);
    state_.Executable = "";
    CopyFiles(state_, sink);
    // Ends the test on a wrong count, since the lines below index up to the third message.
    ASSERT_EQ(sink.shown.size(), 3u);
    EXPECT_EQ(sink.shown[0].text, "Copied files ok");
    EXPECT_EQ(sink.shown[1].text,
              "Copied files ok.\r\nFound extra files in destination\r\nthat are not in source "
              "folder.");
    EXPECT_EQ(sink.shown[2].text, "Robocopy failed.");
    for (const auto& shown : sink.shown) {
        EXPECT_EQ(shown.caption, "Ferrydock");
    }
    EXPECT_EQ(sink.shown[0].flags, kMbIconInformation);
    EXPECT_EQ(sink.shown[2].flags, kMbIconError);
}

TEST_F(RunRobocopyTest, EqualFolderTextsAreRefusedWithoutRunningTheTool) {
    const struct {
        const char* source;
        const char* destination;
        bool refused;
    } cases[] = {
        {"", "", true},
        {R"(C:\Data)", R"(C:\Data)", true},
        {R"(C:\Data)", R"(c:\data)", false},
        {R"(C:\Data)", R"(C:\Data\)", false},
        {"/srv/a", "/srv/a ", false},
    };
    for (const auto& c : cases) {
        // Clears the record of the case before, so that its presence below speaks for this case
        // alone.
        fs::remove(record_);
        RecordingSink sink;
        state_.Source = c.source;
        state_.Destination = c.destination;
        CopyFiles(state_, sink);
        ASSERT_EQ(sink.shown.size(), 1u);
        // Checked both ways: a refused pair must give this text, and a pair differing just in
        // case, a closing backslash or a space must give another.
        EXPECT_EQ(sink.shown[0].text == "Source and destination folders must be different.",
                  c.refused)
            << c.source << " | " << c.destination;
        EXPECT_EQ(fs::exists(record_), !c.refused) << c.source << " | " << c.destination;
    }
}

namespace {

// Watches as a copy window would: it stops the tool, waits for it to end and
// says the user stopped it.
class StoppingMonitor : public ToolMonitor {
public:
    WatchedEnd Watch(RunningTool& tool) override {
        statusBefore = tool.Status();
        tool.Pause();
        tool.Stop();  // heard even while paused
        // The loop tests whether a status is there, not its value, so a tool ending with 0 would
        // end it as well.
        while (!(statusAtEnd = tool.Status())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return {true, "2 files (2.0 kB) copied or already up to date, of 9 files."};
    }
    void CouldNotStart(const std::string& reason) override { notStarted = reason; }
    void ResultDismissed() override { ++dismissed; }

    std::optional<std::int32_t> statusBefore;
    std::optional<std::int32_t> statusAtEnd;
    std::string notStarted;
    int dismissed = 0;
};

}  // namespace

TEST_F(RunRobocopyTest, AStoppedCopyIsToldAsStoppedNotAsAFailure) {
    // The source folder text is a script the shell runs: a tool that would
    // run for a minute unless stopped.
    const fs::path script = folder_.Root() / "long-copy.sh";
    { std::ofstream(script) << "exec sleep 60\n"; }
    // The shell gets the source text as its script. The script's exec puts sleep in the shell's
    // place, so the signal from Stop ends the process being watched, and the status is -SIGINT.
    state_.Executable = "/bin/sh";
    state_.Source = script.string();
    state_.Destination = "dst";
    state_.CreateLogfile = tsFalse;
    RecordingSink sink;
    StoppingMonitor monitor;
    CopyFiles(state_, sink, &monitor);
    EXPECT_EQ(monitor.statusBefore, std::nullopt);
    EXPECT_EQ(monitor.statusAtEnd, -SIGINT);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text,
              "The copy was stopped at your request.\r\n2 files (2.0 kB) copied or already up to "
              "date, of 9 files.");
    EXPECT_EQ(sink.shown[0].flags, kMbIconInformation);
    EXPECT_EQ(monitor.dismissed, 1);

    // A tool that cannot start is told to the watcher, and the table's row
    // stands.
    state_.Executable = (folder_.Root() / "missing").string();
    // The same sink and monitor go on, so this run's message is the second and the dismissal count
    // rises to 2 even though nothing started.
    CopyFiles(state_, sink, &monitor);
    EXPECT_NE(monitor.notStarted.find("/missing\" could not be started: No such file"),
              std::string::npos)
        << monitor.notStarted;
    EXPECT_EQ(sink.shown.at(1).text, "Robocopy failed.");
    EXPECT_EQ(monitor.dismissed, 2);
}
