// The user's pauses: Ferrydock holds the tool with SIGTSTP, which the tool
// takes by stopping itself, and counts how long it was held so its times
// leave the pauses out.
#pragma once

#include <chrono>

namespace ferrycopy {

// Stops the tool on SIGTSTP, as the default action would, and counts the
// time until SIGCONT. Called before any other thread starts.
void take_pauses();

// All pauses so far.
std::chrono::steady_clock::duration paused_so_far();

// The run's clock: real time with the pauses left out.
struct RunClock {
    using duration = std::chrono::steady_clock::duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::steady_clock::time_point;
    static constexpr bool is_steady = false;  // it stands still through a pause
    static time_point now() { return std::chrono::steady_clock::now() - paused_so_far(); }
};

}  // namespace ferrycopy
