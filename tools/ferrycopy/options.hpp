// Command line: ROBOCOPY's argument list, read the way this Linux tool understands it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace ferrycopy {

// Attribute letters as bits. On Linux R, A and H come from a file's mode and name; all of
// them come from Windows' attributes where the file system keeps those (Samba, ntfs-3g).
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

// What /COPY copies of a file (default DAT).
struct CopyFlags {
    bool data = true;    // D: the contents, written unseen and renamed into place
    bool attrs = true;   // A: the permission bits (mode & 0777)
    bool times = true;   // T: the modification and access times
    bool acl = false;    // S: the POSIX ACLs
    bool owner = false;  // O: the owner and group; a refusal fails the file
};

// What /DCOPY copies of a folder (default DA).
struct DirCopyFlags {
    bool attrs = true;   // A: the permission bits, the owner keeping rwx
    bool times = false;  // T: the modification and access times
};

// Upper limits for /R and /W: far beyond any real use, and well inside what a clock can add.
inline constexpr uint64_t kMaxRetries = 1'000'000'000;
inline constexpr uint64_t kMaxWaitSeconds = 86'400;

// One run's command line, read. Every field is what one option asks for; the
// option's name stands first in its comment. Unset, each keeps its default.
struct Options {
    // The folders, trailing '/' stripped (not the root).
    std::string source;
    std::string dest;
    // Include patterns, matched against a file's name; empty means "*.*".
    std::vector<std::string> patterns;
    // /XF and /XD items as given: a name matches at any depth, a path with '/' the full path.
    std::vector<std::string> exclude_files;
    std::vector<std::string> exclude_dirs;

    // What is copied, and how.
    bool subdirs = false;       // /S: walk subfolders; a folder is made only for a file in it
    bool empty_dirs = false;    // /E (or /MIR): walk subfolders and make every one, empty or not
    unsigned max_level = 0;     // /LEV:n: only the top n levels (the source is level 1); 0 = all
    CopyFlags copy;             // /COPY, /SEC, /COPYALL
    DirCopyFlags dir_copy;      // /DCOPY, /NODCOPY
    bool no_copy = false;       // /NOCOPY: write to no file; what would be copied counts as skipped
    bool fix_security = false;  // /SECFIX: set ACLs and owner on skipped files too
    bool fix_times = false;     // /TIMFIX: set times on skipped files too
    bool purge = false;         // /PURGE (or /MIR): delete what the source no longer has
    bool mirror = false;        // /MIR: /E and /PURGE; kept apart only for the job header
    bool move_files = false;    // /MOV (or /MOVE): remove each source file once its copy is whole
    bool move_all = false;      // /MOVE: also remove each source folder once it is empty
    bool create_only = false;   // /CREATE: the folders, and an empty file where none exists
    bool dir_links_as_links = false;  // /SJ: a link to a folder is made as a link, not followed
    bool links_as_links = false;      // /SL: every link is made as a link, not followed
    unsigned threads = 1;             // /MT[:n]: files copied by n threads (8 without n)
    bool threads_given = false;       // /MT appeared, so the header shows it even at 1
    unsigned add_attrs = 0;           // /A+: attribute bits (AttrBit) set on each copy
    unsigned remove_attrs = 0;        // /A-: attribute bits cleared on each copy

    // Which source files are looked at.
    bool archive_only = false;         // /A: only files with A set (see attributes_of)
    unsigned include_attrs = 0;        // /IA: only files with one of these attribute bits; 0 = all
    unsigned exclude_attrs = 0;        // /XA: no file with any of these attribute bits
    bool exclude_changed = false;      // /XC: skip Changed files (same time, other size)
    bool exclude_newer = false;        // /XN: skip files newer than their copy
    bool exclude_older = false;        // /XO: skip files older than their copy
    bool exclude_extras = false;       // /XX: leave Extra entries unreported and never delete them
    bool exclude_lonely = false;       // /XL: skip files and folders the destination lacks
    bool include_same = false;         // /IS: copy Same files too
    bool include_tweaked = false;      // /IT: tell Tweaked (other mode) from Same, and copy it
    std::optional<uint64_t> max_size;  // /MAX:n: skip files of more than n bytes
    std::optional<uint64_t> min_size;  // /MIN:n: skip files of fewer than n bytes
    // /MAXAGE, /MINAGE: skip files last written before / after this time.
    std::optional<time_t> max_age;
    std::optional<time_t> min_age;
    // /MAXLAD, /MINLAD: skip files last read before / after this time.
    std::optional<time_t> max_access;
    std::optional<time_t> min_access;
    // The four limits above as given (days or YYYYMMDD), for the job header.
    std::optional<uint64_t> max_age_given;
    std::optional<uint64_t> min_age_given;
    std::optional<uint64_t> max_access_given;
    std::optional<uint64_t> min_access_given;
    bool exclude_links = false;       // /XJ: skip every symbolic link
    bool exclude_dir_links = false;   // /XJD: skip links to folders
    bool exclude_file_links = false;  // /XJF: skip links to anything but folders
    bool fat_times = false;           // /FFT: times within 2 seconds are equal
    bool dst_shift = false;           // /DST: times an hour apart are equal too

    // Retries.
    uint64_t retries = 1000000;  // /R:n: retries of a failed operation, at most kMaxRetries
    uint64_t wait = 30;          // /W:n: seconds before each, at most kMaxWaitSeconds

    // The report.
    bool list_only = false;          // /L: only list what would be done; change nothing
    bool report_all_extras = false;  // /X: report every Extra file, not only selected ones
    bool verbose = false;            // /V: list skipped files and folders too
    bool timestamps = false;         // /TS: each file line shows the source's time
    bool full_paths = false;         // /FP: each file line shows the full path
    bool raw_bytes = false;          // /BYTES: sizes in bytes, not in k, m, g
    bool no_sizes = false;           // /NS: no sizes in the file lines
    bool no_classes = false;         // /NC: no class ("New File", ...) in the file lines
    bool no_file_lines = false;      // /NFL: no file lines
    bool no_dir_lines = false;       // /NDL: no folder lines
    bool no_progress = false;        // /NP: no "100%" after a copied file
    std::string log_file;            // /LOG, /LOG+, /UNILOG, /UNILOG+: the report goes here
    bool log_append = false;         // /LOG+, /UNILOG+: added to the log, not replacing it
    bool log_unicode = false;        // /UNILOG, /UNILOG+: the log in UTF-16
    bool tee = false;                // /TEE: the report on the console as well as in the log
    bool no_job_header = false;      // /NJH: no job header
    bool no_job_summary = false;     // /NJS: no job summary
    bool help = false;               // /? or no arguments: print the help and do nothing
    // -h, --help or --version given alone, as Linux users ask: the answer goes to standard
    // output and the run ends with 0 (ROBOCOPY's /? ends with 16, and so does ours).
    enum class Asked { Nothing, Help, Version } asked = Asked::Nothing;

    bool recurse() const { return subdirs || empty_dirs; }
    // Whether the run may remove anything from the destination: a purge that is not a listing.
    bool may_delete() const { return purge && !list_only; }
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
