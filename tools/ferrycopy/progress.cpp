/*
 * Instantiates the steady-clock channel and holds the one instance callers share.
 */
#include "progress_impl.hpp"

namespace ferrycopy {

template class BasicProgress<std::chrono::steady_clock>;

Progress& progress_channel() {
    static Progress channel;
    return channel;
}

}  // namespace ferrycopy
