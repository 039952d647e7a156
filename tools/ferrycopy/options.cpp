/*
 * Turns the argument words into an Options value or one error text, and turns Options back into
 * the header line and the help. The table kOptions drives all three: take_option looks a word up
 * there, sets the row's flag and runs its handler, describe() walks the same rows in table order,
 * and option_list_help prints them by group. A handler returns false to refuse, and the parse ends
 * at the first refusal with whatever fields were set so far. One Arg travels through the whole
 * loop of parse_args and carries what separate words share: the open /XF or /XD list and the
 * positions of /IPG and /MT.
 */
#include "options.hpp"

#include <algorithm>
#include <cstring>

#include "base/case_fold.h"
#include "contract/exit_codes.h"

namespace ferrycopy {

namespace {

// Decimal digits only: no sign, no spaces. `out` is written only on success, so a caller's default
// survives a malformed value.
bool parse_uint(const std::string& s, uint64_t& out) {
    // Nineteen digits reach at most 9,999,999,999,999,999,999, which is below 2^64, so the sum
    // below cannot overflow. Some 20-digit numbers that would still fit are refused with the rest.
    if (s.empty() || s.size() > 19) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    out = v;
    return true;
}

// A letter's position is its bit number: R is bit 0 (value 1), H is bit 3 (value 8), O is bit 8
// (value 256). The kAttr constants tested elsewhere, such as kAttrH, have to agree with this
// order.
constexpr const char* kAttrOrder = "RASHCNETO";

// Letters from `allowed` only, each mapped to its attribute bit.
bool parse_attrs(const std::string& value, const char* allowed, unsigned& out) {
    if (value.empty()) return false;
    // Bits are gathered here and stored only once every letter has passed. "rh" gives 1 | 8 = 9,
    // and a repeated letter changes nothing.
    unsigned bits = 0;
    for (char c : casefold::UpperAscii(value)) {
        if (!std::strchr(allowed, c)) return false;
        bits |= 1u << (std::strchr(kAttrOrder, c) - kAttrOrder);
    }
    out = bits;
    return true;
}

// The way back from parse_attrs. Letters come out in kAttrOrder's order whatever order was typed,
// so /IA:HR shows as /IA:RH.
std::string attr_letters(unsigned bits) {
    std::string s;
    // The bound is the length of kAttrOrder; a letter added there needs it raised too.
    for (int i = 0; i < 9; ++i)
        if (bits & (1u << i)) s += kAttrOrder[i];
    return s;
}

// n < 1900: n days before now; otherwise YYYYMMDD, local midnight starting that day.
bool parse_age(const std::string& value, time_t now, time_t& out, uint64_t& raw) {
    uint64_t n;
    if (!parse_uint(value, n)) return false;
    // The number as typed goes out beside the computed time, because the job header repeats what
    // the user wrote. It is set before the date is checked, so it means something only when the
    // function returns true.
    raw = n;
    if (n < 1900) {
        // A day is a flat 86,400 seconds here, whatever the clocks did in between: 7 gives now
        // minus 604,800, and 0 gives now itself.
        out = now - static_cast<time_t>(n) * 86400;
        return true;
    }
    // Numbers from 1900 on must be a full eight-character date, so 1900 or 202401 is refused
    // instead of being read as a count of days.
    if (value.size() != 8) return false;
    struct tm tm {};
    tm.tm_year = static_cast<int>(n / 10000) - 1900;
    tm.tm_mon = static_cast<int>(n / 100 % 100) - 1;
    tm.tm_mday = static_cast<int>(n % 100);
    // Tells mktime to work out by itself whether summer time applied on that date.
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31) return false;
    // mktime rewrites the fields of a date that does not exist. 20230229 passes the range check
    // above as month 1, day 29, but comes back as 1 March (month 2, day 1); comparing with these
    // copies refuses it.
    const int mon = tm.tm_mon, mday = tm.tm_mday;
    out = mktime(&tm);
    return out != static_cast<time_t>(-1) && tm.tm_mon == mon && tm.tm_mday == mday;
}

// Tuning values of ignored options: a number with an optional K, M or G.
bool parse_scaled(const std::string& value) {
    if (value.empty()) return false;
    std::string digits = value;
    const char last = casefold::UpperAscii(value.back());
    // One suffix letter at most is dropped. "64K" leaves "64"; "K" alone leaves an empty string,
    // which parse_uint refuses, as it does the "64K" left of "64KB" after no suffix was found at
    // its end.
    if (last == 'K' || last == 'M' || last == 'G') digits.pop_back();
    uint64_t n;
    // The number and its scale are thrown away: only the spelling is checked, since these options
    // are ignored.
    return parse_uint(digits, n);
}

// The last remaining character is kept, so "/" stays the root folder and "///" becomes "/".
std::string strip_trailing_slashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// ---------------------------------------------------------------- the option table

enum class Group { Copy, Selection, Retry, Logging, Ignored, Refused };

// What one option's handler gets to see and may leave for the parser.
struct Arg {
    std::string name;  // upper case, without '/'
    std::string value;
    bool has_value = false;
    time_t now = 0;
    // Position in the argument vector, counted from 0; error messages show it plus one.
    size_t index = 0;
    // Parser state the handlers share.
    enum { kNoList, kFileList, kDirList } list = kNoList;
    // Kept beyond their own option, so that the conflict between /IPG and /MT can be reported at
    // the later of the two.
    size_t ipg_index = 0, mt_index = 0;
    bool ipg_given = false;
    std::string why;  // a more precise complaint than "bad or missing value"
};

// Collects the words of the options line with one space between them; a handler that adds nothing
// leaves no gap.
struct Header {
    std::string text;
    void add(const std::string& part) {
        if (!text.empty()) text += ' ';
        text += part;
    }
};

using Apply = bool (*)(Options&, Arg&);
using Describe = void (*)(const Options&, Header&);

// One row per option. A row may have both a flag and a handler, as /MIR does: the flag records the
// switch and the handler sets what it implies. Refused rows have neither, because take_option
// turns them away before looking.
struct OptionSpec {
    const char* name;
    Group group;
    const char* shape;              // how the value looks in the help
    bool Options::*flag = nullptr;  // a plain switch: takes no value, sets this field
    Apply apply = nullptr;          // anything else (runs after the flag is set)
    Describe describe = nullptr;    // null: a switch shows by name when set
};

// Keeps an option out of the job header. It differs from a null `describe`, which would print a
// set switch by its name. Used where another row speaks for the option (/SEC appears through
// /COPY) or where nothing is to be shown.
void hidden(const Options&, Header&) {}

// Both ends of the range are included. `out` already holds the parsed number when the range check
// fails, so callers must go by the result and not by `out`.
bool number_in(Arg& a, uint64_t& out, uint64_t lo, uint64_t hi) {
    return a.has_value && parse_uint(a.value, out) && out >= lo && out <= hi;
}

bool copy_flags(Options& o, Arg& a) {
    // Starts from nothing, so a second /COPY replaces the first instead of adding to it: /COPY:DAT
    // /COPY:D copies contents only.
    CopyFlags c{false, false, false, false, false};
    bool ok = a.has_value && !a.value.empty();
    for (char ch : casefold::UpperAscii(a.value)) {
        switch (ch) {
            case 'D':
                c.data = true;
                break;
            case 'A':
                c.attrs = true;
                break;
            case 'T':
                c.times = true;
                break;
            case 'S':
                c.acl = true;
                break;
            case 'O':
                c.owner = true;
                break;
            // Accepted so that existing command lines keep working; they set nothing and do not
            // show in the header.
            case 'U':
            case 'X':
                break;
            default:
                ok = false;
        }
    }
    o.copy = c;
    // The last of /COPY, /SEC, /COPYALL and /NOCOPY wins, so each of the first three has to take
    // back an earlier /NOCOPY.
    o.no_copy = false;
    return ok;
}

bool dir_copy_flags(Options& o, Arg& a) {
    DirCopyFlags d{false, false};
    bool ok = a.has_value && !a.value.empty();
    for (char ch : casefold::UpperAscii(a.value)) {
        switch (ch) {
            case 'A':
                d.attrs = true;
                break;
            case 'T':
                d.times = true;
                break;
            // Valid letters without a field of their own. /DCOPY:D therefore leaves both flags
            // false, the same state as /NODCOPY.
            case 'D':
            case 'E':
            case 'X':
                break;
            default:
                ok = false;
        }
    }
    o.dir_copy = d;
    return ok;
}

// Shared by the four age options. `limit` is the moment to compare with, `given` the number as
// typed for the header; both stay untouched when the value is bad, so neither is set without the
// other.
bool age_limit(Arg& a, std::optional<time_t>& limit, std::optional<uint64_t>& given) {
    time_t t = 0;
    uint64_t raw = 0;
    if (!a.has_value || !parse_age(a.value, a.now, t, raw)) return false;
    limit = t;
    given = raw;
    return true;
}

bool log_file(Options& o, Arg& a) {
    o.log_file = a.value;
    // One handler serves all four log options and reads the variant from the name: UNILOG+ ends in
    // '+' and begins with UNI, so it sets both fields. All three fields are assigned each time, so
    // a later log option replaces an earlier one completely.
    o.log_append = a.name.back() == '+';
    o.log_unicode = a.name.rfind("UNI", 0) == 0;
    return a.has_value && !a.value.empty();
}

// For ignored switches: /Z is accepted, /Z:1 is refused. A handler is needed because these rows
// have no flag, and take_option refuses a stray value by itself only for rows with one.
bool no_value(Options&, Arg& a) {
    return !a.has_value;
}

// Lambdas without captures turn into the plain function pointers the table holds.
const OptionSpec kOptions[] = {
    // Listed in the order the job header shows them.
    {"L", Group::Logging, "", &Options::list_only},
    {"X", Group::Logging, "", &Options::report_all_extras},
    {"V", Group::Logging, "", &Options::verbose},
    {"TS", Group::Logging, "", &Options::timestamps},
    {"FP", Group::Logging, "", &Options::full_paths},
    {"BYTES", Group::Logging, "", &Options::raw_bytes},
    {"NS", Group::Logging, "", &Options::no_sizes},
    {"NC", Group::Logging, "", &Options::no_classes},
    {"NFL", Group::Logging, "", &Options::no_file_lines},
    {"NDL", Group::Logging, "", &Options::no_dir_lines},
    {"NP", Group::Logging, "", &Options::no_progress, nullptr, hidden},
    {"LOG", Group::Logging, ":f", nullptr, log_file, hidden},
    {"LOG+", Group::Logging, ":f", nullptr, log_file, hidden},
    {"UNILOG", Group::Logging, ":f", nullptr, log_file, hidden},
    {"UNILOG+", Group::Logging, ":f", nullptr, log_file, hidden},
    {"TEE", Group::Logging, "", &Options::tee},
    {"NJH", Group::Logging, "", &Options::no_job_header},
    {"NJS", Group::Logging, "", &Options::no_job_summary},
    {"S", Group::Copy, "", &Options::subdirs, nullptr,
     [](const Options& o, Header& h) {
         // Asks recurse() and not the flag, so the header shows what the job does and not only
         // whether /S was typed.
         if (o.recurse()) h.add("/S");
     }},
    {"E", Group::Copy, "", &Options::empty_dirs},
    {"LEV", Group::Copy, ":n", nullptr,
     [](Options& o, Arg& a) {
         uint64_t n = 0;
         // 0 is out of range because max_level 0 stands for "not given": the header below leaves
         // it out.
         const bool ok = number_in(a, n, 1, 1000000);
         o.max_level = static_cast<unsigned>(n);
         return ok;
     },
     [](const Options& o, Header& h) {
         if (o.max_level) h.add("/LEV:" + std::to_string(o.max_level));
     }},
    {"CREATE", Group::Copy, "", &Options::create_only},
    {"SJ", Group::Copy, "", &Options::dir_links_as_links},
    {"SL", Group::Copy, "", &Options::links_as_links},
    {"MT", Group::Copy, "[:n]", nullptr,
     [](Options& o, Arg& a) {
         // A bare /MT means 8 threads; with a value, 1 to 128.
         uint64_t n = 8;
         const bool ok = !a.has_value || number_in(a, n, 1, 128);
         o.threads = static_cast<unsigned>(n);
         // Set even for /MT:1, where the thread count alone would not show that the option was
         // used. Both the header and the check against /IPG depend on it.
         o.threads_given = true;
         a.mt_index = a.index;
         return ok;
     },
     [](const Options& o, Header& h) {
         if (o.threads > 1 || o.threads_given) h.add("/MT:" + std::to_string(o.threads));
     }},
    {"DCOPY", Group::Copy, ":[DATEX]", nullptr, dir_copy_flags,
     [](const Options& o, Header& h) {
         const DirCopyFlags& d = o.dir_copy;
         // /DCOPY:D, /DCOPY:E and /NODCOPY end in the same state, so all of them are shown as
         // /NODCOPY.
         if (!d.attrs && !d.times) return h.add("/NODCOPY");
         // D is printed whether it was typed or not, since no field records it: /DCOPY:T shows as
         // /DCOPY:DT.
         h.add(std::string("/DCOPY:D") + (d.attrs ? "A" : "") + (d.times ? "T" : ""));
     }},
    {"NODCOPY", Group::Copy, "", nullptr,
     [](Options& o, Arg& a) {
         o.dir_copy = DirCopyFlags{false, false};
         return !a.has_value;
     },
     hidden},
    {"COPY", Group::Copy, ":[DATSOUX]", nullptr, copy_flags,
     [](const Options& o, Header& h) {
         // Tested first because /NOCOPY also clears every copy flag, which would otherwise print
         // as a bare "/COPY:".
         if (o.no_copy) return h.add("/NOCOPY");
         std::string c;
         if (o.copy.data) c += 'D';
         if (o.copy.attrs) c += 'A';
         if (o.copy.times) c += 'T';
         if (o.copy.acl) c += 'S';
         if (o.copy.owner) c += 'O';
         h.add("/COPY:" + c);
     }},
    {"SEC", Group::Copy, "", nullptr,
     [](Options& o, Arg& a) {
         o.copy = CopyFlags{true, true, true, true, false};
         o.no_copy = false;
         return !a.has_value;
     },
     hidden},
    {"COPYALL", Group::Copy, "", nullptr,
     [](Options& o, Arg& a) {
         o.copy = CopyFlags{true, true, true, true, true};
         o.no_copy = false;
         return !a.has_value;
     },
     hidden},
    {"NOCOPY", Group::Copy, "", &Options::no_copy,
     [](Options& o, Arg&) {
         // no_copy was already set through the row's flag; clearing the single flags as well keeps
         // the two from contradicting each other.
         o.copy = CopyFlags{false, false, false, false, false};
         return true;
     },
     hidden},
    {"SECFIX", Group::Copy, "", &Options::fix_security},
    {"TIMFIX", Group::Copy, "", &Options::fix_times},
    {"PURGE", Group::Copy, "", &Options::purge, nullptr,
     [](const Options& o, Header& h) {
         // /MIR turns purge on too, so this row prints for both options and the /MIR row itself
         // stays hidden. Without that, a mirror job would name one of them twice or not at all.
         if (o.mirror) return h.add("/PURGE /MIR");
         if (o.purge) h.add("/PURGE");
     }},
    {"MIR", Group::Copy, "", &Options::mirror,
     [](Options& o, Arg&) {
         // The row's flag has already set `mirror`. The two implied switches are stored as if
         // typed, so code that asks for `purge` or `empty_dirs` need not know about /MIR.
         o.purge = o.empty_dirs = true;
         return true;
     },
     hidden},
    {"MOV", Group::Copy, "", &Options::move_files, nullptr,
     [](const Options& o, Header& h) {
         // /MOVE sets move_files as well, so the wider option is tested first and only one of the
         // two names is printed.
         if (o.move_all) return h.add("/MOVE");
         if (o.move_files) h.add("/MOV");
     }},
    {"MOVE", Group::Copy, "", &Options::move_all,
     [](Options& o, Arg&) {
         o.move_files = true;
         return true;
     },
     hidden},
    {"A+", Group::Copy, ":[RASHCNET]", nullptr,
     [](Options& o, Arg& a) {
         // O is missing from the letters allowed here, though /A- and the attribute filters take
         // it.
         if (!a.has_value || !parse_attrs(a.value, "RASHCNET", o.add_attrs)) return false;
         // A known letter with a reason of its own: `why` replaces the general "bad or missing
         // value" in the error text.
         if (o.add_attrs & kAttrH) a.why = "H would mean renaming the file on Linux";
         return !(o.add_attrs & kAttrH);
     },
     [](const Options& o, Header& h) {
         if (o.add_attrs) h.add("/A+:" + attr_letters(o.add_attrs));
     }},
    {"A-", Group::Copy, ":[RASHCNETO]", nullptr,
     [](Options& o, Arg& a) {
         return a.has_value && parse_attrs(a.value, "RASHCNETO", o.remove_attrs);
     },
     [](const Options& o, Header& h) {
         if (o.remove_attrs) h.add("/A-:" + attr_letters(o.remove_attrs));
     }},
    {"A", Group::Selection, "", &Options::archive_only},
    {"IA", Group::Selection, ":[RASHCNETO]", nullptr,
     [](Options& o, Arg& a) {
         return a.has_value && parse_attrs(a.value, "RASHCNETO", o.include_attrs);
     },
     [](const Options& o, Header& h) {
         if (o.include_attrs) h.add("/IA:" + attr_letters(o.include_attrs));
     }},
    {"XA", Group::Selection, ":[RASHCNETO]", nullptr,
     [](Options& o, Arg& a) {
         return a.has_value && parse_attrs(a.value, "RASHCNETO", o.exclude_attrs);
     },
     [](const Options& o, Header& h) {
         if (o.exclude_attrs) h.add("/XA:" + attr_letters(o.exclude_attrs));
     }},
    {"XF", Group::Selection, " names...", nullptr,
     [](Options&, Arg& a) {
         a.list = Arg::kFileList;
         return !a.has_value;
     },
     hidden},
    {"XD", Group::Selection, " names...", nullptr,
     [](Options&, Arg& a) {
         a.list = Arg::kDirList;
         return !a.has_value;
     },
     hidden},
    {"XC", Group::Selection, "", &Options::exclude_changed},
    {"XN", Group::Selection, "", &Options::exclude_newer},
    {"XO", Group::Selection, "", &Options::exclude_older},
    {"XX", Group::Selection, "", &Options::exclude_extras},
    {"XL", Group::Selection, "", &Options::exclude_lonely},
    {"IS", Group::Selection, "", &Options::include_same},
    {"IT", Group::Selection, "", &Options::include_tweaked},
    {"MAX", Group::Selection, ":n", nullptr,
     [](Options& o, Arg& a) {
         uint64_t n = 0;
         // Gives the optional a value first, so that number_in has a uint64_t inside it to write
         // to. An empty optional means no limit was asked for, which is not the same as /MAX:0.
         o.max_size = n;
         return number_in(a, *o.max_size, 0, UINT64_MAX);
     },
     [](const Options& o, Header& h) {
         if (o.max_size) h.add("/MAX:" + std::to_string(*o.max_size));
     }},
    {"MIN", Group::Selection, ":n", nullptr,
     [](Options& o, Arg& a) {
         uint64_t n = 0;
         // Engaged before it is written through, as for /MAX.
         o.min_size = n;
         return number_in(a, *o.min_size, 0, UINT64_MAX);
     },
     [](const Options& o, Header& h) {
         if (o.min_size) h.add("/MIN:" + std::to_string(*o.min_size));
     }},
    {"MAXAGE", Group::Selection, ":n", nullptr,
     [](Options& o, Arg& a) { return age_limit(a, o.max_age, o.max_age_given); },
     [](const Options& o, Header& h) {
         // Prints the number as typed, 7 or 20240131, and not the time it was turned into.
         if (o.max_age_given) h.add("/MAXAGE:" + std::to_string(*o.max_age_given));
     }},
    {"MINAGE", Group::Selection, ":n", nullptr,
     [](Options& o, Arg& a) { return age_limit(a, o.min_age, o.min_age_given); },
     [](const Options& o, Header& h) {
         if (o.min_age_given) h.add("/MINAGE:" + std::to_string(*o.min_age_given));
     }},
    {"MAXLAD", Group::Selection, ":n", nullptr,
     [](Options& o, Arg& a) { return age_limit(a, o.max_access, o.max_access_given); },
     [](const Options& o, Header& h) {
         if (o.max_access_given) h.add("/MAXLAD:" + std::to_string(*o.max_access_given));
     }},
    {"MINLAD", Group::Selection, ":n", nullptr,
     [](Options& o, Arg& a) { return age_limit(a, o.min_access, o.min_access_given); },
     [](const Options& o, Header& h) {
         if (o.min_access_given) h.add("/MINLAD:" + std::to_string(*o.min_access_given));
     }},
    {"XJ", Group::Selection, "", &Options::exclude_links},
    {"XJD", Group::Selection, "", &Options::exclude_dir_links},
    {"XJF", Group::Selection, "", &Options::exclude_file_links},
    {"FFT", Group::Selection, "", &Options::fat_times},
    {"DST", Group::Selection, "", &Options::dst_shift},
    {"R", Group::Retry, ":n", nullptr,
     [](Options& o, Arg& a) {
         if (!number_in(a, o.retries, 0, UINT64_MAX)) return false;
         // Too large a number is lowered to the limit without an error; only text that is no
         // number of up to 19 digits is refused. The header then shows the lowered value.
         o.retries = std::min(o.retries, kMaxRetries);
         return true;
     },
     [](const Options& o, Header& h) { h.add("/R:" + std::to_string(o.retries)); }},
    {"W", Group::Retry, ":n", nullptr,
     [](Options& o, Arg& a) {
         if (!number_in(a, o.wait, 0, UINT64_MAX)) return false;
         // Capped in the same way as /R, so a huge wait is accepted but shortened.
         o.wait = std::min(o.wait, kMaxWaitSeconds);
         return true;
     },
     [](const Options& o, Header& h) { h.add("/W:" + std::to_string(o.wait)); }},
    // Accepted for compatibility; they cannot change what is copied or counted.
    {"Z", Group::Ignored, "", nullptr, no_value, hidden},
    {"IPG", Group::Ignored, ":n", nullptr,
     [](Options&, Arg& a) {
         uint64_t n;
         // The gap itself is dropped; only the fact and the position of the option are kept, for
         // the check against /MT after the loop.
         a.ipg_given = true;
         a.ipg_index = a.index;
         return number_in(a, n, 0, UINT64_MAX);
     },
     hidden},
    {"J", Group::Ignored, "", nullptr, no_value, hidden},
    {"NOOFFLOAD", Group::Ignored, "", nullptr, no_value, hidden},
    {"COMPRESS", Group::Ignored, "", nullptr, no_value, hidden},
    {"SPARSE", Group::Ignored, ":y|n", nullptr,
     [](Options&, Arg& a) {
         return a.has_value &&
                (casefold::UpperAscii(a.value) == "Y" || casefold::UpperAscii(a.value) == "N");
     },
     hidden},
    {"NOCLONE", Group::Ignored, "", nullptr, no_value, hidden},
    {"IOMAXSIZE", Group::Ignored, ":n", nullptr,
     [](Options&, Arg& a) { return a.has_value && parse_scaled(a.value); }, hidden},
    {"IORATE", Group::Ignored, ":n", nullptr,
     [](Options&, Arg& a) { return a.has_value && parse_scaled(a.value); }, hidden},
    {"THRESHOLD", Group::Ignored, ":n", nullptr,
     [](Options&, Arg& a) { return a.has_value && parse_scaled(a.value); }, hidden},
    {"REG", Group::Ignored, "", nullptr, no_value, hidden},
    {"TBD", Group::Ignored, "", nullptr, no_value, hidden},
    {"ETA", Group::Ignored, "", nullptr, no_value, hidden},
    {"UNICODE", Group::Ignored, "", nullptr, no_value, hidden},
    // Refused: each would promise something this tool cannot do on Linux.
    {"B", Group::Refused, ""},
    {"ZB", Group::Refused, ""},
    {"EFSRAW", Group::Refused, ""},
    {"FAT", Group::Refused, ""},
    {"256", Group::Refused, ""},
    {"MON", Group::Refused, ""},
    {"MOT", Group::Refused, ""},
    {"RH", Group::Refused, ""},
    {"PF", Group::Refused, ""},
    {"M", Group::Refused, ""},
    {"IM", Group::Refused, ""},
    {"LFSM", Group::Refused, ""},
    {"JOB", Group::Refused, ""},
    {"SAVE", Group::Refused, ""},
    {"QUIT", Group::Refused, ""},
    {"NOSD", Group::Refused, ""},
    {"NODD", Group::Refused, ""},
    {"IF", Group::Refused, ""},
};

// Expects the name in upper case and without its slash, as take_option prepares it. Whole names
// are compared, so LOG never answers for LOG+ and no abbreviation is accepted. Null means unknown.
const OptionSpec* find_option(const std::string& name) {
    for (const auto& spec : kOptions)
        if (name == spec.name) return &spec;
    return nullptr;
}

}  // namespace

