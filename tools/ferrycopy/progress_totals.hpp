// Early totals for the progress channel: while the job copies, a thread of its own
// counts what the job will look at, so a watching program can show how far the copy
// has come long before the walk reaches the last folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "listing.hpp"
#include "selection.hpp"

namespace ferrycopy {

// Counts below the folder open at `src_fd` what the walk will look at there, by the walk's
// own choice: `found` is called with each file's size. `dst_fd` is the destination's root,
// or -1; it is asked only under /XL. Returns early once `stop` is set.
void count_ahead(const Selection& sel, int src_fd, int dst_fd, const std::string& src_path,
                 const SetApart& apart, const std::atomic<bool>& stop,
                 const std::function<void(uint64_t)>& found);

class TotalsCounter {
public:
    // Counts below the folder open at `src_fd` what the walk will look at, by the walk's
    // own choice (the descriptors are not taken; `dst_fd` is the destination root, or -1).
    // Starts only when the progress channel is open.
    TotalsCounter(const Options& o, int src_fd, int dst_fd, const std::string& src_path,
                  const SetApart& apart);
    // Stops counting, wherever it is.
    ~TotalsCounter();
    TotalsCounter(const TotalsCounter&) = delete;
    TotalsCounter& operator=(const TotalsCounter&) = delete;

private:
    Selection sel_;
    Meta log_, dest_;
    SetApart apart_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace ferrycopy
