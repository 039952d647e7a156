/*
 * Sorts a source file into one class by times first, then size, then mode, and turns that class
 * into a copy decision and a tag. classify takes its tolerance from times_equal; should_copy and
 * class_tag work on the class alone. Attribute bits are worked out separately. Nothing here reads
 * the file system or keeps state: callers bring the facts.
 */
#include "classify.hpp"

#include <sys/stat.h>
#include <cstdlib>
#include <utility>

#include "ticks.hpp"
#include "windows_attrs.hpp"

namespace ferrycopy {

namespace {

int64_t ticks(const FileFacts& f) {
    // The division drops what is below a tick: 210 ns and 290 ns both count as 2.
    return f.mtime_sec * kTicksPerSecond + f.mtime_nsec / 100;
}

}  // namespace

bool times_equal(const FileFacts& a, const FileFacts& b, bool fft, bool dst, int64_t resolution) {
    const auto within = [&](int64_t diff) {
        // The first bound is exclusive, so a resolution of 1 demands the same tick; a gap of
        // exactly 2 s still passes with fft.
        return diff < resolution || (fft && diff <= 2 * kTicksPerSecond);
    };
    const int64_t diff = std::abs(ticks(a) - ticks(b));
    // The gap is absolute, so the hour may lie either way; with fft, 3601 s is 1 s off the hour
    // and passes.
    return within(diff) || (dst && within(std::abs(diff - 3600 * kTicksPerSecond)));
}

FileClass classify(const FileFacts& src, const FileFacts* dst, bool fft, bool dst_shift,
                   bool tell_tweaked, int64_t resolution) {
    if (!dst) return FileClass::Lonely;
    // Times outrank size: a file differing in both is Newer or Older, so Changed implies equal
    // times.
    if (!times_equal(src, *dst, fft, dst_shift, resolution))
        return ticks(src) > ticks(*dst) ? FileClass::Newer : FileClass::Older;
    if (src.size != dst->size) return FileClass::Changed;
    if (tell_tweaked && src.mode != dst->mode) return FileClass::Tweaked;
    return FileClass::Same;
}

bool should_copy(FileClass c, const Options& o) {
    switch (c) {
        case FileClass::Lonely:
            return !o.exclude_lonely;
        case FileClass::Newer:
            return !o.exclude_newer;
        case FileClass::Older:
            return !o.exclude_older;
        case FileClass::Changed:
            return !o.exclude_changed;
        case FileClass::Same:
            return o.include_same;
        case FileClass::Tweaked:
            return o.include_tweaked;
    }
    return false;
}

const char* class_tag(FileClass c, bool copying) {
    switch (c) {
        case FileClass::Lonely:
            return copying ? "New File" : "lonely";
        case FileClass::Newer:
            return copying ? "Newer" : "newer";
        case FileClass::Older:
            return copying ? "Older" : "older";
        case FileClass::Changed:
            return copying ? "Changed" : "changed";
        case FileClass::Same:
            return copying ? "Same" : "same";
        case FileClass::Tweaked:
            return copying ? "Tweaked" : "tweaked";
    }
    return "";
}

unsigned attributes_of(const char* name, unsigned mode, std::optional<uint32_t> windows) {
    static constexpr std::pair<uint32_t, unsigned> kBits[] = {
        {kWinReadOnly, kAttrR},  {kWinArchive, kAttrA},    {kWinSystem, kAttrS},
        {kWinHidden, kAttrH},    {kWinCompressed, kAttrC}, {kWinNotIndexed, kAttrN},
        {kWinEncrypted, kAttrE}, {kWinTemporary, kAttrT},  {kWinOffline, kAttrO},
    };
    // Absent and zero differ: without Windows attributes the archive bit is set, with a value of 0
    // it is not.
    unsigned a = windows ? 0u : static_cast<unsigned>(kAttrA);
    for (const auto& [win, bit] : kBits)
        if (windows && (*windows & win)) a |= bit;
    // Mode and name only add bits: ".x" with mode 0444 and no Windows attributes ends with kAttrA,
    // kAttrR and kAttrH.
    if (!(mode & S_IWUSR)) a |= kAttrR;
    if (name[0] == '.') a |= kAttrH;
    return a;
}

}  // namespace ferrycopy
