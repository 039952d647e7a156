#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "copyjob/launcher.h"
#include "copyjob/pipe_feed_win32.h"
#include "copyjob/robocopy_feed.h"

namespace {

// Reads only what is waiting, so the window's thread never blocks on the
// tool; the pipe holds what the tool writes between two turns.
class PipeFeed : public ToolFeed {
public:
    PipeFeed(RunningTool& tool, HANDLE output, std::unique_ptr<LogFollower> follower,
             ListingPipe listing)
        : tool_(tool),
          output_(output),
          follower_(std::move(follower)),
          reader_(tool.Command().options),
          console_(ConsoleTextDecoder(tool.Command().options)),
          listingProcess_(static_cast<HANDLE>(listing.process)),
          listingOutput_(static_cast<HANDLE>(listing.output)),
          listing_(tool.Command().options, true) {}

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
            batch.output += console_.Feed(ReadWaiting(output_));
        } else {
            Add(batch, reader_.Feed(ReadWaiting(output_)));
        }
        if (!batch.ended) TakeListing(batch);
        if (batch.ended) {
            if (follower_) batch.output += console_.Finish();
            Add(batch, reader_.Finish());
        }
        RaiseTotals(batch);
        if (batch.ended) {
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
        while (Waiting(output_) == 0 && !tool_.Status() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Waiting(output_) > 0;
    }

private:
    void Add(Batch& batch, RobocopyFeed::Batch read) {
        read_ = read_ || !read.records.empty();
        for (const ProgressRecord& record : read.records) {
            if (record.kind != ProgressRecord::Kind::Done) continue;
            copied_.first = std::max(copied_.first, record.first);
            copied_.second = std::max(copied_.second, record.second);
        }
        batch.records.insert(batch.records.end(), read.records.begin(), read.records.end());
        batch.output += read.output;
    }

    // The totals the listing run has counted so far, and once it has ended
    // of its own accord with every file listed, the final ones. Its words
    // are not the copy's and are not shown.
    void TakeListing(Batch& batch) {
        if (!listingOutput_) return;
        const bool over = WaitForSingleObject(listingProcess_, 0) == WAIT_OBJECT_0;
        RobocopyFeed::Batch read = listing_.Feed(ReadWaiting(listingOutput_));
        batch.records.insert(batch.records.end(), read.records.begin(), read.records.end());
        if (!over) return;
        DWORD status = 0;
        // Exit codes from 8 on tell of files it could not list.
        if (GetExitCodeProcess(listingProcess_, &status) && status < 8) {
            read = listing_.Finish();
            for (const ProgressRecord& record : read.records) {
                if (record.kind == ProgressRecord::Kind::Listed) listed_ = record;
            }
        }
        listingOutput_ = nullptr;
    }

    // The copy may have done some files before the listing came to them,
    // which it then no longer lists: the totals are never fewer than what
    // the copy has done, or the window would show fewer files than it copied.
    void RaiseTotals(Batch& batch) {
        if (!listed_) return;
        if (copied_.first <= listed_->first && copied_.second <= listed_->second && sent_) return;
        listed_->first = std::max(listed_->first, copied_.first);
        listed_->second = std::max(listed_->second, copied_.second);
        // Ahead of the batch's own counts, which the totals bound.
        batch.records.insert(batch.records.begin(), *listed_);
        sent_ = true;
    }

    static DWORD Waiting(HANDLE pipe) {
        DWORD available = 0;
        if (!pipe || !PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return 0;
        return available;
    }

    static std::string ReadWaiting(HANDLE pipe) {
        std::string bytes;
        char buffer[65536];
        for (DWORD available = Waiting(pipe); available > 0; available = Waiting(pipe)) {
            DWORD got = 0;
            if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) ||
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
    ToolTextDecoder console_;  // the pipe's words where the lines go to a log
    HANDLE listingProcess_;
    HANDLE listingOutput_;  // null once the listing is over
    RobocopyFeed listing_;
    std::optional<ProgressRecord> listed_;  // the listing's final totals
    bool sent_ = false;                     // and they have been sent
    // The most the copy has done so far: files, bytes.
    std::pair<std::int64_t, std::int64_t> copied_{0, 0};
    bool read_ = false;  // the tool's lines were read as the system's tool's
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<ToolFeed> OpenPipeFeed(RunningTool& tool, void* output,
                                       std::unique_ptr<LogFollower> follower, ListingPipe listing) {
    return std::make_unique<PipeFeed>(tool, static_cast<HANDLE>(output), std::move(follower),
                                      listing);
}
