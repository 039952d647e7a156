// The progress channel's writer, for any clock: progress.cpp makes the tool's, on real
// time; a test makes one on a clock it steps.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "base/units.h"
#include "progress.hpp"

namespace ferrycopy {

namespace progress_detail {

// Often enough for a window redrawn a few times a second, seldom enough that
// a tree of small files does not pay for a line each.
constexpr auto kInterval = std::chrono::milliseconds(50);

using Kind = ProgressRecord::Kind;

inline std::string line(Kind kind, int64_t first, int64_t second = 0, std::string_view text = {},
                        std::string_view reason = {}) {
    return ProgressLine({kind, first, second, std::string(text), std::string(reason)});
}

// The channel's numbers are signed: a larger total is sent as the largest.
inline int64_t count(uint64_t value) {
    return static_cast<int64_t>(std::min<uint64_t>(value, INT64_MAX));
}

}  // namespace progress_detail

template <class Clock>
BasicProgress<Clock>::~BasicProgress() {
    if (fd_.load() >= 0) close(fd_.load());
}

template <class Clock>
void BasicProgress<Clock>::open_from_environment(std::function<void()> reader_gone) {
    const char* named = std::getenv(kProgressFdVariable);
    if (named == nullptr) return;
    const std::optional<int> fd = ProgressFdFromVariable(named);
    if (!fd || fcntl(*fd, F_GETFD) == -1) return;
    open(*fd, std::move(reader_gone));
}

template <class Clock>
void BasicProgress<Clock>::open(int fd, std::function<void()> reader_gone) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fd_.store(fd);
    reader_gone_ = std::move(reader_gone);
}

