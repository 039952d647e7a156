// The Windows launcher end to end: a stand-in copy tool writes down the
// arguments it received after the system and its C runtime split the
// composed command line, and ends with the exit code it is told.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/error.h"
#include "base/utf.h"
#include "copyjob/copyjob.h"
#include "copyjob/launcher.h"
#include "helpers/recorded_arguments.h"
#include "state/program_state.h"

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// Checks what a started program really receives and returns. The fixture gives each test its own
// folder and names a record file in it through the environment; a test launches through Launch,
// then compares the exit code and what Received reads back. Environment, PATH and working folder
// belong to the whole test process and pass to the child, so they have to be set before the
// launch. Tests that change PATH put it back themselves, while TearDown clears the two tool
// variables and leaves the folder.
std::string Utf8(const fs::path& path) {
    return utf::WideToUtf8(path.wstring());
}

void SetVariable(const wchar_t* name, const std::wstring& value) {
    SetEnvironmentVariableW(name, value.c_str());
}
// A null value removes the variable, whereas an empty string would leave it defined.
void ClearVariable(const wchar_t* name) {
    SetEnvironmentVariableW(name, nullptr);
}

class LaunchAndWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name together keep test programs that run side by side out of each
        // other's folders.
        folder_ =
            fs::temp_directory_path() /
            ("ferrydock-launch-" + std::to_string(GetCurrentProcessId()) + "-" + test->name());
        // A folder left by an earlier process with the same id could hold a record, and several
        // tests rely on there being none at the start.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        record_ = folder_ / "arguments";
        SetVariable(L"FAKE_COPYTOOL_RECORD", record_.wstring());
        // A code inherited from the outer environment would break the tests that expect 0.
        ClearVariable(L"FAKE_COPYTOOL_EXIT");
        // Under Wine the build path is a Unix path; made absolute it gets a
        // drive letter that the process-creation call understands.
        tool_ = fs::absolute(FAKE_COPYTOOL_PATH);
    }
    void TearDown() override {
        ClearVariable(L"FAKE_COPYTOOL_RECORD");
        ClearVariable(L"FAKE_COPYTOOL_EXIT");
        std::error_code ignored;
        // Windows does not remove a folder that is a process's working folder, so tests that moved
        // into folder_ are taken out of it first.
        fs::current_path(fs::temp_directory_path(), ignored);
        fs::remove_all(folder_, ignored);
    }

    // The arguments the stand-in received after its own name.
    Strings Received() const { return ReadRecordedArguments(record_); }

    // The 2 is the path count: the first two parameters are source and destination, and whatever
    // follows is passed as options.
    std::int32_t Launch(const std::string& executable, const Strings& parameters) {
        return LaunchAndWait(LaunchRequest{executable, parameters, 2});
    }

    // All three are absolute, so they keep their meaning when a test changes the working folder.
    fs::path folder_, record_, tool_;
};

}  // namespace

