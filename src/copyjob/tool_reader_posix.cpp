/*
 * Moves a copy tool's progress records and raw output from two descriptors to whoever polls the
 * feed. A background thread sleeps in poll, drains both descriptors and gathers the results in one
 * pending batch under a mutex; Take swaps that batch out, and WaitForAny sleeps on a condition
 * variable until it holds something. A byte written to an internal wake pipe makes the thread do
 * its last reads and end. The feed asks for this once the tool reports a status, then puts the
 * leftovers into the batch that carries the end.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/error.h"
#include "copyjob/launcher.h"
#include "copyjob/tool_reader.h"

namespace {

// Drained means nothing is waiting now but more may come; Closed covers end of file and also read
// errors other than EINTR, EAGAIN and EWOULDBLOCK.
enum class ReadState { Open, Drained, Closed };

// Reads everything waiting on a non-blocking descriptor.
template <typename Consume>
ReadState ReadAvailable(int fd, Consume consume) {
    char buffer[65536];
    while (true) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            consume(std::string_view(buffer, static_cast<std::size_t>(got)));
        } else if (got == 0) {
            return ReadState::Closed;
        } else if (errno != EINTR) {
            return errno == EAGAIN || errno == EWOULDBLOCK ? ReadState::Drained : ReadState::Closed;
        }
    }
}

class PipeFeed : public ToolFeed {
public:
    PipeFeed(RunningTool& tool, int progressFd, int outputFd)
        : tool_(tool), reader_(progressFd, outputFd) {}

    Batch Take() override {
        if (ended_) return {};
        ToolReader::Batch got = reader_.Take();
        Batch batch{std::move(got.records), std::move(got.output), std::nullopt};
        if (const std::optional<std::int32_t> status = tool_.Status()) {
            // It has ended: whatever it wrote is waiting in the pipes. A
            // child of the tool may hold them open, so no waiting for EOF.
            reader_.Finish();
            // The thread may have read more since the first Take, so a second one, after the join,
            // gets the remainder; appending it keeps the order of arrival.
            ToolReader::Batch rest = reader_.Take();
            batch.records.insert(batch.records.end(), rest.records.begin(), rest.records.end());
            batch.output += rest.output;
            batch.ended = status;
            ended_ = true;
        }
        return batch;
    }

    bool WaitForAny(std::chrono::milliseconds limit) override { return reader_.WaitForAny(limit); }

private:
    RunningTool& tool_;
    ToolReader reader_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<ToolFeed> OpenPipeFeed(RunningTool& tool, int progressFd, int outputFd) {
    return std::make_unique<PipeFeed>(tool, progressFd, outputFd);
}

ToolReader::ToolReader(int progressFd, int outputFd)
    : progressFd_(progressFd),
      outputFd_(outputFd),
      parser_([this](const ProgressRecord& record) { pending_.records.push_back(record); }) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw CoreError(std::string("no pipe to watch the copy tool: ") + std::strerror(errno));
    }
    // Started last: the thread uses the wake pipe and the parser from its first pass.
    thread_ = std::thread([this] { Run(); });
}

ToolReader::~ToolReader() {
    Finish();
    close(wake_[0]);
    close(wake_[1]);
}

ToolReader::Batch ToolReader::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(pending_, {});
}

bool ToolReader::WaitForAny(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, limit, [this] {
        // Without done_, a wait after both pipes closed would always last the full limit.
        return done_ || !pending_.records.empty() || !pending_.output.empty();
    });
    return !pending_.records.empty() || !pending_.output.empty();
}

void ToolReader::Finish() {
    // The destructor calls this again after a feed has finished; a joined thread is not joinable,
    // so the second call does nothing.
    if (!thread_.joinable()) return;
    (void)!write(wake_[1], "x", 1);
    thread_.join();
}

void ToolReader::Run() {
    ReadUntilDone();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    arrived_.notify_all();
}

void ToolReader::ReadUntilDone() {
    // The output is read before the channel and handed on after it: a record
    // written before some output is then never taken after that output, so
    // the window can tell whether a tool introduced itself before it spoke.
    int fds[2] = {outputFd_, progressFd_};
    bool finishing = false;
    while (true) {
        pollfd watched[3];
        nfds_t count = 0;
        for (const int fd : fds) {
            if (fd >= 0) watched[count++] = {fd, POLLIN, 0};
        }
        if (count == 0) return;
        if (!finishing) watched[count++] = {wake_[0], POLLIN, 0};
        // An interrupted poll carries on: revents start at 0 and the reads do not block, so that
        // pass is harmless.
        if (poll(watched, count, finishing ? 0 : -1) < 0 && errno != EINTR) return;
        // The wake pipe is always the last slot: index 2 with both descriptors open, index 1 once
        // one has closed.
        if (!finishing && (watched[count - 1].revents & POLLIN) != 0) finishing = true;

        bool readSomething = false;
        std::string output;
        for (int& fd : fds) {
            if (fd < 0) continue;
            const bool isOutput = fd == outputFd_;
            const ReadState state = ReadAvailable(fd, [&](std::string_view bytes) {
                readSomething = true;
                if (isOutput) {
                    output.append(bytes);
                    return;
                }
                // The parser's handler appends to pending_.records without locking, so the mutex
                // must be held around Feed.
                std::lock_guard<std::mutex> lock(mutex_);
                parser_.Feed(bytes);
            });
            // fd refers into fds, so -1 drops it from later polls, which would otherwise return at
            // once on a closed pipe.
            if (state == ReadState::Closed) fd = -1;
        }
        if (!output.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.output.append(output);
        }
        if (readSomething) arrived_.notify_all();
        // Once asked to finish, one last pass reads what is left.
        if (finishing && !readSomething) return;
    }
}