// Tells options from names by shape alone, not by the table. "/data/old" has a second slash and is
// taken as a name, so full paths work after /XD. "/data" has the shape of an option and ends as an
// unknown one, which is reported instead of being used as a pattern.
bool is_option_shaped(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '/') return false;
    size_t colon = arg.find(':');
    // Only the part before the first colon is judged, so the slashes in "/LOG:/tmp/a.log" do not
    // count against it.
    std::string name = arg.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
    if (name == "?") return true;
    if (name.empty()) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return false;
    }
    return true;
}

namespace {

// A word that is not an option: an item of the /XF or /XD list it follows, or a file pattern.
// Why it is refused, or nothing.
std::string take_name(Options& o, const Arg& a, const std::string& arg) {
    // The list stays open for every following word until the next option, so "/XF a b /S c"
    // excludes a and b and takes c as a file pattern.
    if (a.list == Arg::kFileList) {
        o.exclude_files.push_back(arg);
    } else if (a.list == Arg::kDirList) {
        o.exclude_dirs.push_back(arg);
    } else {
        // Applies to patterns only. Items of the two lists above may hold slashes, which is how
        // NameList knows to compare them with full paths.
        if (arg.empty() || arg.find('/') != std::string::npos)
            return "a file pattern is a name, not a path";
        o.patterns.push_back(arg);
    }
    return {};
}

// An option, the `index`th argument. Why it is refused, or nothing.
std::string take_option(Options& o, Arg& a, const std::string& arg, size_t index) {
    // Any option closes an open list. This must come before the handler runs, because the /XF and
    // /XD handlers open theirs again through the same field.
    a.list = Arg::kNoList;
    const size_t colon = arg.find(':');
    // Records the colon, not the text after it: "/R:" has a value, an empty one, and each handler
    // decides whether that will do.
    a.has_value = colon != std::string::npos;
    // For "/r:5" the colon is at 2, so one character is taken and the name is "R". The value keeps
    // its case and any further colons, as a log file name may need.
    a.name = casefold::UpperAscii(arg.substr(1, a.has_value ? colon - 1 : std::string::npos));
    a.value = a.has_value ? arg.substr(colon + 1) : std::string();
    a.index = index;
    // The Arg is reused from word to word; a complaint left over from an earlier option must not
    // be attached to this one.
    a.why.clear();

    const OptionSpec* spec = find_option(a.name);
    if (!spec) return "unknown option";
    if (spec->group == Group::Refused)
        return "/" + a.name + " is not supported by ferrycopy on Linux";
    bool ok = true;
    if (spec->flag) {
        o.*spec->flag = true;
        // A plain switch with a value, such as /S:1, is refused even when the row's handler would
        // accept it.
        ok = !a.has_value;
    }
    // The handler runs in any case and can add a failure, but its success does not cancel the one
    // found above.
    if (spec->apply) ok = spec->apply(o, a) && ok;
    if (!ok) return a.why.empty() ? "bad or missing value" : a.why;
    return {};
}

}  // namespace

