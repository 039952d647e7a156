#pragma once

#include <memory>

#include "copyjob/tool_feed.h"

class RunningTool;

// The feed of a tool watched through a pipe on Windows: the read end of its
// standard output and error (a HANDLE, or null for none), and the tool's end
// once it has ended, with everything it wrote.
std::unique_ptr<ToolFeed> OpenPipeFeed(RunningTool& tool, void* output);
