#pragma once

#include <string>

class RunningTool;

// How a watched run ended, as its watcher saw it.
struct WatchedEnd {
    // The user stopped the copy and the tool ended as asked: not a failure
    // of the copy.
    bool stoppedByUser = false;
    // What was copied before the stop, in a sentence.
    std::string copiedBeforeStop;
};

// A front end's view of a running copy tool: where a system gives the tool
// no window of its own, the front end shows one. The copy runner calls it;
// it calls nothing back but the tool it is handed.
class ToolMonitor {
public:
    virtual ~ToolMonitor() = default;
    // The tool has started. Returns once it has ended (RunningTool::Status),
    // leaving it for the runner to collect.
    virtual WatchedEnd Watch(RunningTool& tool) = 0;
    // The tool could not be started, for `reason`.
    virtual void CouldNotStart(const std::string& reason) = 0;
    // The copy is over and the user has dismissed its result message.
    virtual void ResultDismissed() = 0;
};
