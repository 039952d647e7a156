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

// Upper limits for /R and /W: far beyond any real use, and well inside what a clock can add.
inline constexpr uint64_t kMaxRetries = 1'000'000'000;
inline constexpr uint64_t kMaxWaitSeconds = 86'400;

struct Options {
    std::string source, dest;                              // trailing '/' stripped (not the root)
    std::vector<std::string> patterns;                     // include patterns; empty = "*.*"
    std::vector<std::string> exclude_files, exclude_dirs;  // /XF and /XD items as given

    bool subdirs = false;     // /S
    bool empty_dirs = false;  // /E (or /MIR)
    unsigned max_level = 0;   // /LEV:n, 0 = no limit
    CopyFlags copy;
    DirCopyFlags dir_copy;
    bool no_copy = false, fix_security = false, fix_times = false;
    bool purge = false, mirror = false, move_files = false, move_all = false, create_only = false;
    bool dir_links_as_links = false, links_as_links = false;  // /SJ, /SL
    unsigned threads = 1;                                     // /MT
    bool threads_given = false;
    unsigned add_attrs = 0, remove_attrs = 0;  // /A+, /A-
    bool archive_only = false;                 // /A
    unsigned include_attrs = 0, exclude_attrs = 0;
    bool exclude_changed = false, exclude_newer = false, exclude_older = false,
         exclude_extras = false, exclude_lonely = false, include_same = false,
         include_tweaked = false;
    std::optional<uint64_t> max_size, min_size;
    // Age limits as absolute times, and as given for the job header.
    std::optional<time_t> max_age, min_age, max_access, min_access;
    std::optional<uint64_t> max_age_given, min_age_given, max_access_given, min_access_given;
    bool exclude_links = false, exclude_dir_links = false, exclude_file_links = false;
    bool fat_times = false, dst_shift = false;  // /FFT, /DST
    uint64_t retries = 1000000, wait = 30;
    bool list_only = false, report_all_extras = false, verbose = false, timestamps = false,
         full_paths = false, raw_bytes = false, no_sizes = false, no_classes = false,
         no_file_lines = false, no_dir_lines = false, no_progress = false;
    std::string log_file;
    bool log_append = false, log_unicode = false, tee = false, no_job_header = false,
         no_job_summary = false;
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

const std::string& help_text();

}  // namespace ferrycopy