ParseResult parse_args(const std::vector<std::string>& args, time_t now) {
    ParseResult r;
    Options& o = r.options;
    auto invalid = [&](size_t index, const std::string& why) {
        r.ok = false;
        // `args` does not hold the program's name, so index 0 is the source folder and is reported
        // as #1, the first option after both folders as #3.
        r.error = "ERROR : Invalid Parameter #" + std::to_string(index + 1) + " : \"" +
                  args[index] + "\"";
        if (!why.empty()) r.error += "\n        " + why;
        return r;
    };

    // Only alone: the first two arguments are always the folders, whatever they look like.
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help" || args[0] == "--version")) {
        // main gives exit code 0 for help asked for in this way, but the fatal code for /? and for
        // an empty command line, where only `help` is set. `asked` is what keeps the two apart.
        o.asked = args[0] == "--version" ? Options::Asked::Version : Options::Asked::Help;
        o.help = o.asked == Options::Asked::Help;
        r.ok = true;
        return r;
    }
    // Looked for among all words before anything else is checked, so /? brings the help even next
    // to missing folders or bad options.
    if (args.empty() || std::find(args.begin(), args.end(), "/?") != args.end()) {
        o.help = true;
        r.ok = true;
        return r;
    }
    if (args.size() < 2) {
        r.error = "ERROR : No destination folder given.";
        return r;
    }
    // An empty folder name is refused here and not left to mean something further on; a shell
    // variable that was not set can produce one.
    if (args[0].empty()) return invalid(0, "the source folder is empty");
    if (args[1].empty()) return invalid(1, "the destination folder is empty");
    o.source = strip_trailing_slashes(args[0]);
    o.dest = strip_trailing_slashes(args[1]);

    // Lives for the whole loop on purpose: the open list and the /IPG and /MT positions must
    // outlast the word that set them.
    Arg a;
    // Every age option counts back from this same moment, so /MAXAGE:5 and /MINAGE:5 in one
    // command give the same limit.
    a.now = now;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string why =
            is_option_shaped(args[i]) ? take_option(o, a, args[i], i) : take_name(o, a, args[i]);
        if (!why.empty()) return invalid(i, why);
    }
    // Checked after the loop, so the order of the two does not matter. With /MT as argument 3 and
    // /IPG:10 as argument 4, the message names #4, the word that made the command line
    // contradictory.
    if (a.ipg_given && o.threads_given)
        return invalid(std::max(a.ipg_index, a.mt_index), "/IPG cannot be combined with /MT");
    r.ok = true;
    return r;
}

