#include "progress_totals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "interrupt.hpp"
#include "progress.hpp"
#include "unique_fd.hpp"

namespace ferrycopy {

namespace {

class AheadCount {
public:
    AheadCount(const Selection& sel, const SetApart& apart, const std::atomic<bool>& stop,
               const std::function<void(uint64_t)>& found)
        : sel_(sel), apart_(apart), stop_(stop), found_(found) {}

    // `dst_fd`: the destination's counterpart of the folder, or -1.
    void count(int dir_fd, int dst_fd, const std::string& path, unsigned level) {
        struct stat self;
        if (fstat(dir_fd, &self) != 0) return;
        ancestors_.emplace_back(self.st_dev, self.st_ino);
        const Listing listing = list_dir(dir_fd, sel_.source_list_flags());
        for (const Entry& e : listing.entries) {
            if (stop_.load() || g_interrupted.load()) break;
            const Choice choice = sel_.choose(e, path, level, apart_, [&] {
                struct stat st;
                return dst_fd >= 0 &&
                       fstatat(dst_fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            });
            if (choice.skip != Skip::None) continue;
            if (choice.kind == Choice::Kind::File) {
                found_(static_cast<uint64_t>(e.st().size));
            } else if (choice.kind == Choice::Kind::Folder) {
                descend(dir_fd, dst_fd, e, path, level);
            }
        }
        ancestors_.pop_back();
    }

private:
    void descend(int dir_fd, int dst_fd, const Entry& e, const std::string& path, unsigned level) {
        const std::pair<dev_t, ino_t> id(e.st().dev, e.st().ino);
        if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) return;
        // Through a link only where the listing saw one (and /XJD did not leave it out).
        const UniqueFd fd(
            openat(dir_fd, e.name.c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC | (e.is_link() ? 0 : O_NOFOLLOW)));
        if (!fd.valid()) return;
        const UniqueFd dst(dst_fd >= 0 ? openat(dst_fd, e.name.c_str(),
                                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                       : -1);
        count(fd.get(), dst.get(), path + e.name + "/", level + 1);
    }

    const Selection& sel_;
    const SetApart& apart_;
    const std::atomic<bool>& stop_;
    const std::function<void(uint64_t)>& found_;
    std::vector<std::pair<dev_t, ino_t>> ancestors_;
};

// The count's news goes out at most this often while it grows, so that a window has
// totals while the copy is deep in one big file, not only with the copy's next record.
constexpr auto kNewsInterval = std::chrono::milliseconds(250);

// Sends the count's news at a normal share of the processor: the channel's lock must not
// be held by an idle-priority thread that a busy machine leaves waiting, while a copy
// thread waits for the lock.
void send_totals_now(const std::atomic<bool>& stop) {
    const sched_param normal{}, idle{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    progress_channel().send_totals();
    // A count being stopped keeps the normal share it was given to end soon.
    if (!stop.load()) pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
}

}  // namespace

void count_ahead(const Selection& sel, int src_fd, int dst_fd, const std::string& src_path,
                 const SetApart& apart, const std::atomic<bool>& stop,
                 const std::function<void(uint64_t)>& found) {
    AheadCount(sel, apart, stop, found).count(src_fd, dst_fd, src_path, 1);
}

TotalsCounter::TotalsCounter(const Options& o, int src_fd, int dst_fd, const std::string& src_path,
                             const SetApart& apart)
    : sel_(o) {
    if (!progress_channel().active()) return;
    // Copies of their own: the walk's may change while this thread reads them.
    if (apart.log) apart_.log = &(log_ = *apart.log);
    if (apart.dest) apart_.dest = &(dest_ = *apart.dest);
    // Descriptors of its own: the walk reads the same folders at the same time. The
    // destination's is needed only to tell which folders /XL leaves out.
    UniqueFd fd(openat(src_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return;
    UniqueFd dst(o.exclude_lonely && dst_fd >= 0
                     ? openat(dst_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                     : -1);
    thread_ = std::thread([this, fd = std::move(fd), dst = std::move(dst), src_path] {
        // Only spare time: the count must not slow the copy it describes.
        const sched_param idle{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
        auto last_news = std::chrono::steady_clock::now();
        count_ahead(sel_, fd.get(), dst.get(), src_path, apart_, stop_, [&](uint64_t bytes) {
            progress_channel().found(bytes);
            const auto now = std::chrono::steady_clock::now();
            if (now - last_news < kNewsInterval) return;
            last_news = now;
            send_totals_now(stop_);
        });
        // A count cut short by a stop is no complete count.
        if (stop_.load() || g_interrupted.load()) return;
        progress_channel().listed();
        send_totals_now(stop_);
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

}  // namespace ferrycopy
