// How a source file relates to its destination namesake, and what to do about it.
#pragma once

#include <cstdint>
#include <optional>

#include "options.hpp"

namespace ferrycopy {

enum class FileClass { Lonely, Newer, Older, Changed, Same, Tweaked };

struct FileFacts {
    int64_t mtime_sec = 0;
    int64_t mtime_nsec = 0;
    uint64_t size = 0;
    unsigned mode = 0;  // permission bits only
};

// Times are compared at the resolution the destination keeps, `resolution` 100 ns ticks
// (1: Windows' own): closer than that, they are equal. /FFT allows 2 s either way and
// /DST also an exact hour (within the same tolerance).
bool times_equal(const FileFacts& a, const FileFacts& b, bool fft, bool dst,
                 int64_t resolution = 1);

// `dst` null = no destination file.
FileClass classify(const FileFacts& src, const FileFacts* dst, bool fft, bool dst_shift,
                   bool tell_tweaked, int64_t resolution = 1);

bool should_copy(FileClass c, const Options& o);

// Copies get capitalised tags, skips lowercase ones.
const char* class_tag(FileClass c, bool copying);

// Attribute bits (AttrBit) of a file: from Windows' attributes where its file system keeps
// them (`windows`), and from its name and mode: a leading dot is hidden, a file its owner
// cannot write is read-only, and a file with no Windows attributes has the archive bit.
unsigned attributes_of(const char* name, unsigned mode, std::optional<uint32_t> windows = {});

}  // namespace ferrycopy