// Rebuilds the options from the parsed fields, not from the words typed. The result is therefore
// normalized: table order, upper-case names, no repeats of a switch, and implied or capped values
// as they will apply.
std::string Options::describe() const {
    Header h;
    // No patterns means every file, and that is spelled out as the pattern with the same effect.
    if (patterns.empty()) h.add("*.*");
    for (const auto& p : patterns) h.add(p);
    for (const auto& spec : kOptions) {
        if (spec.group == Group::Ignored || spec.group == Group::Refused) continue;
        // A row's own describe function takes precedence over its flag; without one, a set flag
        // prints the option's name, and a row with neither prints nothing.
        if (spec.describe) {
            spec.describe(*this, h);
        } else if (spec.flag && this->*spec.flag) {
            h.add(std::string("/") + spec.name);
        }
    }
    return h.text;
}

namespace {

constexpr const char kHelpIntro[] =
    "Usage: ferrycopy <source> <destination> [<file> ...] [<options>]\n"
    "Copies a folder tree, with the command line and exit codes of ROBOCOPY.\n"
    "\n"
    "Examples:\n"
    "  ferrycopy ~/Documents /media/stick/Documents /E\n"
    "      copy the tree, empty folders too; files already there and unchanged stay\n"
    "  ferrycopy ~/Photos /media/backup/Photos /MIR /LOG:photos.log\n"
    "      make the destination a mirror: also delete what the source no longer has,\n"
    "      with the report in photos.log\n"
    "  ferrycopy ~/notes /mnt/share/notes *.txt /S /L\n"
    "      list the .txt files a copy with subfolders would copy, and copy nothing\n"
    "\n"
    "  The first two arguments are always the source and destination folders. Options\n"
    "  start with '/', ignore case, and take values after ':' (e.g. /R:0). Later\n"
    "  arguments that are not options are file patterns ('*' and '?'; default all).\n"
    "  -h or --help alone prints this help, --version alone the version (exit code 0);\n"
    "  /? prints this help as ROBOCOPY does (exit code 16).\n"
    "\n";

// The options by group, wrapped to fit a terminal.
std::string option_list_help() {
    // Built from kOptions, so a new row appears in the help without further work. The groups
    // follow the order below; within a group, options keep their table order.
    std::string t;
    const struct {
        Group group;
        const char* label;
    } groups[] = {{Group::Copy, "Copy:"},
                  {Group::Selection, "Selection:"},
                  {Group::Retry, "Retry:"},
                  {Group::Logging, "Logging:"},
                  {Group::Ignored, "Accepted and ignored:"},
                  {Group::Refused, "Refused (exit 16):"}};
    for (const auto& g : groups) {
        std::string line = g.label;
        // Pads the label to 11 columns, or to one space past a longer one: "Copy:" becomes 11
        // wide, "Accepted and ignored:" with its 21 characters becomes 22.
        line.resize(std::max<size_t>(line.size() + 1, 11), ' ');
        bool first = true;
        for (const auto& spec : kOptions) {
            if (spec.group != g.group) continue;
            const std::string item = std::string("/") + spec.name + spec.shape;
            // Breaks before the item that would take the line past 84 columns, counting the space
            // in front of it. `first` makes sure a line holds at least one item, so an overlong
            // item cannot cause an endless run of blank lines.
            if (!first && line.size() + 1 + item.size() > 84) {
                t += line + "\n";
                // Continuation lines are indented by the same 11 columns as the padded labels.
                line = std::string(11, ' ');
                first = true;
            }
            line += (first ? "" : " ") + item;
            first = false;
        }
        t += line + "\n";
    }
    return t;
}

// The text begins with a line break right after the opening parenthesis, which gives the blank
// line between this section and the option list.
constexpr const char kHelpOnLinux[] = R"(
How Windows attributes map onto Linux: each is read from Windows' own attributes
where the file system keeps them (user.DOSATTRIB as Samba and Wine write it,
ntfs-3g's system.ntfs_attrib_be, FAT's attribute byte through the kernel), and:
  R  also when the owner write bit is clear
  A  always set where no Windows attributes are kept (/A then selects every file)
  H  also when the name begins with '.'
  /A+:R clears all write bits, /A-:R sets the owner write bit; other letters have
  no effect; H is refused.

/COPY flags on Linux:
  D contents (written under a temporary name, renamed into place when complete)
  A permission bits (mode & 0777)        T modification and access times
  S POSIX ACLs                           O owner and group (a refusal fails the file
                                           unless the file system keeps no owners)
  U X no effect
/DCOPY flags: A permission bits (the owner keeps rwx), T times; D E X no effect.
)";

