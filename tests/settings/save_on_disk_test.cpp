// How a save meets the file system: who may write the settings file, links,
// and the temporary files of saves that were killed. Where the user who saves
// matters, the save runs in a child process as the unprivileged user nobody.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/temp_folder.h"
#include "settings/settings.h"
#include "state/program_state.h"
#include "state/switches.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kIni = kSettingsFileName;

std::string FreshFile(const std::string& source, const std::string& destination) {
    return "[Robocopy]\r\nExecutable=" + std::string(kDefaultExecutable) +
           "\r\nCopyOptions=" + kDefaultCopyOptions + "\r\nLogOptions=" + kDefaultLogOptions +
           "\r\nSource=" + source + "\r\nDestination=" + destination + "\r\nCreateLogfile=TRUE\r\n";
}

void LoadAndSave(const std::string& source, const std::string& destination,
                 const Strings& arguments = {}) {
    ProgramState state;
    SettingsFile settings;
    ParseCommandLine(state, arguments);
    state.IniFileName = kSettingsFileName;
    LoadSettings(state, settings);
    state.Source = source;
    state.Destination = destination;
    SaveSettings(state, settings);
}

std::string TempName(unsigned long pid, int attempt) {
    return kIni + ".tmp~" + std::to_string(pid) + "~" + std::to_string(attempt);
}

// A process that runs until Stop(), and the number of one that has ended.
#ifdef _WIN32
class RunningProcess {
public:
    RunningProcess() {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
        // Suspended, it never runs a line, yet it is alive until terminated.
        if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                            nullptr, nullptr, &startup, &info_)) {
            throw std::runtime_error("cannot start a process");
        }
    }
    ~RunningProcess() { Stop(); }
    unsigned long Pid() const { return info_.dwProcessId; }
    void Stop() {
        if (!info_.hProcess) return;
        TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, INFINITE);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
        info_ = {};
    }

private:
    PROCESS_INFORMATION info_{};
};
#else
class RunningProcess {
public:
    RunningProcess() : pid_(::fork()) {
        if (pid_ < 0) throw std::runtime_error("cannot start a process");
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~RunningProcess() { Stop(); }
    unsigned long Pid() const { return static_cast<unsigned long>(pid_); }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_;
};
#endif

unsigned long EndedProcessPid() {
    RunningProcess process;
    const unsigned long pid = process.Pid();
    process.Stop();
    return pid;
}

}  // namespace

TEST(SaveOnDisk, TemporaryFilesOfEndedRunsAreRemovedAndNothingElse) {
    TempFolder folder;
    folder.Write(kIni, "[Robocopy]\r\n");
    RunningProcess running;
    const unsigned long ended = EndedProcessPid();
    const Strings removed = {TempName(ended, 0), TempName(ended, 17)};
    Strings kept = {
        TempName(running.Pid(), 0),  // a save going on in another run
        kIni + ".tmp~" + std::to_string(ended) + "~0x",
        kIni + ".tmp~" + std::to_string(ended),
        kIni + ".tmp~~0",
        kIni + ".bak",
        "Other.ini.tmp~" + std::to_string(ended) + "~0",
    };
    for (const std::string& name : removed) folder.Write(name, "half a save");
    for (const std::string& name : kept) folder.Write(name, "not ours to remove");
    kept.push_back(TempName(ended, 1));
    folder.MakeFolder(kept.back());
#ifndef _WIN32
    kept.push_back(TempName(ended, 2));
    fs::create_symlink("elsewhere", folder.Path(kept.back()));
    if (::geteuid() == 0) {
        // Not made by us: our temporary files are ours or the settings file
        // owner's.
        kept.push_back(TempName(ended, 3));
        folder.Write(kept.back(), "someone else's");
        ASSERT_EQ(::chown(folder.Path(kept.back()).c_str(), 65534, 65534), 0);
    }
#endif

    // A run that does not use the settings file leaves the folder alone.
    LoadAndSave("/a", "/b", {"-ini"});
    for (const std::string& name : removed) EXPECT_TRUE(folder.Exists(name)) << name;

    LoadAndSave("/a", "/b");
    for (const std::string& name : removed) EXPECT_FALSE(folder.Exists(name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder.Path(name)))) << name;
    EXPECT_EQ(folder.Read(kIni), FreshFile("/a", "/b"));
}

