// A fixed set of worker threads; submitting blocks while too much work is queued.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ferrycopy {

class Pool {
public:
    explicit Pool(unsigned n) {
        for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> l(mu_);
            // Set under the lock, so a worker between its check and its sleep cannot miss the
            // wake-up.
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : workers_) t.join();
    }
    void submit(std::function<void()> f) {
        std::unique_lock<std::mutex> l(mu_);
        // Counts only tasks not yet taken: with 4096 queued, the caller sleeps until a worker pops
        // one.
        room_.wait(l, [this] { return queue_.size() < 4096; });
        queue_.push_back(std::move(f));
        // Covers queued and running tasks, so wait_all() cannot return while the last one still
        // runs.
        ++pending_;
        cv_.notify_one();
    }
    void wait_all() {
        std::unique_lock<std::mutex> l(mu_);
        idle_.wait(l, [this] { return pending_ == 0; });
    }

private:
    void work() {
        for (;;) {
            std::function<void()> f;
            {
                std::unique_lock<std::mutex> l(mu_);
                cv_.wait(l, [this] { return stop_ || !queue_.empty(); });
                // Empty here means stop_ is set; while tasks remain, workers run them first, so
                // destruction drains the queue.
                if (queue_.empty()) return;
                f = std::move(queue_.front());
                queue_.pop_front();
                room_.notify_one();
            }
            // Runs unlocked, so other workers and submit() can go on meanwhile.
            f();
            std::lock_guard<std::mutex> l(mu_);
            if (--pending_ == 0) idle_.notify_all();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_, room_, idle_;
    std::deque<std::function<void()>> queue_;
    size_t pending_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace ferrycopy
