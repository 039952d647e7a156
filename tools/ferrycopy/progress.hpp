// The progress channel: what the job tells a watching program while it runs.
// Its records are described once, with the code that writes and reads them,
// in contract/progress_channel.h; this side decides when each goes out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "contract/progress_channel.h"

namespace ferrycopy {

// `Clock` gives the time that spaces the frequent records; the tool's is real time.
template <class Clock = std::chrono::steady_clock>
class BasicProgress {
public:
    BasicProgress() = default;
    ~BasicProgress();
    BasicProgress(const BasicProgress&) = delete;
    BasicProgress& operator=(const BasicProgress&) = delete;

    // Takes the channel named in the environment, if any; otherwise every
    // call below does nothing. `reader_gone` runs once when the pipe breaks.
    void open_from_environment(std::function<void()> reader_gone);
    // The same on a descriptor of the caller's; the channel owns it from here.
    void open(int fd, std::function<void()> reader_gone);
    bool active() const { return fd_.load() >= 0; }

    // The first record: the tool names itself and says whether the run may remove
    // anything from the destination.
    void introduce(bool deletes);

    // A file the job will look at was counted; its bytes join the running totals,
    // which go out with the next record the copy sends, or sooner by send_totals().
    void found(uint64_t bytes);
    // The count is complete: the totals are final (sent the same way).
    void listed();
    // The counting thread's news, sent now rather than with the copy's next record: "listed"
    // once the count is complete, else "found" if the totals grew since last sent.
    void send_totals();
    // The job has looked at everything: the totals become what was done.
    void settle();
    // Every file is dealt with; what was written is on its way to the device, `bytes_left`
    // of it still to write (-1: not known). Sent once, and again while that takes long.
    void flushing(int64_t bytes_left);
    // A file's copy begins, on the thread that copies it.
    void file(uint64_t size, std::string_view path);
    // The copy loop's hook: `bytes` of the file this thread has in hand are written. Costs a
    // clock reading; a "within" record goes out only once the file has taken longer than
    // kWithinInterval, and then at most that often, and only for the file the last "file"
    // record named. Under /MT a file that outlasts the others it shares the window with is
    // named again once the file on show is done, and its "within" records follow.
    void within(uint64_t bytes);
    // A file has been dealt with, copied, found unchanged or failed: it no longer waits.
    void done(uint64_t bytes);
    void deleted(std::string_view path);
    void failed(int error, std::string_view reason, std::string_view path);
    // Each line of `text` becomes one summary record.
    void summary(std::string_view text);
    void end(int exit_code);

    // How often "within" goes out, at most, and how long a file takes before it does.
    static constexpr auto kWithinInterval = std::chrono::milliseconds(250);

private:
    // The file a copy thread has in hand, for its "within" records.
    struct InHand {
        bool active = false;
        uint64_t size = 0;
        std::string path;
        typename Clock::time_point last{};  // the file began, or its last "within" went out
    };
    static inline thread_local InHand in_hand_;

    bool due_locked(typename Clock::time_point& last);
    void send_locked(std::string record);
    void send_totals_locked(ProgressRecord::Kind kind);
    // "listed" once the count is complete, else "found" if the totals grew.
    void send_new_totals_locked();
    // The totals and "done" as they stand, where they have news: before the flush, the
    // summary and the end, so a reader's last counts are the run's.
    void send_settled_counts_locked();

    std::mutex mu_;
    // Read without the lock to skip work when nobody watches; set to -1, under the lock,
    // by whichever thread finds the reader gone.
    std::atomic<int> fd_{-1};
    std::function<void()> reader_gone_;
    std::atomic<uint64_t> files_found_{0}, bytes_found_{0};
    std::atomic<bool> count_complete_{false};
    uint64_t files_sent_ = 0;
    bool listed_sent_ = false;
    uint64_t files_done_ = 0, bytes_done_ = 0;
    uint64_t deleted_ = 0;
    bool done_sent_ = true;
    // The file the last "file" record named, while it is in hand; else null.
    const InHand* shown_ = nullptr;
    typename Clock::time_point last_file_{}, last_done_{}, last_deleted_{};
};

using Progress = BasicProgress<>;
extern template class BasicProgress<std::chrono::steady_clock>;

// The job's one channel, opened by main().
Progress& progress_channel();

}  // namespace ferrycopy
