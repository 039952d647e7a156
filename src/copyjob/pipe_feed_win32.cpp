#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "copyjob/launcher.h"
#include "copyjob/pipe_feed_win32.h"

namespace {

// Reads only what is waiting, so the window's thread never blocks on the
// tool; the pipe holds what the tool writes between two turns.
class PipeFeed : public ToolFeed {
public:
    PipeFeed(RunningTool& tool, HANDLE output) : tool_(tool), output_(output) {}

    Batch Take() override {
        if (ended_) return {};
        // The end first: what the tool wrote before it is in the pipe by
        // then, even where a child of the tool holds the pipe open.
        Batch batch;
        batch.ended = tool_.Status();
        batch.output = ReadWaiting();
        ended_ = batch.ended.has_value();
        return batch;
    }

    bool WaitForAny(std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Waiting() == 0 && !tool_.Status() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Waiting() > 0;
    }

private:
    DWORD Waiting() const {
        DWORD available = 0;
        if (!output_ || !PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) return 0;
        return available;
    }

    std::string ReadWaiting() {
        std::string bytes;
        char buffer[65536];
        for (DWORD available = Waiting(); available > 0; available = Waiting()) {
            DWORD got = 0;
            if (!ReadFile(output_, buffer, std::min<DWORD>(available, sizeof buffer), &got,
                          nullptr) ||
                got == 0) {
                break;
            }
            bytes.append(buffer, got);
        }
        return bytes;
    }

    RunningTool& tool_;
    HANDLE output_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<ToolFeed> OpenPipeFeed(RunningTool& tool, void* output) {
    return std::make_unique<PipeFeed>(tool, static_cast<HANDLE>(output));
}
