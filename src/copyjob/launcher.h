#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "copyjob/tool_feed.h"

// What the copy runner hands to the system to start the copy tool.
struct LaunchRequest {
    std::string executable;               // program name or path
    std::vector<std::string> parameters;  // in order: folders, then option tokens
    std::size_t pathCount = 0;            // the leading parameters that are folders
    // Whether a front end watches the tool: it then gets the progress
    // channel and the tool's standard output and error.
    bool watched = false;
};

// The command a request becomes, as the system will start it.
struct ToolCommand {
    std::string program;                 // the program found: a full path where the system tells
    std::string name;                    // the program as the request named it: the first argument
    std::vector<std::string> arguments;  // after the name, as the tool receives them
    std::vector<std::string> folders;    // the folders it receives: source, destination
    std::vector<std::string> options;    // the option arguments it receives
    bool watched = false;
};

// Builds the command for a request. Throws CoreError when no program is
// named or it cannot be found. Each system has its own implementation
// (launcher_posix.cpp, launcher_win32.cpp).
ToolCommand BuildToolCommand(const LaunchRequest& request);

// A copy tool that has started, and owns its process: it is collected by
// Wait(), or, should its owner go without waiting, stopped and collected
// then.
class RunningTool {
public:
    // Throws CoreError when the program cannot be started.
    static RunningTool Start(const ToolCommand& command);
    ~RunningTool();
    RunningTool(RunningTool&&) noexcept;
    RunningTool& operator=(RunningTool&&) = delete;
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    const ToolCommand& Command() const { return command_; }
    // What a watched tool sends, for its window: the progress channel, on
    // which a tool that speaks it introduces itself first, and the tool's
    // standard output and error, which never reach the program's own
    // streams. Opened once; the feed goes before the tool does. Throws
    // CoreError when it cannot be read.
    std::unique_ptr<ToolFeed> OpenFeed();

    // How it ended, once it has, as Wait() will return it; until Wait() the
    // process is left uncollected.
    std::optional<std::int32_t> Status() const;
    // Asks the tool to stop, as Ctrl+C in a console would; a paused tool is
    // resumed to hear it. On Windows a tool that has not ended a few
    // seconds later is ended, with what it started.
    void Stop();
    // Holds the tool, and whatever it has started, where it is, and lets
    // it go on. A tool that `countsPauses` (one on the progress channel) is
    // asked to hold itself, so its times can leave the pause out; any other
    // is held from outside.
    void Pause(bool countsPauses = false);
    void Resume();
    bool Paused() const { return paused_; }

    // Waits until the tool has ended and collects it: its exit code as a
    // signed 32-bit number; a child ended by a signal gives a negative
    // number. Throws CoreError when it cannot be waited for.
    std::int32_t Wait();

    struct Process;  // what the system keeps of it

private:
    RunningTool(ToolCommand command, std::unique_ptr<Process> process);

    ToolCommand command_;
    std::unique_ptr<Process> process_;
    bool paused_ = false;
};

// Whether a tool ended with `status` because Stop ended it, not of its own
// accord: on Windows the status of Ctrl+C, which a tool that does not heed
// Stop is ended with too. Never on POSIX, where a tool ends as it sees fit.
bool EndedByStop(std::int32_t status);

// Starts the program and waits until it has ended: its exit code, as
// RunningTool::Wait() gives it.
inline std::int32_t LaunchAndWait(const LaunchRequest& request) {
    return RunningTool::Start(BuildToolCommand(request)).Wait();
}
