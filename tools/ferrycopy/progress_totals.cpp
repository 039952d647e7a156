#include "progress_totals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "interrupt.hpp"
#include "progress.hpp"
#include "unique_fd.hpp"

namespace ferrycopy {

TotalsCounter::TotalsCounter(const Options& o, int src_fd, const std::string& src_path,
                             const Meta* skip_dir)
    : sel_(o) {
    if (!progress_channel().active()) return;
    if (skip_dir) {
        skip_dir_ = *skip_dir;
        has_skip_dir_ = true;
    }
    // A descriptor of its own: the walk reads the same folder at the same time.
    UniqueFd fd(openat(src_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return;
    thread_ = std::thread([this, fd = std::move(fd), src_path] {
        // Only spare time: the count must not slow the copy it describes.
        const sched_param idle{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
        count(fd.get(), src_path, 1);
        if (!stop_.load()) progress_channel().listed();
    });
}

TotalsCounter::~TotalsCounter() {
    stop_.store(true);
    if (!thread_.joinable()) return;
    // Back to a normal share of the processor, so a busy machine cannot keep the
    // job waiting for the count to notice that it is over.
    const sched_param normal{};
    pthread_setschedparam(thread_.native_handle(), SCHED_OTHER, &normal);
    thread_.join();
}

void TotalsCounter::count(int dir_fd, const std::string& path, unsigned level) {
    struct stat self;
    if (fstat(dir_fd, &self) != 0) return;
    ancestors_.emplace_back(self.st_dev, self.st_ino);
    const Listing listing = list_dir(dir_fd, sel_.source_list_flags());
    for (const Entry& e : listing.entries) {
        if (stop_.load() || g_interrupted.load()) break;
        if (e.stat_err() || (e.target_err() && !sel_.copied_as_link(e))) continue;
        const std::string full = path + e.name;
        if (sel_.walked_as_dir(e)) {
            if (!sel_.descends_below(level) || sel_.dir_skip(e, full)) continue;
            if (has_skip_dir_ && e.st().same_file(skip_dir_)) continue;
            const std::pair<dev_t, ino_t> id(e.st().dev, e.st().ino);
            if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) continue;
            // Through a link only where the listing saw one (and /XJD did not leave it out).
            const UniqueFd fd(
                openat(dir_fd, e.name.c_str(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC | (e.is_link() ? 0 : O_NOFOLLOW)));
            if (fd.valid()) count(fd.get(), full + "/", level + 1);
        } else if (sel_.included(e.name) && !sel_.file_skip(e, full, sel_.copied_as_link(e))) {
            progress_channel().found(static_cast<uint64_t>(e.st().size));
        }
    }
    ancestors_.pop_back();
}

}  // namespace ferrycopy
