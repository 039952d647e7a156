#include "temp_names.hpp"

#include <unistd.h>
#include <atomic>
#include <cstdio>

namespace ferrycopy {

namespace {

std::atomic<unsigned> g_temp_counter{0};

// Digits from `i` up to `stop`; false when there are none or something else comes first.
bool digits(std::string_view s, size_t& i, char stop, unsigned long long& value) {
    const size_t start = i;
    value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (i - start > 18) return false;
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
        ++i;
    }
    return i > start && i < s.size() && s[i] == stop;
}

}  // namespace

std::string temp_name() {
    char buf[64];
    snprintf(buf, sizeof buf, ".fc~%d.%u.tmp", static_cast<int>(getpid()),
             g_temp_counter.fetch_add(1));
    return buf;
}

std::optional<pid_t> temp_owner(std::string_view name) {
    if (name.rfind(".fc~", 0) != 0) return std::nullopt;
    size_t i = 4;
    unsigned long long pid = 0, n = 0;
    if (!digits(name, i, '.', pid)) return std::nullopt;
    ++i;
    if (!digits(name, i, '.', n)) return std::nullopt;
    if (name.substr(i) != ".tmp") return std::nullopt;
    if (pid == 0 || pid > 0x7fffffff) return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace ferrycopy
