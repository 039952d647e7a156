// Command line: ROBOCOPY's argument list, read the way this Linux tool understands it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace ferrycopy {

// Attribute letters as bits. Only R, A and H can ever be true on Linux.
enum AttrBit : unsigned {
    kAttrR = 1u << 0,
    kAttrA = 1u << 1,
    kAttrS = 1u << 2,
    kAttrH = 1u << 3,
    kAttrC = 1u << 4,
    kAttrN = 1u << 5,
    kAttrE = 1u << 6,
    kAttrT = 1u << 7,
    kAttrO = 1u << 8,
};

struct CopyFlags {
    bool data = true, attrs = true, times = true, acl = false, owner = false;
};

struct DirCopyFlags {
    bool attrs = true, times = false;
};

struct Options {
    std::string source, dest;           // trailing '/' stripped (not the root)
    std::vector<std::string> patterns;  // include patterns; empty = "*.*"
    std::vector<std::string> xf, xd;    // exclusion lists as given

    bool subdirs = false;     // /S
    bool empty_dirs = false;  // /E (or /MIR)
    unsigned lev = 0;         // /LEV:n, 0 = no limit
    CopyFlags copy;
    DirCopyFlags dcopy;
    bool nocopy = false, secfix = false, timfix = false;
    bool purge = false, mir = false, mov = false, move = false, create = false;
    bool sj = false, sl = false;
    unsigned threads = 1;  // /MT
    bool mt_given = false;
    unsigned a_plus = 0, a_minus = 0;
    bool archive_only = false;  // /A
    unsigned ia = 0, xa = 0;
    bool xc = false, xn = false, xo = false, xx = false, xl = false, is = false, it = false;
    std::optional<uint64_t> max_size, min_size;
    std::optional<time_t> max_age, min_age, max_lad, min_lad;  // limits as absolute times
    std::optional<uint64_t> max_age_raw, min_age_raw, max_lad_raw, min_lad_raw;
    bool xj = false, xjd = false, xjf = false, fft = false, dst = false;
    uint64_t retries = 1000000, wait = 30;
    bool list_only = false, report_all_extras = false, verbose = false, ts = false, fp = false,
         bytes = false, ns = false, nc = false, nfl = false, ndl = false, np = false;
    std::string log_file;
    bool log_append = false, log_unicode = false, tee = false, njh = false, njs = false;
    bool help = false;

    bool recurse() const { return subdirs || empty_dirs; }
    // The effective options, in fixed order, for the job header.
    std::string describe() const;
};

struct ParseResult {
    bool ok = false;
    Options options;
    std::string error;  // full error line when !ok
};

// argv without the program name. `now` resolves /MAXAGE-style day counts.
ParseResult parse_args(const std::vector<std::string>& args, time_t now);

// ^/([A-Za-z0-9+-]+|\?)(:.*)?$ — anything else is a plain name.
bool is_option_shaped(const std::string& arg);

const char* help_text();

}  // namespace ferrycopy