TEST_F(LaunchAndWaitTest, ArgumentsArriveAsTheCommandLineCarriesThem) {
    const struct {
        const char* name;
        // Sent and received differ where quotes or blanks regroup the items. In the quoted phrase
        // case seven items go out, but three of them join into "System Volume Information", so
        // five arrive.
        Strings sent;
        Strings received;
    } cases[] = {
        {"plain and wrapped folders",
         {R"(C:\Data)", R"(D:\Backup Copy)", "/E"},
         {R"(C:\Data)", R"(D:\Backup Copy)", "/E"}},
        // Unmended, the closing quote would be escaped and swallow the rest.
        {"wrapped folder ending in backslashes",
         {R"(D:\Backup Copy\)", R"(E:\Two  Blanks\\)", "/E"},
         {R"(D:\Backup Copy\)", R"(E:\Two  Blanks\\)", "/E"}},
        {"backslashes inside an unwrapped item stay",
         {R"(C:\a\\b\)", R"(\\server\share)"},
         {R"(C:\a\\b\)", R"(\\server\share)"}},
        {"tokens of a quoted phrase come back together",
         {"a", "b", "/XD", "\"System", "Volume", "Information\"", "\"$RECYCLE.BIN\""},
         {"a", "b", "/XD", "System Volume Information", "$RECYCLE.BIN"}},
        {"non-ASCII folders",
         {"C:\\F\xC3\xA4hre \xC3\x9C", "D:\\\xE7\x9B\xAE\xE7\x9A\x84"},
         {"C:\\F\xC3\xA4hre \xC3\x9C", "D:\\\xE7\x9B\xAE\xE7\x9A\x84"}},
        // The line only has the separating space for an empty item.
        {"an empty source leaves no argument", {"", "b", "/E"}, {"b", "/E"}},
        {"a tab does not wrap, so it separates", {"a\tb", "c"}, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        // Without this, a launch that wrote nothing could pass on the record of the case before.
        fs::remove(record_);
        EXPECT_EQ(Launch(Utf8(tool_), c.sent), 0) << c.name;
        EXPECT_EQ(Received(), c.received) << c.name;
    }
}

// Windows keeps exit codes as unsigned 32-bit numbers, and those with the top bit set come back
// negative: 3221225477 - 4294967296 = -1073741819. A tool that itself ends with -1 gives the same
// number RunRobocopy uses for a tool that could not start.
TEST_F(LaunchAndWaitTest, ExitCodeComesBackSigned) {
    const struct {
        const wchar_t* told;
        std::int32_t expected;
    } cases[] = {
        {L"0", 0},
        {L"1", 1},
        {L"3", 3},
        {L"16", 16},
        {L"255", 255},
        {L"2147483647", 2147483647},
        {L"-1073741819", -1073741819},  // 0xC0000005, an access violation status
        {L"-1", -1},
    };
    for (const auto& c : cases) {
        SetVariable(L"FAKE_COPYTOOL_EXIT", c.told);
        EXPECT_EQ(Launch(Utf8(tool_), {"a", "b"}), c.expected) << utf::WideToUtf8(c.told);
    }
}

TEST_F(LaunchAndWaitTest, ProgramsThatCannotStartAreAnErrorAndTheCopyGivesMinusOne) {
    // An empty name, a bare name found nowhere, a missing file in a folder that exists, and a
    // folder in place of a program.
    for (const std::string& executable : {std::string(), std::string("no-such-copy-tool-here"),
                                          Utf8(folder_ / "missing.exe"), Utf8(folder_)}) {
        EXPECT_THROW(Launch(executable, {"a", "b"}), CoreError) << '"' << executable << '"';
        if (!executable.empty()) {
            // The reason, for the copy window to show: a bare name the search
            // did not find, or the system's words for what it could not start.
            try {
                // EXPECT_THROW drops the exception, so a second launch is needed to get at its
                // text.
                Launch(executable, {"a", "b"});
            } catch (const CoreError& error) {
                // A backslash tells a path from a bare name. Only a path gets as far as the
                // system's own error number and words.
                const std::regex reason(executable.find('\\') == std::string::npos
                                            ? ".* was not found"
                                            : ".* could not be started \\(error [0-9]+\\): .+");
                // The match covers the whole message and a dot does not match a line break, so the
                // system's words have to come without a trailing one.
                EXPECT_TRUE(std::regex_match(error.what(), reason)) << error.what();
            }
        }
        ProgramState state;
        state.Executable = executable;
        EXPECT_EQ(RunRobocopy(state, "a", "b"), -1) << '"' << executable << '"';
    }
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(LaunchAndWaitTest, ProgramPathWithBlanksAndNonAsciiIsFound) {
    const fs::path folder = folder_ / fs::path(L"Ferry F\u00e4hre");
    fs::create_directories(folder);
    const fs::path tool = folder / "copy tool.exe";
    fs::copy_file(tool_, tool);
    // 7 differs from the 0 the tool gives when told nothing, so the result must come from this
    // setting.
    SetVariable(L"FAKE_COPYTOOL_EXIT", L"7");
    EXPECT_EQ(Launch(Utf8(tool), {"a", "b"}), 7);
    EXPECT_EQ(Received(), (Strings{"a", "b"}));
}

TEST_F(LaunchAndWaitTest, BareNameIsSearchedOnPathWithExeAppended) {
    fs::copy_file(tool_, folder_ / "pathtool.exe");
    // With no buffer the call returns the length including the closing null, or 0 when the
    // variable is not set.
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring oldPath(size, L'\0');
    GetEnvironmentVariableW(L"PATH", oldPath.data(), size);
    // Drops the closing null the call wrote: for "C:\a" the size is 5 and 4 characters stay. The
    // test for 0 keeps the subtraction from wrapping round.
    oldPath.resize(size ? size - 1 : 0);
    SetVariable(L"PATH", folder_.wstring() + L";" + oldPath);
    // The result is held back so that PATH is restored before anything is checked.
    const std::int32_t result = Launch("pathtool", {"c", "d"});
    SetVariable(L"PATH", oldPath);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Received(), (Strings{"c", "d"}));
}

TEST_F(LaunchAndWaitTest, TheDefaultToolIsTheSystemsNotOnePlantedInTheWorkingFolder) {
    // Wine's own ROBOCOPY.EXE is a stub that always ends with 16.
    fs::copy_file(tool_, folder_ / "robocopy.exe");
    fs::current_path(folder_);
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // BuildToolCommand settles which program would run without starting it.
    const std::string program =
        BuildToolCommand(LaunchRequest{"ROBOCOPY.EXE", {"a", "b"}, 2}).program;
    // The comparison ignores case, since the system folder may be spelled either way. CSTR_EQUAL
    // is not zero, so it has to be named here.
    EXPECT_EQ(
        CompareStringOrdinal(utf::Utf8ToWide(program).c_str(), -1,
                             (std::wstring(system, length) + L"\\ROBOCOPY.EXE").c_str(), -1, TRUE),
        CSTR_EQUAL)
        << program;
    // 16 is the system tool's code for a serious error, here a source folder "a" that does not
    // exist. The planted copy would end with 0.
    EXPECT_EQ(Launch("ROBOCOPY.EXE", {"a", "b"}), 16);
    EXPECT_FALSE(fs::exists(record_)) << "the planted tool ran";
}

TEST_F(LaunchAndWaitTest, PathEntriesThatAreNotAbsoluteAreNotSearched) {
    // Each would be taken from the working folder, which holds a tool too.
    fs::create_directories(folder_ / "sub");
    fs::create_directories(folder_ / "trusted");
    for (const fs::path& folder : {folder_, folder_ / "sub", folder_ / "trusted"}) {
        fs::copy_file(tool_, folder / "pathtool.exe");
    }
    fs::current_path(folder_);
    const std::wstring trusted = (folder_ / "trusted").wstring();
    // Empty and relative entries are passed over, and the search goes on to the absolute one
    // behind them. Quotes around an entry are not part of the folder's name.
    const struct {
        std::wstring path;
        bool found;
    } cases[] = {
        {L"", false},
        {L".", false},
        {L"sub", false},
        {L".\\sub;;", false},
        {L";sub;" + trusted, true},
        {L"\"" + trusted + L"\"", true},
    };
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring oldPath(size, L'\0');
    GetEnvironmentVariableW(L"PATH", oldPath.data(), size);
    oldPath.resize(size ? size - 1 : 0);
    for (const auto& c : cases) {
        SetVariable(L"PATH", c.path);
        const std::string name = utf::WideToUtf8(c.path);
        if (c.found) {
            // Only the command is built here, so no tool runs and the check for a missing record
            // at the end holds for these cases too.
            EXPECT_EQ(fs::path(utf::Utf8ToWide(
                          BuildToolCommand(LaunchRequest{"pathtool", {"a", "b"}, 2}).program)),
                      folder_ / "trusted" / "pathtool.exe")
                << name;
        } else {
            EXPECT_THROW(Launch("pathtool", {"a", "b"}), CoreError) << name;
        }
    }
    SetVariable(L"PATH", oldPath);
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(LaunchAndWaitTest, ChildWorksInOurFolderWithOurEnvironment) {
    // The default log file "robocopy.log" is a relative name: it must land in
    // the program's working directory.
    fs::current_path(folder_);
    // A relative name lands wherever the child works, so finding the file in folder_ shows both
    // that the variable was inherited and that the working folder is ours.
    SetVariable(L"FAKE_COPYTOOL_RECORD", L"relative-record");
    EXPECT_EQ(Launch(Utf8(tool_), {"x", "y"}), 0);
    EXPECT_TRUE(fs::exists(folder_ / "relative-record"));
}

TEST_F(LaunchAndWaitTest, DefaultOptionsArriveAsElevenArguments) {
    ProgramState state;
    state.Executable = Utf8(tool_);
    state.CopyOptions = kDefaultCopyOptions;
    state.LogOptions = kDefaultLogOptions;
    state.CreateLogfile = tsTrue;
    EXPECT_EQ(RunRobocopy(state, R"(C:\Data)", R"(D:\Backup Copy\)"), 0);
    // The log options follow the copy options, and the folder ending in a backslash arrives
    // unchanged although its blank needs quotes.
    EXPECT_EQ(Received(), (Strings{R"(C:\Data)", R"(D:\Backup Copy\)", "/COPY:DAT", "/E", "/R:0",
                                   "/XA:SHO", "/XD", "System Volume Information", "$RECYCLE.BIN",
                                   "/LOG:robocopy.log", "/NP"}));
}
