#pragma once

#include <memory>

#include "copyjob/log_follower.h"
#include "copyjob/tool_feed.h"

class RunningTool;

// The feed of the system's copy tool on Windows: its lines read into
// records, from the log its options name (`follower`, made before the tool
// started) or else from the pipe of its standard output and error (a
// HANDLE, or null for none), the pipe's words shown too; the totals its
// listing run counts ahead; and the tool's end once it has ended, with
// everything it wrote.
struct ListingPipe {
    void* process = nullptr;  // HANDLEs; null where no listing runs
    void* output = nullptr;
};
std::unique_ptr<ToolFeed> OpenPipeFeed(RunningTool& tool, void* output,
                                       std::unique_ptr<LogFollower> follower, ListingPipe listing);
