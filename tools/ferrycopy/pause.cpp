#include "pause.hpp"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <thread>

namespace ferrycopy {

namespace {

std::atomic<int64_t> g_paused_ns{0};

}  // namespace

void take_pauses() {
    // Taken by a thread of its own, not by a handler: a handler would cut a
    // slow call short (EINTR) in whichever thread it ran, and the file in hand
    // would fail for a pause. Blocked before any other thread starts, so
    // every thread inherits the block.
    sigset_t pause;
    sigemptyset(&pause);
    sigaddset(&pause, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &pause, nullptr);
    std::thread([pause] {
        for (;;) {
            int signal = 0;
            if (sigwait(&pause, &signal) != 0) continue;
            const auto held = std::chrono::steady_clock::now();
            // Sent to this thread, which stops with the rest before it goes on.
            raise(SIGSTOP);  // the whole tool, until SIGCONT
            g_paused_ns.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - held)
                                      .count());
        }
    }).detach();
}

std::chrono::steady_clock::duration paused_so_far() {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(g_paused_ns.load()));
}

}  // namespace ferrycopy
