#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/progress_channel.h"

// What a watched copy tool sends its window, however the system carries it
// (pipes, a log file that grows): progress records, the tool's own output,
// and at last its end. Reading happens elsewhere, so taking never blocks.
class ToolFeed {
public:
    struct Batch {
        std::vector<ProgressRecord> records;
        std::string output;  // the tool's own bytes, as it wrote them
        // Set once the tool has ended: its status, as RunningTool::Wait
        // gives it. Everything it sent is then in this batch or an earlier
        // one, and later batches are empty.
        std::optional<std::int32_t> ended;
    };

    virtual ~ToolFeed() = default;
    // What has arrived since the last call.
    virtual Batch Take() = 0;
    // Waits until something has arrived or the tool has ended, at most
    // `limit`; whether something has.
    virtual bool WaitForAny(std::chrono::milliseconds limit) = 0;
};
