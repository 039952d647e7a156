#include "summary.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "contract/exit_codes.h"
#include "output.hpp"

namespace ferrycopy {

namespace {

std::string cell(const std::string& s) {
    std::string r = s;
    // A wider number still stands apart from its neighbour.
    r.insert(0, r.size() < 10 ? 10 - r.size() : 1, ' ');
    return r;
}

// Bytes a second as 64 bits count them, and in MegaBytes a minute. A total that stopped at
// the top, or bytes copied in next to no time, give a speed that is only a floor.
std::string speed_lines(const Summary& s) {
    constexpr double kMost = 18446744073709551615.0;  // rounds to 2^64
    // The copy is done when the device holds it: its speed counts the flush.
    const double secs = std::max(s.copy_seconds + s.flush_seconds, 1e-6);
    const double bps = static_cast<double>(s.bytes.copied) / secs;
    const bool floor = s.bytes.copied == UINT64_MAX || bps >= kMost;
    const std::string more = floor ? "more than " : "";
    char per_second[32], per_minute[48];
    if (bps >= kMost) {
        snprintf(per_second, sizeof per_second, "%" PRIu64, UINT64_MAX);
    } else {
        snprintf(per_second, sizeof per_second, "%.0f", bps);
    }
    snprintf(per_minute, sizeof per_minute, "%.3f", std::min(bps, kMost) * 60.0 / 1048576.0);
    char buf[160];
    snprintf(buf, sizeof buf, "\n   Speed : %20s Bytes/sec.\n   Speed : %20s MegaBytes/min.\n",
             (more + per_second).c_str(), (more + per_minute).c_str());
    return buf;
}

}  // namespace

int exit_code_of(const Summary& s) {
    int code = 0;
    if (s.files.copied > 0) code |= kExitCopied;
    if (s.files.extras > 0 || s.dirs.extras > 0) code |= kExitExtras;
    if (s.files.mismatch > 0 || s.dirs.mismatch > 0) code |= kExitMismatches;
    if (s.files.failed > 0 || s.dirs.failed > 0 || s.interrupted || s.unsaved)
        code |= kExitFailures;
    if (s.fatal) code |= kExitFatal;
    return code;
}

void Tally::charge(const Charge& c) {
    std::lock_guard<std::mutex> l(mu_);
    if (c.kind == Charge::Kind::Job) {
        sum_.fatal = true;
        return;
    }
    if (c.kind == Charge::Kind::Unsaved) {
        sum_.unsaved = true;
        return;
    }
    if (c.was == &Row::failed) return;  // failed already
    Row& items = c.kind == Charge::Kind::File ? sum_.files : sum_.dirs;
    if (c.was) items.*c.was -= 1;
    items.failed += 1;
    if (c.kind == Charge::Kind::File) {
        if (c.was) sum_.bytes.*c.was -= std::min(c.bytes, sum_.bytes.*c.was);
        sum_.bytes.failed = AddSaturating(sum_.bytes.failed, c.bytes);
    }
}

Summary& Tally::finish(double elapsed, unsigned threads, bool interrupted) {
    sum_.elapsed = elapsed;
    sum_.copy_seconds =
        std::min(copy_busy_ / std::max(1u, threads), std::max(0.0, elapsed - sum_.wait_seconds));
    sum_.interrupted = interrupted;
    return sum_;
}

std::string summary_text(const Summary& s, bool raw_bytes, time_t ended) {
    std::string t;
    t += "          " + cell("Total") + cell("Copied") + cell("Skipped") + cell("Mismatch") +
         cell("FAILED") + cell("Extras") + "\n";
    auto row = [&](const char* label, const Row& r, bool sizes) {
        auto f = [&](uint64_t v) {
            return cell(sizes ? format_size(v, raw_bytes) : std::to_string(v));
        };
        t += std::string(label) + f(r.total()) + f(r.copied) + f(r.skipped) + f(r.mismatch) +
             f(r.failed) + f(r.extras) + "\n";
    };
    row("    Dirs :", s.dirs, false);
    row("   Files :", s.files, false);
    row("   Bytes :", s.bytes, true);
    const double other =
        std::max(0.0, s.elapsed - s.copy_seconds - s.wait_seconds - s.flush_seconds);
    t += "   Times :" + cell(format_duration(s.elapsed)) + cell(format_duration(s.copy_seconds)) +
         std::string(20, ' ') + cell(format_duration(s.wait_seconds)) +
         cell(format_duration(other)) + "\n";
    // Told apart from the copy, not hidden among the rest.
    if (s.flush_seconds >= 1.0)
        t += "   Flush : " + format_duration(s.flush_seconds) + " writing to the device\n";
    if (s.bytes.copied > 0) t += speed_lines(s);
    t += "   Ended : " + format_time(ended, "%Y-%m-%d %H:%M:%S");
    return t;
}

}  // namespace ferrycopy
