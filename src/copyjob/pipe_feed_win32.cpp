#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "copyjob/launcher.h"
#include "copyjob/pipe_feed_win32.h"
#include "copyjob/robocopy_feed.h"

namespace {

// Reads only what is waiting, so the window's thread never blocks on the
// tool; the pipe holds what the tool writes between two turns.
class PipeFeed : public ToolFeed {
public:
    PipeFeed(RunningTool& tool, HANDLE output, std::unique_ptr<LogFollower> follower)
        : tool_(tool),
          output_(output),
          follower_(std::move(follower)),
          reader_(tool.Command().options) {}

    Batch Take() override {
        if (ended_) return {};
        // The end first: what the tool wrote before it is in the pipe and
        // the log by then, even where a child of the tool holds the pipe open.
        Batch batch;
        batch.ended = tool_.Status();
        if (follower_) {
            // Into the log go the lines; a refusal, before any log, comes
            // through the pipe.
            Add(batch, reader_.Feed(follower_->ReadAdded()));
            batch.output += ReadWaiting();
        } else {
            Add(batch, reader_.Feed(ReadWaiting()));
        }
        if (batch.ended) {
            Add(batch, reader_.Finish());
            // The tool's lines carry no exit code: its end is the process's.
            // One ended by Stop, or by a crash, did not end as it meant to.
            if (read_ && *batch.ended >= 0 && !EndedByStop(*batch.ended)) {
                batch.records.push_back(
                    {ProgressRecord::Kind::End, *batch.ended, 0, std::string(), std::string()});
            }
        }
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
    void Add(Batch& batch, RobocopyFeed::Batch read) {
        read_ = read_ || !read.records.empty();
        batch.records.insert(batch.records.end(), read.records.begin(), read.records.end());
        batch.output += read.output;
    }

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
    std::unique_ptr<LogFollower> follower_;
    RobocopyFeed reader_;
    bool read_ = false;  // the tool's lines were read as the system's tool's
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<ToolFeed> OpenPipeFeed(RunningTool& tool, void* output,
                                       std::unique_ptr<LogFollower> follower) {
    return std::make_unique<PipeFeed>(tool, static_cast<HANDLE>(output), std::move(follower));
}
