// The system's copy tool as the copy window runs it on Windows, under Wine:
// a stand-in that prints the tool's documented lines plays it. It shows the
// pipe, the job, Stop and Pause as the system carries them out; not how the
// real tool answers Ctrl+C, which the stand-in leaves to the system's
// default (ending with the Ctrl+C status).
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/utf.h"
#include "controllers/copy_watch.h"
#include "copyjob/launcher.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Waits until `done` holds, at most a minute: a bound for a stuck run, not
// a pace the test relies on.
bool WaitUntil(const std::function<bool()>& done) {
    // The steady clock does not jump when the system time is set. The condition is tried before
    // the deadline, so one that already holds returns without a sleep.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Whether the process has ended, or ends within the bound.
bool ProcessEnds(DWORD id) {
    // SYNCHRONIZE is the right a wait needs; nothing more is asked for.
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return true;  // gone already
    const bool ended = WaitForSingleObject(process, 60000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// Opening the process is not proof enough: its object outlives it while someone holds a handle. A
// wait of zero tells the two apart, timing out just when the process still runs.
bool Alive(DWORD id) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return false;
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

// The stand-in tools this test has started itself and that still run.
std::vector<DWORD> RunningStandIns() {
    std::vector<DWORD> found;
    const HANDLE taken = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (taken == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(taken, &entry); more; more = Process32NextW(taken, &entry)) {
        // The parent check leaves out tools of the same name started by other programs. Alive is
        // asked because a process in the snapshot may have ended since, or linger as an object
        // someone still holds.
        if (entry.th32ParentProcessID == GetCurrentProcessId() &&
            _wcsicmp(entry.szExeFile, L"robocopy.exe") == 0 && Alive(entry.th32ProcessID)) {
            found.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(taken);
    return found;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // The search goes on one character after each find, so overlapping finds count too: "aa" is in
    // "aaa" twice.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Plays both the window and its tool control for the controller. It keeps the last drawn state,
// the failure rows and the output for the tests to read. Its Stop, Pause and Resume do nothing, so
// tests that stop or pause the tool call the RunningTool itself.
class Window : public CopyWindowView, public CopyToolControl {
public:
    void Draw(const CopyWindowState& state) override { shown = state; }
    void AddFailures(const std::vector<std::string>& rows) override {
        failures.insert(failures.end(), rows.begin(), rows.end());
    }
    void AddSummary(const std::vector<std::string>&) override {}
    void AddOutput(std::string_view bytes, bool) override { output += bytes; }
    bool AskStopAnyway(const std::string&) override { return true; }
    void Announce(const std::string&) override {}
    void Notify(const std::string&, const std::string&) override {}
    bool IsActive() const override { return true; }
    void Stop() override {}
    void Pause(bool) override {}
    void Resume() override {}

    CopyWindowState shown;
    std::vector<std::string> failures;
    std::string output;
};

class ToolLife : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep runs side by side out of each other's folders.
        folder_ = fs::temp_directory_path() /
                  ("ferrydock-life-" + std::to_string(GetCurrentProcessId()) + "-" + test->name());
        fs::remove_all(folder_);
        // Makes the parent folder as well. The destination is just named here, not created.
        fs::create_directories(source_ = folder_ / "source");
        destination_ = folder_ / "destination";
        pids_ = folder_ / "pids";
        standin_ = fs::absolute(ROBOCOPY_STANDIN_PATH);
        // A null value deletes a variable, where an empty one could still count as set.
        for (const wchar_t* name : kVariables) SetEnvironmentVariableW(name, nullptr);
    }
    void TearDown() override {
        for (const wchar_t* name : kVariables) SetEnvironmentVariableW(name, nullptr);
        std::error_code ignored;
        // The form with an error code does not throw, so a file still held open cannot turn the
        // clean-up into a failure.
        fs::remove_all(folder_, ignored);
    }

    void Files(int count) {
        for (int i = 0; i < count; ++i) {
            // The temporary stream closes at the end of the statement, so the contents are on disk
            // before a tool looks at them.
            std::ofstream(source_ / ("file" + std::to_string(i) + ".txt")) << "contents " << i;
        }
    }
    static void Set(const wchar_t* name, const std::wstring& value) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    RunningTool Start(std::vector<std::string> options = {}) {
        LaunchRequest request{
            utf::WideToUtf8(standin_.wstring()),
            {utf::WideToUtf8(source_.wstring()), utf::WideToUtf8(destination_.wstring())},
            2,
            true};
        // Options follow the two folders, in the order given.
        request.parameters.insert(request.parameters.end(), options.begin(), options.end());
        return RunningTool::Start(BuildToolCommand(request));
    }
    // The stand-in's child and the stand-in, once it has written both.
    std::vector<DWORD> Pids() const {
        std::ifstream in(pids_);
        std::vector<DWORD> pids;
        for (DWORD pid; in >> pid;) pids.push_back(pid);
        return pids;
    }
    // A file that is missing or holds just the first id gives fewer than two, so callers wait on
    // this before they index Pids.
    bool PidsWritten() const { return Pids().size() == 2; }

    // The window over a started tool, turned until it has ended or `until`
    // holds.
    struct Watched {
        // Members are destroyed from the last to the first, so the watch goes before the feed and
        // controller it was built on, and the controller before its window. Keep this order.
        Window window;
        std::unique_ptr<ToolFeed> feed;
        std::unique_ptr<CopyWindowController> controller;
        std::unique_ptr<CopyWatch> watch;
        double now = 0;
        // Time is made up: each turn counts as 0.1 seconds, however long it really took. True
        // means that the copy ended or that the condition held, so callers check afterwards which
        // it was. A condition that is always false waits for the end.
        bool TurnUntil(const std::function<bool()>& until) {
            return WaitUntil([&] { return watch->Turn(now += 0.1) || until(); });
        }
    };
    static std::unique_ptr<Watched> Watch(RunningTool& tool) {
        // Held by pointer because the controller is built on the window inside; moving the struct
        // would leave it with the old address.
        auto watched = std::make_unique<Watched>();
        watched->feed = tool.OpenFeed();
        // The window is passed twice, as the view and as the tool control.
        watched->controller = std::make_unique<CopyWindowController>(
            watched->window, watched->window, tool.Command().folders, tool.Command().options, 0);
        watched->watch = std::make_unique<CopyWatch>(*watched->controller, *watched->feed);
        return watched;
    }

    static constexpr const wchar_t* kVariables[] = {L"STANDIN_FAIL",     L"STANDIN_REFUSE",
                                                    L"STANDIN_DELAY_MS", L"STANDIN_CHILD_PID_FILE",
                                                    L"STANDIN_GATE",     L"STANDIN_LIST_DELAY_MS"};
    fs::path folder_, source_, destination_, pids_, standin_;
};

}  // namespace

TEST_F(ToolLife, RunsReachTheWindowThroughThePipeOrTheirLogWithTheirEndAndReason) {
    Files(3);
    const std::string log = utf::WideToUtf8((folder_ / "run.log").wstring());
    const struct {
        const char* name;
        const wchar_t* variable;
        const wchar_t* value;
        std::vector<std::string> options;
        std::int32_t status;
        std::vector<std::string> lines;  // in the window's output
        std::size_t failures;
        // How the outcome begins and ends: the totals and time between are
        // there only when the listing run was done before the copy.
        std::string outcome, outcomeEnd;
    } cases[] = {
        {"normal through the pipe",
         nullptr,
         nullptr,
         {"/R:0", "/W:0"},
         1,
         {"New File", "Files :"},
         0,
         "The copy has ended",
         "."},
        // The tool writes its lines to the log alone: they are followed there.
        {"normal through the log",
         nullptr,
         nullptr,
         {"/R:0", "/W:0", "/LOG:" + log},
         1,
         {"New File", "Files :"},
         0,
         "The copy has ended",
         "."},
        {"failures",
         L"STANDIN_FAIL",
         L"file1.txt",
         {"/R:0", "/W:0"},
         9,
         {"ERROR 5 (0x00000005)", "Access is denied."},
         1,
         "The copy has ended",
         ". 1 item could not be copied; see the list."},
        {"refused",
         L"STANDIN_REFUSE",
         L"1",
         {"/R:0", "/W:0"},
         16,
         {"ERROR : Invalid Parameter #3"},
         0,
         "The copy tool refused the run (exit code 16): ERROR : Invalid Parameter #3 : \"/R:0\": "
         "Simple Usage :: ROBOCOPY source destination /MIR",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before Start, which hands the environment to the tool.
        if (c.variable != nullptr) Set(c.variable, c.value);
        // Files left by the case before would count as already there, and no "New File" line would
        // come.
        fs::remove_all(destination_);
        Window window;
        RunningTool tool = Start(c.options);
        std::unique_ptr<ToolFeed> feed = tool.OpenFeed();
        CopyWindowController controller(window, window, tool.Command().folders,
                                        tool.Command().options, 0);
        CopyWatch watch(controller, *feed);
        double now = 0;
        ASSERT_TRUE(WaitUntil([&] { return watch.Turn(now += 0.1); }));
        for (const std::string& line : c.lines) {
            EXPECT_NE(window.output.find(line), std::string::npos)
                << line << " in " << window.output;
        }
        EXPECT_EQ(tool.Wait(), c.status);
        EXPECT_EQ(window.failures.size(), c.failures);
        const std::string& outcome = window.shown.outcome;
        // A find from the back limited to position 0 asks whether the text begins with this.
        EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << outcome;
        // The size is compared first: with a shorter outcome the subtraction would wrap round to a
        // huge position and compare would throw.
        EXPECT_TRUE(outcome.size() >= c.outcomeEnd.size() &&
                    outcome.compare(outcome.size() - c.outcomeEnd.size(), std::string::npos,
                                    c.outcomeEnd) == 0)
            << outcome;
        // Otherwise the failing file set for one case would still be set in the next.
        if (c.variable != nullptr) SetEnvironmentVariableW(c.variable, nullptr);
    }
}

TEST_F(ToolLife, StopEndsTheToolAndWhatItStartedAndReadsAsAStop) {
    Files(50);
    Set(L"STANDIN_DELAY_MS", L"500");
    Set(L"STANDIN_CHILD_PID_FILE", pids_.wstring());
    RunningTool tool = Start();
    ASSERT_TRUE(WaitUntil([&] { return PidsWritten(); }));
    const std::vector<DWORD> pids = Pids();
    // Both must be seen running before the stop, or their end afterwards would prove nothing.
    ASSERT_TRUE(Alive(pids[0]) && Alive(pids[1]));

    tool.Stop();
    // Status is polled rather than Wait called, so that the tool is not yet collected when its
    // child is looked at below.
    ASSERT_TRUE(WaitUntil([&] { return tool.Status().has_value(); }));
    EXPECT_TRUE(EndedByStop(*tool.Status()));
    // Its child too, while the tool is still held.
    EXPECT_TRUE(ProcessEnds(pids[0]));
    // Wait must give a stop as well, after Status has already reported the end.
    EXPECT_TRUE(EndedByStop(tool.Wait()));
}

TEST_F(ToolLife, PauseHoldsTheToolsOutputAndResumeLetsItGoOn) {
    // Far more files than the ten waited for, so the tool still has work left when it is paused
    // and again when it resumes.
    Files(400);
    Set(L"STANDIN_DELAY_MS", L"20");
    RunningTool tool = Start();
    std::unique_ptr<ToolFeed> feed = tool.OpenFeed();
    std::string output;
    const auto started = std::chrono::steady_clock::now();
    // Each Take gives what came since the one before, so the pieces are joined before counting; a
    // line may be cut between two of them.
    ASSERT_TRUE(WaitUntil([&] { return Count(output += feed->Take().output, "New File") >= 10; }));
    const auto tenFiles = std::chrono::steady_clock::now() - started;

    tool.Pause();
    EXPECT_TRUE(tool.Paused());
    feed->Take();  // written before the pause took hold
    // Absence is only shown over time: as long as the tool took for ten
    // files, three times over, and at least a second.
    std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(3 * tenFiles, 1s));
    const ToolFeed::Batch held = feed->Take();
    EXPECT_EQ(held.output, "");
    // The silence must come from the pause, not from a tool that has ended.
    EXPECT_FALSE(held.ended);

    tool.Resume();
    EXPECT_TRUE(WaitUntil([&] { return Count(feed->Take().output, "New File") > 0; }));
    tool.Stop();
    tool.Wait();
}

TEST_F(ToolLife, TheToolEndsWhenFerrydockIsKilled) {
    Files(50);
    Set(L"STANDIN_DELAY_MS", L"500");
    Set(L"STANDIN_CHILD_PID_FILE", pids_.wstring());
    const fs::path started = folder_ / "started";
    // Each path is quoted, as it may hold spaces. The string is not const because CreateProcessW
    // may write into the command line it is given.
    std::wstring line = L"\"" + fs::absolute(HOLD_TOOL_PATH).wstring() + L"\" \"" +
                        started.wstring() + L"\" \"" + standin_.wstring() + L"\" \"" +
                        source_.wstring() + L"\" \"" + destination_.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION holder{};
    // The null environment passes on this process's own, with the variables set above.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &holder));
    CloseHandle(holder.hThread);
    ASSERT_TRUE(WaitUntil([&] { return PidsWritten(); }));
    const std::vector<DWORD> pids = Pids();
    ASSERT_TRUE(Alive(pids[1]));

    // The holder gets no chance to run any code of its own, so whatever ends the tool has to work
    // without its help.
    TerminateProcess(holder.hProcess, 1);
    // TerminateProcess only asks for the end and returns; the wait makes sure of it before the
    // tool is looked at.
    WaitForSingleObject(holder.hProcess, INFINITE);
    CloseHandle(holder.hProcess);
    EXPECT_TRUE(ProcessEnds(pids[1]));
    EXPECT_TRUE(ProcessEnds(pids[0]));
}

TEST_F(ToolLife, TheListingRunShowsTheTotalsAheadWhileTheCopyIsHeld) {
    Files(5);
    // The first file is there already, the same, so that the copy, held
    // before its second, and the listing agree on four to copy whichever
    // looks first.
    fs::create_directories(destination_);
    fs::copy_file(source_ / "file0.txt", destination_ / "file0.txt");
    // Set outright, so that the two files being the same does not rest on what copy_file does with
    // times.
    fs::last_write_time(destination_ / "file0.txt", fs::last_write_time(source_ / "file0.txt"));
    const fs::path gate = folder_ / "gate";
    Set(L"STANDIN_GATE", gate.wstring());
    RunningTool tool = Start({"/R:0", "/W:0"});
    auto watched = Watch(tool);
    // The reference stays good over later draws, as Draw assigns to the same state object.
    const std::string& counts = watched->window.shown.counts;
    ASSERT_TRUE(watched->TurnUntil([&] { return counts.find("of 4 files,") != std::string::npos; }))
        << counts;
    // The total has to be the listing's final one, not a count still growing.
    EXPECT_EQ(counts.find("found so far"), std::string::npos) << counts;
    // The copy is still held at its gate, so the totals did come ahead of its end.
    EXPECT_FALSE(tool.Status().has_value());

    // Creating the gate file lets the held copy go on.
    std::ofstream(gate).put('\n');
    ASSERT_TRUE(watched->TurnUntil([] { return false; }));
    EXPECT_EQ(tool.Wait(), 1);
    // Of five files one was there already, so four are counted.
    EXPECT_EQ(counts.rfind("4 of 4 files,", 0), 0u) << counts;
}

TEST_F(ToolLife, TotalsAreNeverFewerThanTheFilesTheCopyHasDone) {
    Files(3);
    const fs::path gate = folder_ / "gate", listGate = folder_ / "list-gate";
    Set(L"STANDIN_GATE", gate.wstring());
    Set(L"STANDIN_LIST_GATE", listGate.wstring());
    RunningTool tool = Start({"/R:0", "/W:0"});
    auto watched = Watch(tool);
    // The copy has made its first file the same before the listing looks,
    // so the listing counts two.
    const fs::path first = destination_ / "file0.txt";
    // Being there is not enough: the file exists before its time is set, and a listing that looked
    // in between would count it as still to copy. The error code form is used because the tool may
    // be at work on the file.
    ASSERT_TRUE(watched->TurnUntil([&] {
        std::error_code ignored;
        return fs::exists(first) && fs::last_write_time(first, ignored) ==
                                        fs::last_write_time(source_ / "file0.txt", ignored);
    }));
    std::ofstream(listGate).put('\n');
    const std::string& counts = watched->window.shown.counts;
    // The listing's total is one short here: it saw two files to copy while the copy is to do
    // three.
    ASSERT_TRUE(watched->TurnUntil([&] { return counts.find("of 2 files,") != std::string::npos; }))
        << counts;

    std::ofstream(gate).put('\n');
    ASSERT_TRUE(watched->TurnUntil([] { return false; }));
    EXPECT_EQ(tool.Wait(), 1);
    // With the third file done, a total of two would read "3 of 2", so the total has to rise to 3.
    EXPECT_EQ(counts.rfind("3 of 3 files,", 0), 0u) << counts;
    EXPECT_EQ(watched->window.shown.outcome.rfind("The copy has ended: 3 files,", 0), 0u)
        << watched->window.shown.outcome;
}

TEST_F(ToolLife, StopEndsTheListingRunWithTheCopy) {
    Files(50);
    Set(L"STANDIN_DELAY_MS", L"500");
    Set(L"STANDIN_LIST_DELAY_MS", L"500");
    RunningTool tool = Start();
    // The copy and its listing run.
    std::vector<DWORD> running;
    // The ids are kept from the very look that found two, since a later one might find fewer.
    ASSERT_TRUE(WaitUntil([&] { return (running = RunningStandIns()).size() == 2; }));

    tool.Stop();
    EXPECT_TRUE(EndedByStop(tool.Wait()));
    // The list does not say which id is the copy and which the listing, so both are waited for.
    for (DWORD id : running) EXPECT_TRUE(ProcessEnds(id)) << id;
}

TEST_F(ToolLife, TheConsoleWordsOfARunWithALogAreShownDecoded) {
    // A log in a folder that does not exist: the tool says so on its console.
    const fs::path missing = folder_ / L"caf\u00e9" / L"run.log";
    // The é is the point of this path: the console sends it in its own encoding, and the search
    // below finds it just when it was turned into UTF-8.
    RunningTool tool = Start({"/R:0", "/W:0", "/LOG:" + utf::WideToUtf8(missing.wstring())});
    auto watched = Watch(tool);
    ASSERT_TRUE(watched->TurnUntil([] { return false; }));
    EXPECT_EQ(tool.Wait(), 16);
    // The log could not be opened, so these words can have come from the console alone, although a
    // run with a log is otherwise followed there.
    EXPECT_NE(watched->window.output.find("Opening Log File " + utf::WideToUtf8(missing.wstring())),
              std::string::npos)
        << watched->window.output;
}