constexpr const char kHelpCareful[] = R"(
Where ferrycopy is more careful than ROBOCOPY, to keep a backup safe:
  /PURGE and /MIR are refused (exit 16) when the source holds nothing this job would
  copy or walk (after /XD, /XF, /XA and the other selections) and the destination is
  not empty: an unmounted or emptied disk must not wipe its backup.
  Nothing in a destination folder is deleted unless its source folder was read
  completely and every entry in it examined: an entry that cannot be examined (an I/O
  or permission error, a link whose target is missing or loops) is a failure (8), and
  a source folder that cannot be opened keeps its whole destination subtree.
  A purge never deletes the source or a folder it lies in, also when seen through a
  bind mount or a second mount, and never enters another file system below an extra
  folder. A deletion that fails is retried like a copy and counted as a failure (8).
  Ctrl+C stops a deletion between two entries.
)";

// Unlike the other sections, this one starts directly with text: help_text() puts it straight
// after the /R and /W line, as part of the same list.
constexpr const char kHelpNamesAndPowerCuts[] =
    R"(  A temporary file (.fc~ and the run's machine, boot, process and a random part)
  that a killed run of this machine left, in this boot or an earlier one, is removed
  by the next run, with a line in the report (unless /XF, /XD or /XX leave it, as
  they leave an extra); one of another machine's run is left
  and noted after the summary, or deleted as an extra by /PURGE.
  Names Windows cannot open (< > : " / \ | ? *, controls, CON, NUL, COM1, LPT1 and
  the like, a trailing dot or space) are not written to NTFS, exFAT, FAT or SMB
  shares: each fails (8) with that reason.
  Sparse files stay sparse.
  Times are compared at the resolution the destination keeps (2 s on FAT, 1 s on
  exFAT through FUSE and on SFTP shares, 100 ns on NTFS), found once per file system
  with a probe: an unchanged file is not copied again. /FFT still allows 2 s.
  On a destination that ignores case (FAT, exFAT, NTFS, most network shares), names
  it cannot tell apart are not copied over each other: the name it already holds, or
  else the first, is copied, and each other one fails (8) with a reason naming it.
  No destination entry that answers to a source name counts as extra.