#ifndef _WIN32

#include "helpers/as_nobody.h"

namespace {

struct ChildRun {
    int exitCode = -1;
    std::string output;
};

// Runs the stand-in for the program in `folder` and waits for it: `command`
// is the program with whatever starts it in front, the build's own when empty.
ChildRun RunInFolder(const std::string& folder, const Strings& command, const Strings& arguments) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        Strings all = command.empty() ? Strings{SAVE_ON_EXIT_PATH} : command;
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ChildRun run;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

// The file a save of these folders gives when the file held only them.
std::string Saved(const std::string& source, const std::string& destination) {
    return "[Robocopy]\r\nSource=" + source + "\r\nDestination=" + destination +
           "\r\nExecutable=" + kDefaultExecutable + "\r\nCopyOptions=" + kDefaultCopyOptions +
           "\r\nLogOptions=" + kDefaultLogOptions + "\r\nCreateLogfile=TRUE\r\n";
}

constexpr uid_t kNobody = 65534;

struct stat StatOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

std::string Rest(std::ifstream& in) {
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(SaveOnDisk, WhetherTheFileIsSavedIsForTheUserWhoSavesToSay) {
    if (!ProgramForNobody::Possible()) {
        GTEST_SKIP() << "needs root and setpriv to save as the unprivileged user nobody";
    }
    const ProgramForNobody saver(SAVE_ON_EXIT_PATH);
    Strings asNobody = ProgramForNobody::Prefix();
    asNobody.push_back(saver.Path());
    // Without folders the program only says how it is used.
    ASSERT_EQ(RunInFolder("/", asNobody, {}).exitCode, 2) << "nobody cannot start the program";
    // Long enough that a save in place must cut off the old tail.
    const std::string before =
        "[Robocopy]\r\nSource=" + std::string(3000, 'x') + "\r\nDestination=old\r\n";
    enum class After { Unchanged, WrittenInPlace, Replaced, NoFile };
    const struct {
        const char* name;
        unsigned folderMode;
        bool exists;
        uid_t owner;
        unsigned fileMode;
        After after;
    } cases[] = {
        {"someone else's file in a folder open to all", 0777, true, 0, 0644, After::Unchanged},
        {"a file open to all in a closed folder", 0755, true, 0, 0666, After::WrittenInPlace},
        {"someone else's file open to all, folder open", 0777, true, 0, 0666,
         After::WrittenInPlace},
        {"our own file in a folder open to all", 0777, true, kNobody, 0640, After::Replaced},
        {"our own file in a sticky folder", 01777, true, kNobody, 0600, After::Replaced},
        {"our own read-only file", 0777, true, kNobody, 0444, After::Unchanged},
        {"no file in a closed folder", 0755, false, 0, 0, After::NoFile},
        {"no file in a folder open to all", 0777, false, 0, 0, After::Replaced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string ini = folder.Path(kIni);
        if (c.exists) {
            folder.Write(kIni, before);
            ASSERT_EQ(::chown(ini.c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(::chmod(ini.c_str(), c.fileMode), 0);
        }
        ASSERT_EQ(::chmod(folder.Root().c_str(), c.folderMode), 0);
        const struct stat old = StatOf(ini);
        // Held open, the old file shows whether the save wrote into it or
        // put a new file in its place.
        std::ifstream oldFile(ini, std::ios::binary);

        const ChildRun run =
            RunInFolder(folder.Root().string(), asNobody, {"/new/src", "/new/dst"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "");

        if (c.after == After::NoFile) {
            EXPECT_EQ(folder.Names(), Strings{});
            continue;
        }
        EXPECT_EQ(folder.Names(), Strings{kIni});
        const struct stat now = StatOf(ini);
        switch (c.after) {
            case After::Unchanged:
                EXPECT_EQ(folder.Read(kIni), before);
                break;
            case After::WrittenInPlace:
                EXPECT_EQ(folder.Read(kIni), Saved("/new/src", "/new/dst"));
                EXPECT_EQ(Rest(oldFile), Saved("/new/src", "/new/dst"));
                break;
            case After::Replaced:
                EXPECT_EQ(folder.Read(kIni), c.exists ? Saved("/new/src", "/new/dst")
                                                      : FreshFile("/new/src", "/new/dst"));
                EXPECT_EQ(now.st_uid, kNobody);
                if (c.exists) {
                    EXPECT_EQ(Rest(oldFile), before);
                }
                break;
            case After::NoFile:
                break;
        }
        if (c.exists) {
            EXPECT_EQ(now.st_uid, old.st_uid);
            EXPECT_EQ(now.st_gid, old.st_gid);
            EXPECT_EQ(now.st_mode, old.st_mode);
        }
    }
}

TEST(SaveOnDisk, ASaveKilledPartWayLeavesAWholeFileAndTheNextSaveClearsUp) {
    TempFolder folder;
    // About 5 MB, so that a save takes long enough to be caught in the act.
    std::string big = "[Robocopy]\r\nSource=old\r\nDestination=old\r\n[Big]\r\n";
    for (int i = 0; i < 75000; ++i)
        big += "k" + std::to_string(i) + "=" + std::string(60, 'v') + "\r\n";
    const std::string lastLine = "k74999=" + std::string(60, 'v') + "\r\n";
    folder.Write(kIni, big);

    std::string leftover;
    for (int attempt = 0; attempt < 20 && leftover.empty(); ++attempt) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execl(SAVE_ON_EXIT_PATH, SAVE_ON_EXIT_PATH, "/src", "/dst", "--again", nullptr);
            ::_exit(127);
        }
        // Killed the moment its temporary file shows, whatever the load.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (folder.Names().size() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving program ended on its own";

        // Whenever it was killed, the file holds one whole text.
        const std::string now = folder.Read(kIni);
        ASSERT_EQ(now.rfind("[Robocopy]\r\n", 0), 0u);
        ASSERT_TRUE(now.ends_with(lastLine));
        ASSERT_GE(now.size(), big.size());
        for (const std::string& name : folder.Names()) {
            if (name != kIni) leftover = name;
        }
    }
    ASSERT_FALSE(leftover.empty()) << "no save was caught part-way in 20 tries";
    EXPECT_EQ(leftover.rfind(kIni + ".tmp~", 0), 0u) << leftover;

    const ChildRun run = RunInFolder(folder.Root().string(), {}, {"/last/src", "/last/dst"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(folder.Names(), Strings{kIni});
    const std::string after = folder.Read(kIni);
    EXPECT_EQ(after.rfind("[Robocopy]\r\nSource=/last/src\r\nDestination=/last/dst\r\n", 0), 0u);
}

TEST(SaveOnDisk, ASymbolicLinkIsWrittenThroughEvenWhenItsTargetIsMissing) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        std::string written;  // the file that gets the text; empty: none
        bool targetExists;
    } cases[] = {
        {"dangling, relative", {{kIni, "conf/settings.ini"}}, "conf/settings.ini", false},
        {"dangling, through a second link",
         {{kIni, "second.ini"}, {"second.ini", "conf/settings.ini"}},
         "conf/settings.ini",
         false},
        {"resolving", {{kIni, "conf/settings.ini"}}, "conf/settings.ini", true},
        {"into a missing folder", {{kIni, "nowhere/settings.ini"}}, "", false},
        {"a loop", {{kIni, "second.ini"}, {"second.ini", kIni}}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.MakeFolder("conf");
        if (c.targetExists) folder.Write("conf/settings.ini", "[Robocopy]\r\n");
        for (const auto& [name, target] : c.links) fs::create_symlink(target, folder.Path(name));

        LoadAndSave("/s", "/d");

        for (const auto& [name, target] : c.links) {
            ASSERT_TRUE(fs::is_symlink(fs::symlink_status(folder.Path(name)))) << name;
            EXPECT_EQ(fs::read_symlink(folder.Path(name)).string(), target);
        }
        if (c.written.empty()) {
            EXPECT_FALSE(fs::exists(folder.Path("nowhere")));
            EXPECT_TRUE(fs::is_empty(folder.Path("conf")));
        } else {
            EXPECT_EQ(folder.Read(c.written), FreshFile("/s", "/d"));
        }
    }
}

// Runs `command` as nobody in `folder`: what another user of the machine does.
int AsNobody(const std::string& folder, const std::string& command) {
    Strings asNobody = ProgramForNobody::Prefix();
    asNobody.insert(asNobody.end(), {"/bin/sh", "-c", command});
    return RunInFolder(folder, asNobody, {}).exitCode;
}

// A link is followed only where the saving user or root made it: another
// user's link, in any folder that user may write (sticky or not, theirs or
// not), could point the load and the save at any file the saver may read or
// write. Such a file is neither read nor saved, and the user is told.
TEST(SaveOnDisk, ALinkAnotherUserPlantedIsNotFollowed) {
    if (!ProgramForNobody::Possible()) {
        GTEST_SKIP() << "needs root and setpriv to plant a link as the unprivileged user nobody";
    }
    const struct {
        const char* name;
        unsigned folderMode;
        uid_t folderOwner;
        bool byNobody;  // else root, the saver, made the link
    } cases[] = {
        {"another user's link in a sticky folder", 01777, 0, true},
        {"another user's link in a folder open to all", 0777, 0, true},
        {"the folder owner's link in a sticky folder", 01777, kNobody, true},
        {"the saver's own link", 01777, kNobody, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.MakeFolder("shared");
        const std::string target = folder.Path("target.ini");
        folder.Write("target.ini", "[Robocopy]\r\n");
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        const std::string shared = folder.Path("shared");
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        const std::string link = shared + "/" + kIni;
        if (c.byNobody) {
            ASSERT_EQ(AsNobody(shared, "ln -s " + target + " " + kIni), 0);
        } else {
            fs::create_symlink(target, link);
        }

        const ChildRun run = RunInFolder(shared, {}, {"/s", "/d"});
        EXPECT_EQ(run.exitCode, 0);

        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        if (c.byNobody) {
            EXPECT_EQ(folder.Read("target.ini"), "[Robocopy]\r\n");
            EXPECT_NE(run.output.find("another user's link"), std::string::npos) << run.output;
        } else {
            EXPECT_EQ(folder.Read("target.ini"), FreshFile("/s", "/d"));
            EXPECT_EQ(run.output, "");
        }
    }
}

// A second name (hard link) another user gave a file the saver may write is
// never written through: the settings get a file of their own.
TEST(SaveOnDisk, ASecondNameAnotherUserMadeKeepsItsText) {
    if (!ProgramForNobody::Possible()) {
        GTEST_SKIP() << "needs root and setpriv to make a link as the unprivileged user nobody";
    }
    TempFolder folder;
    const std::string other = folder.Path("other.conf");
    // Root's file that everyone may write, so the kernel's protected_hardlinks
    // lets nobody give it another name.
    folder.Write("other.conf", "[Robocopy]\r\n");
    ASSERT_EQ(::chmod(other.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.Root().c_str(), 0777), 0);
    ASSERT_EQ(AsNobody(folder.Root().string(), "ln other.conf " + kIni), 0);
    ASSERT_EQ(StatOf(other).st_nlink, 2u);

    const ChildRun run = RunInFolder(folder.Root().string(), {}, {"/s", "/d"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");

    EXPECT_EQ(folder.Read("other.conf"), "[Robocopy]\r\n");
    EXPECT_EQ(folder.Read(kIni), FreshFile("/s", "/d"));
    EXPECT_EQ(StatOf(other).st_nlink, 1u);
}

#endif
