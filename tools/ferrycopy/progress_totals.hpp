// Early totals for the progress channel: while the job copies, a thread of its own
// counts what the job will look at, so a watching program can show how far the copy
// has come long before the walk reaches the last folder.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "listing.hpp"
#include "selection.hpp"

namespace ferrycopy {

class TotalsCounter {
public:
    // Counts below the folder open at `src_fd` (the descriptor is not taken); a folder
    // the same as `skip_dir` (the destination inside the source) is left out. Starts
    // only when the progress channel is open.
    TotalsCounter(const Options& o, int src_fd, const std::string& src_path, const Meta* skip_dir);
    // Stops counting, wherever it is.
    ~TotalsCounter();
    TotalsCounter(const TotalsCounter&) = delete;
    TotalsCounter& operator=(const TotalsCounter&) = delete;

private:
    void count(int dir_fd, const std::string& path, unsigned level);

    Selection sel_;
    Meta skip_dir_;
    bool has_skip_dir_ = false;
    std::vector<std::pair<dev_t, ino_t>> ancestors_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace ferrycopy