What a power cut can leave behind (a file takes its real name only after all of it
was written and closed; a failed file leaves an older copy whole):
  The run ends only when what it wrote is on the device: before the summary every
  destination file system it changed is flushed (on FUSE, its driver too), so a
  stick may be pulled out once the tool has ended; a stop skips that flush and says
  so. A write error the device reports only then is a failure (8): "the destination
  reported a write error while saving the data to the device". A power cut during
  the run can still cost the files copied in its last seconds (missing, empty,
  shorter, or an older copy back); the next run copies them again. FAT and exFAT
  may also need a check.
  Network shares and other FUSE file systems (sshfs, NFS, SMB/CIFS, 9p, ...) may
  report a failed write only at the close or a flush: there each file is closed
  before it takes its name, the close waiting until the server has every write (9p
  and the others whose close does not wait are flushed with fsync first), so a full
  or lost share fails the file, and a power cut here leaves no partial file under a
  real name. The server's own disk is not flushed (on sshfs and SMB, as with cp and
  rsync): its power cut can still cost the files it took in its last seconds.
  A mode or owner the destination cannot keep (FAT) is not a failure. A file larger
  than the destination holds (FAT: 4 GiB - 1) or a name it refuses (: ? * " < > |
  on FAT and Windows) fails with a reason that says so; a folder of such a name
  fails once, and what lies below it counts as failed with it.
)";