template <class Clock>
void BasicProgress<Clock>::introduce(bool deletes) {
    if (fd_.load() < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    send_locked(
        progress_detail::line(progress_detail::Kind::Tool, deletes ? 1 : 0, 0, "ferrycopy"));
}

template <class Clock>
bool BasicProgress<Clock>::due_locked(typename Clock::time_point& last) {
    const typename Clock::time_point now = Clock::now();
    if (now - last < progress_detail::kInterval) return false;
    last = now;
    return true;
}

template <class Clock>
void BasicProgress<Clock>::send_locked(std::string record) {
    std::string_view rest = record;
    while (fd_.load() >= 0 && !rest.empty()) {
        const ssize_t wrote = write(fd_.load(), rest.data(), rest.size());
        if (wrote > 0) {
            rest.remove_prefix(static_cast<size_t>(wrote));
        } else if (wrote < 0 && errno != EINTR) {
            // Ferrydock has gone: nobody watches, so the job stops.
            close(fd_.exchange(-1));
            if (reader_gone_) reader_gone_();
        }
    }
}

template <class Clock>
void BasicProgress<Clock>::send_totals_locked(ProgressRecord::Kind kind) {
    const uint64_t files = files_found_.load(), bytes = bytes_found_.load();
    send_locked(
        progress_detail::line(kind, progress_detail::count(files), progress_detail::count(bytes)));
    files_sent_ = files;
}

template <class Clock>
void BasicProgress<Clock>::send_new_totals_locked() {
    if (listed_sent_) return;
    if (count_complete_.load()) {
        send_totals_locked(ProgressRecord::Kind::Listed);
        listed_sent_ = true;
    } else if (files_found_.load() != files_sent_) {
        send_totals_locked(ProgressRecord::Kind::Found);
    }
}

// The counting thread only adds: it never waits for the lock, so a copy
// thread never waits for it.
template <class Clock>
void BasicProgress<Clock>::found(uint64_t bytes) {
    if (fd_.load() < 0) return;
    // A total of sparse files' sizes may pass 2^64: it stops at the top instead of wrapping.
    for (uint64_t was = bytes_found_.load();
         !bytes_found_.compare_exchange_weak(was, AddSaturating(was, bytes));) {
    }
    files_found_.fetch_add(1);
}

template <class Clock>
void BasicProgress<Clock>::listed() {
    count_complete_.store(true);
}

template <class Clock>
void BasicProgress<Clock>::settle() {
    if (fd_.load() < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    files_found_.store(files_done_);
    bytes_found_.store(bytes_done_);
    send_totals_locked(ProgressRecord::Kind::Listed);
    listed_sent_ = true;
}

template <class Clock>
void BasicProgress<Clock>::send_totals() {
    if (fd_.load() < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    send_new_totals_locked();
}

template <class Clock>
void BasicProgress<Clock>::file(uint64_t size, std::string_view path) {
    if (fd_.load() < 0) return;
    InHand& hand = in_hand_;
    hand.active = true;
    hand.size = size;
    hand.path.assign(path);
    hand.last = Clock::now();
    std::lock_guard<std::mutex> lock(mu_);
    if (!due_locked(last_file_)) return;
    // The totals the file belongs to go first, so "done" never outruns them.
    send_new_totals_locked();
    send_locked(
        progress_detail::line(progress_detail::Kind::File, progress_detail::count(size), 0, path));
    shown_ = &hand;
}

template <class Clock>
void BasicProgress<Clock>::within(uint64_t bytes) {
    if (fd_.load(std::memory_order_relaxed) < 0) return;
    InHand& hand = in_hand_;
    if (!hand.active) return;
    const typename Clock::time_point now = Clock::now();
    if (now - hand.last < kWithinInterval) return;
    hand.last = now;
    std::lock_guard<std::mutex> lock(mu_);
    if (shown_ != &hand) {
        // Another file in hand is on show: a reader takes "within" as about that one.
        if (shown_ != nullptr) return;
        // This file's own record was passed over, too soon after another's: it is named
        // now, so what follows is read as about it.
        send_new_totals_locked();
        send_locked(progress_detail::line(progress_detail::Kind::File,
                                          progress_detail::count(hand.size), 0, hand.path));
        last_file_ = now;
        shown_ = &hand;
    }
    // Totals counted meanwhile go too: a big file must not hold them back.
    send_new_totals_locked();
    send_locked(progress_detail::line(progress_detail::Kind::Within,
                                      progress_detail::count(std::min(bytes, hand.size)),
                                      progress_detail::count(hand.size)));
}

template <class Clock>
void BasicProgress<Clock>::done(uint64_t bytes) {
    if (fd_.load() < 0) return;
    InHand& hand = in_hand_;
    const bool was_in_hand = hand.active;
    hand.active = false;
    std::lock_guard<std::mutex> lock(mu_);
    if (was_in_hand && shown_ == &hand) shown_ = nullptr;
    ++files_done_;
    bytes_done_ = AddSaturating(bytes_done_, bytes);
    done_sent_ = false;
    if (!due_locked(last_done_)) return;
    send_new_totals_locked();
    send_locked(progress_detail::line(progress_detail::Kind::Done,
                                      progress_detail::count(files_done_),
                                      progress_detail::count(bytes_done_)));
    done_sent_ = true;
}

template <class Clock>
void BasicProgress<Clock>::deleted(std::string_view path) {
    if (fd_.load() < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    ++deleted_;
    // The first always goes: it is what tells a reader that stopping now
    // leaves the destination part-removed.
    if (deleted_ > 1 && !due_locked(last_deleted_)) return;
    if (deleted_ == 1) last_deleted_ = Clock::now();
    send_locked(progress_detail::line(progress_detail::Kind::Deleted,
                                      progress_detail::count(deleted_), 0, path));
}

template <class Clock>
void BasicProgress<Clock>::failed(int error, std::string_view reason, std::string_view path) {
    if (fd_.load() < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    send_locked(progress_detail::line(progress_detail::Kind::Failed, error, 0, path, reason));
}

template <class Clock>
void BasicProgress<Clock>::send_settled_counts_locked() {
    send_new_totals_locked();
    if (done_sent_) return;
    send_locked(progress_detail::line(progress_detail::Kind::Done,
                                      progress_detail::count(files_done_),
                                      progress_detail::count(bytes_done_)));
    done_sent_ = true;
}

template <class Clock>
void BasicProgress<Clock>::flushing(int64_t bytes_left) {
    if (fd_.load() < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    send_settled_counts_locked();
    send_locked(progress_detail::line(progress_detail::Kind::Flushing, bytes_left));
}

template <class Clock>
void BasicProgress<Clock>::summary(std::string_view text) {
    if (fd_.load() < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    send_settled_counts_locked();
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        send_locked(
            progress_detail::line(progress_detail::Kind::Summary, 0, 0, text.substr(0, newline)));
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
}

template <class Clock>
void BasicProgress<Clock>::end(int exit_code) {
    if (fd_.load() < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    send_settled_counts_locked();
    send_locked(progress_detail::line(progress_detail::Kind::End, exit_code));
}

}  // namespace ferrycopy
