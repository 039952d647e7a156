// The progress channel's writer, for any clock: progress.cpp makes the tool's, on real
// time; a test makes one on a clock it steps.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "progress.hpp"

namespace ferrycopy {

namespace progress_detail {

// Often enough for a window redrawn a few times a second, seldom enough that
// a tree of small files does not pay for a line each.
constexpr auto kInterval = std::chrono::milliseconds(50);

inline std::string numbers(const char* kind, uint64_t a, uint64_t b) {
    return std::string(kind) + '\t' + std::to_string(a) + '\t' + std::to_string(b) + '\n';
}

}  // namespace progress_detail

template <class Clock>
BasicProgress<Clock>::~BasicProgress() {
    if (fd_.load() >= 0) close(fd_.load());
}

template <class Clock>
void BasicProgress<Clock>::open_from_environment(std::function<void()> reader_gone) {
    const char* named = std::getenv("FERRYCOPY_PROGRESS_FD");
    if (named == nullptr) return;
    int fd = -1;
    const char* end = named + std::strlen(named);
    const auto [stop, error] = std::from_chars(named, end, fd);
    if (error != std::errc() || stop != end || fd < 0 || fcntl(fd, F_GETFD) == -1) return;
    // Never a standard stream: those carry the report.
    if (fd <= STDERR_FILENO) return;
    open(fd, std::move(reader_gone));
}

template <class Clock>
void BasicProgress<Clock>::open(int fd, std::function<void()> reader_gone) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fd_.store(fd);
    reader_gone_ = std::move(reader_gone);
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
void BasicProgress<Clock>::send_totals_locked(const char* kind) {
    const uint64_t files = files_found_.load(), bytes = bytes_found_.load();
    send_locked(progress_detail::numbers(kind, files, bytes));
    files_sent_ = files;
}

template <class Clock>
void BasicProgress<Clock>::send_new_totals_locked() {
    if (listed_sent_) return;
    if (count_complete_.load()) {
        send_totals_locked("listed");
        listed_sent_ = true;
    } else if (files_found_.load() != files_sent_) {
        send_totals_locked("found");
    }
}

// The counting thread only adds: it never waits for the lock, so a copy
// thread never waits for it.
template <class Clock>
void BasicProgress<Clock>::found(uint64_t bytes) {
    if (fd_.load() < 0) return;
    bytes_found_.fetch_add(bytes);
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
    send_totals_locked("listed");
    listed_sent_ = true;
}

template <class Clock>
void BasicProgress<Clock>::file(uint64_t size, std::string_view path) {
    if (fd_.load() < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (!due_locked(last_file_)) return;
    // The totals the file belongs to go first, so "done" never outruns them.
    send_new_totals_locked();
    send_locked("file\t" + std::to_string(size) + '\t' + escape_progress_text(path) + '\n');
}

template <class Clock>
void BasicProgress<Clock>::done(uint64_t bytes) {
    if (fd_.load() < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    ++files_done_;
    bytes_done_ += bytes;
    done_sent_ = false;
    if (!due_locked(last_done_)) return;
    send_new_totals_locked();
    send_locked(progress_detail::numbers("done", files_done_, bytes_done_));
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
    send_locked("deleted\t" + std::to_string(deleted_) + '\t' + escape_progress_text(path) + '\n');
}

template <class Clock>
void BasicProgress<Clock>::failed(int error, std::string_view reason, std::string_view path) {
    if (fd_.load() < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    send_locked("failed\t" + std::to_string(error) + '\t' + escape_progress_text(reason) + '\t' +
                escape_progress_text(path) + '\n');
}

template <class Clock>
void BasicProgress<Clock>::summary(std::string_view text) {
    if (fd_.load() < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    send_new_totals_locked();
    if (!done_sent_) {
        send_locked(progress_detail::numbers("done", files_done_, bytes_done_));
        done_sent_ = true;
    }
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        send_locked("summary\t" + escape_progress_text(text.substr(0, newline)) + '\n');
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
}

template <class Clock>
void BasicProgress<Clock>::end(int exit_code) {
    if (fd_.load() < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    send_new_totals_locked();
    if (!done_sent_) send_locked(progress_detail::numbers("done", files_done_, bytes_done_));
    done_sent_ = true;
    send_locked("end\t" + std::to_string(exit_code) + '\n');
}

}  // namespace ferrycopy