constexpr const char kHelpOtherUsers[] = R"(
When another user can write the source or the destination (a run as root):
  Every entry below the two folders given is reached from them through no link, in
  every pass: the copy, property updates, /PURGE and /MIR deletions, the /MOV and
  /MOVE removals and the last pass over folder modes and times. Nothing is changed
  through a link in the destination: a link is replaced by a copy, or left alone and
  counted as a failure (8). A source entry swapped for a link after it was listed is
  not read through it, and a followed link must still lead to what was listed.
  /MOV and /MOVE delete a source file only after a complete copy of its contents (not
  after /CREATE or a properties-only /COPY) is on the device (sources wait in a batch
  for the destination's flush; a stop or kill before it leaves them), and only while
  it is unchanged (size, modification time), still under its name and open nowhere
  else (it is renamed to a private name, then removed under a write lease);
  otherwise it stays and counts as a failure (8).
  Nothing is deleted through a link: what a move reaches through a followed link is
  copied and left where it is; the link itself is what the move removes.
  Folders go deepest first, each only while it is the folder the walk emptied.
  Not promised: links in the source are followed by default, as ROBOCOPY does, so a
  run copies whatever a user who can write the source links to (the links are
  checked, the targets are not); /XJ, /XJD, /XJF or /SL keep a run to the tree
  itself. The two folders given are taken as named, links in their paths included.
  A destination file hard-linked to a file elsewhere is that file: a properties-only
  /COPY, /SECFIX or /TIMFIX changes it (the kernel's protected_hardlinks keeps users
  from linking files they do not own).
)";

}  // namespace

const std::string& help_text() {
    // Put together on the first call and kept until the program ends, so the returned reference,
    // and a c_str() taken from it, stays valid for callers.
    static const std::string text = [] {
        std::string t = kHelpIntro;
        t += option_list_help();
        t += kHelpOnLinux;
        // The numbers come from the constants the program exits with, so the help cannot drift
        // away from the real codes.
        t += "\nExit code bits: " + std::to_string(kExitCopied) + " files copied, " +
             std::to_string(kExitExtras) + " extras, " + std::to_string(kExitMismatches) +
             " mismatches, " + std::to_string(kExitFailures) + " failures, " +
             std::to_string(kExitFatal) + " fatal error.\n";
        t += kHelpCareful;
        // Completes the list that kHelpCareful ends with, and takes the limits from the same
        // constants the /R and /W handlers cap to.
        t += "  /R is at most " + std::to_string(kMaxRetries) + " and /W at most " +
             std::to_string(kMaxWaitSeconds) + " seconds.\n";
        t += kHelpNamesAndPowerCuts;
        t += kHelpOtherUsers;
        return t;
    }();
    return text;
}

}  // namespace ferrycopy
