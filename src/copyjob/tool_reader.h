#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contract/progress_channel.h"
#include "copyjob/tool_feed.h"

class RunningTool;

// Reads a watched copy tool's progress channel and its standard output and
// error on a thread of its own, so the tool never waits on a window that is
// busy drawing: whatever arrives is parsed at once and kept until the window
// takes it, in one piece, on its next turn.
class ToolReader {
public:
    // Either descriptor may be -1. Both must be non-blocking and stay open
    // until Finish() has returned.
    ToolReader(int progressFd, int outputFd);
    ~ToolReader();
    ToolReader(const ToolReader&) = delete;
    ToolReader& operator=(const ToolReader&) = delete;

    struct Batch {
        std::vector<ProgressRecord> records;
        std::string output;  // the tool's own bytes, as it wrote them
    };
    // What has arrived since the last call.
    Batch Take();
    // Waits until something has arrived or both pipes have closed, at most
    // `limit`; whether something has arrived.
    bool WaitForAny(std::chrono::milliseconds limit);

    // Reads what is still waiting without waiting for more and ends the
    // thread; for when the tool has ended (a child of the tool may hold the
    // pipes open for ever).
    void Finish();

private:
    void Run();
    void ReadUntilDone();

    int progressFd_;
    int outputFd_;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable arrived_;
    bool done_ = false;  // the thread has read its last
    Batch pending_;
    ProgressParser parser_;
    std::thread thread_;
};

// The feed of a tool watched through pipes: what the reader has taken, and
// the tool's end once it has ended and the pipes are drained. The
// descriptors as ToolReader takes them.
std::unique_ptr<ToolFeed> OpenPipeFeed(RunningTool& tool, int progressFd, int outputFd);
