#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ToolMonitor;

// What the copy runner hands to the system to start the copy tool.
struct LaunchRequest {
    std::string executable;               // program name or path
    std::vector<std::string> parameters;  // in order: folders, then option tokens
    std::size_t pathCount = 0;            // the leading parameters that are folders
    // Watches the tool while it runs; none means a plain wait.
    ToolMonitor* monitor = nullptr;
};

// Starts the program, waits until it has ended and returns its exit code as a
// signed 32-bit number; a child ended by a signal gives a negative number.
// Throws CoreError when the program cannot be started or waited for. Each
// system has its own implementation (launcher_posix.cpp, launcher_win32.cpp).
std::int32_t LaunchAndWait(const LaunchRequest& request);

// A copy tool that has started, as a front end watching it sees it.
struct RunningTool {
    std::string program;               // the full path that was started
    std::vector<std::string> options;  // the option arguments it received
    std::vector<std::string> folders;  // the folders it received: source, destination
    int processId = 0;
    // Read ends, non-blocking, open until the launcher has waited for the
    // tool: the progress channel (contract/progress_channel.h), on which a
    // tool that speaks it introduces itself first, and the tool's standard
    // output and error, which never reach the program's own streams.
    int progressFd = -1;
    int outputFd = -1;
};

// A front end's view of a running copy tool: where a system gives the tool
// no window of its own, the front end shows one.
class ToolMonitor {
public:
    virtual ~ToolMonitor() = default;
    // The tool has started. Returns once ToolHasEnded() says so; should it
    // return earlier, the launcher waits for the tool all the same.
    virtual void Watch(const RunningTool& tool) = 0;
    // The copy is over and the user has dismissed its result message.
    virtual void ResultDismissed() = 0;
};

// For a watching front end, on systems where the launcher offers one.
// Whether the tool has ended; it is left for the launcher to collect.
bool ToolHasEnded(const RunningTool& tool);
// How it ended, as LaunchAndWait will return it, once it has; the tool is
// still left for the launcher to collect.
std::optional<std::int32_t> ToolEndStatus(const RunningTool& tool);
// Asks the tool to stop, as Ctrl+C in a console would.
void AskToolToStop(const RunningTool& tool);
