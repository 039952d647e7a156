#include "options.hpp"

#include <cctype>
#include <cstring>

namespace ferrycopy {

namespace {

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool parse_uint(const std::string& s, uint64_t& out) {
    if (s.empty() || s.size() > 19) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    out = v;
    return true;
}

// Letters from `allowed` only, each mapped to its attribute bit.
bool parse_attrs(const std::string& value, const char* allowed, unsigned& out) {
    if (value.empty()) return false;
    unsigned bits = 0;
    for (char c : upper(value)) {
        if (!std::strchr(allowed, c)) return false;
        const char* order = "RASHCNETO";
        bits |= 1u << (std::strchr(order, c) - order);
    }
    out = bits;
    return true;
}

std::string attr_letters(unsigned bits) {
    std::string s;
    const char* order = "RASHCNETO";
    for (int i = 0; i < 9; ++i)
        if (bits & (1u << i)) s += order[i];
    return s;
}

// n < 1900: n days before now; otherwise YYYYMMDD, local midnight starting that day.
bool parse_age(const std::string& value, time_t now, time_t& out, uint64_t& raw) {
    uint64_t n;
    if (!parse_uint(value, n)) return false;
    raw = n;
    if (n < 1900) {
        out = now - static_cast<time_t>(n) * 86400;
        return true;
    }
    if (value.size() != 8) return false;
    struct tm tm {};
    tm.tm_year = static_cast<int>(n / 10000) - 1900;
    tm.tm_mon = static_cast<int>(n / 100 % 100) - 1;
    tm.tm_mday = static_cast<int>(n % 100);
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31) return false;
    const int mon = tm.tm_mon, mday = tm.tm_mday;
    out = mktime(&tm);
    return out != static_cast<time_t>(-1) && tm.tm_mon == mon && tm.tm_mday == mday;
}

// Tuning values of ignored options: a number with an optional K, M or G.
bool parse_scaled(const std::string& value) {
    if (value.empty()) return false;
    std::string digits = value;
    char last = static_cast<char>(std::toupper(static_cast<unsigned char>(value.back())));
    if (last == 'K' || last == 'M' || last == 'G') digits.pop_back();
    uint64_t n;
    return parse_uint(digits, n);
}

std::string strip_trailing_slashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

bool is_option_shaped(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '/') return false;
    size_t colon = arg.find(':');
    std::string name = arg.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
    if (name == "?") return true;
    if (name.empty()) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return false;
    }
    return true;
}

ParseResult parse_args(const std::vector<std::string>& args, time_t now) {
    ParseResult r;
    Options& o = r.options;
    auto invalid = [&](size_t index, const std::string& why) {
        r.ok = false;
        r.error = "ERROR : Invalid Parameter #" + std::to_string(index + 1) + " : \"" +
                  args[index] + "\"";
        if (!why.empty()) r.error += "\n        " + why;
        return r;
    };

    for (const auto& a : args) {
        if (a == "/?") {
            o.help = true;
            r.ok = true;
            return r;
        }
    }
    if (args.empty()) {
        o.help = true;
        r.ok = true;
        return r;
    }
    if (args.size() < 2) {
        r.error = "ERROR : No destination folder given.";
        return r;
    }
    if (args[0].empty()) return invalid(0, "the source folder is empty");
    if (args[1].empty()) return invalid(1, "the destination folder is empty");
    o.source = strip_trailing_slashes(args[0]);
    o.dest = strip_trailing_slashes(args[1]);

    enum { kNone, kXF, kXD } list = kNone;
    bool ipg_given = false;
    size_t ipg_index = 0, mt_index = 0;

    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!is_option_shaped(arg)) {
            if (list == kXF) {
                o.xf.push_back(arg);
            } else if (list == kXD) {
                o.xd.push_back(arg);
            } else {
                if (arg.empty() || arg.find('/') != std::string::npos)
                    return invalid(i, "a file pattern is a name, not a path");
                o.patterns.push_back(arg);
            }
            continue;
        }
        list = kNone;
        size_t colon = arg.find(':');
        const bool has_value = colon != std::string::npos;
        const std::string name = upper(arg.substr(1, has_value ? colon - 1 : std::string::npos));
        const std::string value = has_value ? arg.substr(colon + 1) : std::string();

        auto flag = [&](bool& field) {
            field = true;
            return !has_value;
        };
        auto number = [&](uint64_t& field) { return has_value && parse_uint(value, field); };

        bool ok = true;
        if (name == "S") {
            ok = flag(o.subdirs);
        } else if (name == "E") {
            ok = flag(o.empty_dirs);
        } else if (name == "LEV") {
            uint64_t n = 0;
            ok = number(n) && n >= 1 && n <= 1000000;
            o.lev = static_cast<unsigned>(n);
        } else if (name == "COPY") {
            ok = has_value && !value.empty();
            CopyFlags c{false, false, false, false, false};
            for (char ch : upper(value)) {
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
                    case 'U':
                    case 'X':
                        break;
                    default:
                        ok = false;
                }
            }
            o.copy = c;
            o.nocopy = false;
        } else if (name == "DCOPY") {
            ok = has_value && !value.empty();
            DirCopyFlags d{false, false};
            for (char ch : upper(value)) {
                switch (ch) {
                    case 'A':
                        d.attrs = true;
                        break;
                    case 'T':
                        d.times = true;
                        break;
                    case 'D':
                    case 'E':
                    case 'X':
                        break;
                    default:
                        ok = false;
                }
            }
            o.dcopy = d;
        } else if (name == "SEC") {
            ok = !has_value;
            o.copy = CopyFlags{true, true, true, true, false};
            o.nocopy = false;
        } else if (name == "COPYALL") {
            ok = !has_value;
            o.copy = CopyFlags{true, true, true, true, true};
            o.nocopy = false;
        } else if (name == "NOCOPY") {
            ok = flag(o.nocopy);
            o.copy = CopyFlags{false, false, false, false, false};
        } else if (name == "NODCOPY") {
            ok = !has_value;
            o.dcopy = DirCopyFlags{false, false};
        } else if (name == "SECFIX") {
            ok = flag(o.secfix);
        } else if (name == "TIMFIX") {
            ok = flag(o.timfix);
        } else if (name == "PURGE") {
            ok = flag(o.purge);
        } else if (name == "MIR") {
            ok = flag(o.mir);
            o.purge = o.empty_dirs = true;
        } else if (name == "MOV") {
            ok = flag(o.mov);
        } else if (name == "MOVE") {
            ok = flag(o.move);
            o.mov = true;
        } else if (name == "A+" || name == "A-") {
            unsigned bits = 0;
            ok = has_value && parse_attrs(value, name == "A+" ? "RASHCNET" : "RASHCNETO", bits);
            if (ok && (bits & kAttrH)) return invalid(i, "H would mean renaming the file on Linux");
            (name == "A+" ? o.a_plus : o.a_minus) = bits;
        } else if (name == "CREATE") {
            ok = flag(o.create);
        } else if (name == "SJ") {
            ok = flag(o.sj);
        } else if (name == "SL") {
            ok = flag(o.sl);
        } else if (name == "MT") {
            uint64_t n = 8;
            ok = !has_value || (parse_uint(value, n) && n >= 1 && n <= 128);
            o.threads = static_cast<unsigned>(n);
            o.mt_given = true;
            mt_index = i;
        } else if (name == "A") {
            ok = flag(o.archive_only);
        } else if (name == "IA") {
            ok = has_value && parse_attrs(value, "RASHCNETO", o.ia);
        } else if (name == "XA") {
            ok = has_value && parse_attrs(value, "RASHCNETO", o.xa);
        } else if (name == "XF") {
            ok = !has_value;
            list = kXF;
        } else if (name == "XD") {
            ok = !has_value;
            list = kXD;
        } else if (name == "XC") {
            ok = flag(o.xc);
        } else if (name == "XN") {
            ok = flag(o.xn);
        } else if (name == "XO") {
            ok = flag(o.xo);
        } else if (name == "XX") {
            ok = flag(o.xx);
        } else if (name == "XL") {
            ok = flag(o.xl);
        } else if (name == "IS") {
            ok = flag(o.is);
        } else if (name == "IT") {
            ok = flag(o.it);
        } else if (name == "MAX" || name == "MIN") {
            uint64_t n;
            ok = number(n);
            (name == "MAX" ? o.max_size : o.min_size) = n;
        } else if (name == "MAXAGE" || name == "MINAGE" || name == "MAXLAD" || name == "MINLAD") {
            time_t t = 0;
            uint64_t raw = 0;
            ok = has_value && parse_age(value, now, t, raw);
            if (name == "MAXAGE") o.max_age = t, o.max_age_raw = raw;
            if (name == "MINAGE") o.min_age = t, o.min_age_raw = raw;
            if (name == "MAXLAD") o.max_lad = t, o.max_lad_raw = raw;
            if (name == "MINLAD") o.min_lad = t, o.min_lad_raw = raw;
        } else if (name == "XJ") {
            ok = flag(o.xj);
        } else if (name == "XJD") {
            ok = flag(o.xjd);
        } else if (name == "XJF") {
            ok = flag(o.xjf);
        } else if (name == "FFT") {
            ok = flag(o.fft);
        } else if (name == "DST") {
            ok = flag(o.dst);
        } else if (name == "R") {
            ok = number(o.retries);
        } else if (name == "W") {
            ok = number(o.wait);
        } else if (name == "L") {
            ok = flag(o.list_only);
        } else if (name == "X") {
            ok = flag(o.report_all_extras);
        } else if (name == "V") {
            ok = flag(o.verbose);
        } else if (name == "TS") {
            ok = flag(o.ts);
        } else if (name == "FP") {
            ok = flag(o.fp);
        } else if (name == "BYTES") {
            ok = flag(o.bytes);
        } else if (name == "NS") {
            ok = flag(o.ns);
        } else if (name == "NC") {
            ok = flag(o.nc);
        } else if (name == "NFL") {
            ok = flag(o.nfl);
        } else if (name == "NDL") {
            ok = flag(o.ndl);
        } else if (name == "NP") {
            ok = flag(o.np);
        } else if (name == "LOG" || name == "LOG+" || name == "UNILOG" || name == "UNILOG+") {
            ok = has_value && !value.empty();
            o.log_file = value;
            o.log_append = name.back() == '+';
            o.log_unicode = name.rfind("UNI", 0) == 0;
        } else if (name == "TEE") {
            ok = flag(o.tee);
        } else if (name == "NJH") {
            ok = flag(o.njh);
        } else if (name == "NJS") {
            ok = flag(o.njs);
        } else if (name == "Z" || name == "J" || name == "NOOFFLOAD" || name == "COMPRESS" ||
                   name == "NOCLONE" || name == "REG" || name == "TBD" || name == "ETA" ||
                   name == "UNICODE") {
            // Accepted for compatibility; they cannot change what is copied or counted.
            ok = !has_value;
        } else if (name == "IPG") {
            uint64_t n;
            ok = number(n);
            ipg_given = true;
            ipg_index = i;
        } else if (name == "SPARSE") {
            ok = has_value && (upper(value) == "Y" || upper(value) == "N");
        } else if (name == "IOMAXSIZE" || name == "IORATE" || name == "THRESHOLD") {
            ok = has_value && parse_scaled(value);
        } else if (name == "B" || name == "ZB" || name == "EFSRAW" || name == "FAT" ||
                   name == "256" || name == "MON" || name == "MOT" || name == "RH" ||
                   name == "PF" || name == "M" || name == "IM" || name == "LFSM" || name == "JOB" ||
                   name == "SAVE" || name == "QUIT" || name == "NOSD" || name == "NODD" ||
                   name == "IF") {
            return invalid(i, "/" + name + " is not supported by ferrycopy on Linux");
        } else {
            return invalid(i, "unknown option");
        }
        if (!ok) return invalid(i, "bad or missing value");
    }
    if (ipg_given && o.mt_given)
        return invalid(std::max(ipg_index, mt_index), "/IPG cannot be combined with /MT");
    if (o.mir) o.empty_dirs = true;
    r.ok = true;
    return r;
}

std::string Options::describe() const {
    std::string s;
    auto add = [&](const std::string& part) {
        if (!s.empty()) s += ' ';
        s += part;
    };
    if (patterns.empty()) add("*.*");
    for (const auto& p : patterns) add(p);
    if (list_only) add("/L");
    if (report_all_extras) add("/X");
    if (verbose) add("/V");
    if (ts) add("/TS");
    if (fp) add("/FP");
    if (bytes) add("/BYTES");
    if (ns) add("/NS");
    if (nc) add("/NC");
    if (nfl) add("/NFL");
    if (ndl) add("/NDL");
    if (tee) add("/TEE");
    if (njh) add("/NJH");
    if (njs) add("/NJS");
    if (recurse()) add("/S");
    if (empty_dirs) add("/E");
    if (lev) add("/LEV:" + std::to_string(lev));
    if (create) add("/CREATE");
    if (sj) add("/SJ");
    if (sl) add("/SL");
    if (threads > 1 || mt_given) add("/MT:" + std::to_string(threads));
    {
        std::string d;
        if (dcopy.attrs || dcopy.times)
            d = std::string("D") + (dcopy.attrs ? "A" : "") + (dcopy.times ? "T" : "");
        add(d.empty() ? "/NODCOPY" : "/DCOPY:" + d);
    }
    if (nocopy) {
        add("/NOCOPY");
    } else {
        std::string c;
        if (copy.data) c += 'D';
        if (copy.attrs) c += 'A';
        if (copy.times) c += 'T';
        if (copy.acl) c += 'S';
        if (copy.owner) c += 'O';
        add("/COPY:" + c);
    }
    if (secfix) add("/SECFIX");
    if (timfix) add("/TIMFIX");
    if (mir) {
        add("/PURGE /MIR");
    } else if (purge) {
        add("/PURGE");
    }
    if (move) {
        add("/MOVE");
    } else if (mov) {
        add("/MOV");
    }
    if (a_plus) add("/A+:" + attr_letters(a_plus));
    if (a_minus) add("/A-:" + attr_letters(a_minus));
    if (archive_only) add("/A");
    if (ia) add("/IA:" + attr_letters(ia));
    if (xa) add("/XA:" + attr_letters(xa));
    if (xc) add("/XC");
    if (xn) add("/XN");
    if (xo) add("/XO");
    if (xx) add("/XX");
    if (xl) add("/XL");
    if (is) add("/IS");
    if (it) add("/IT");
    if (max_size) add("/MAX:" + std::to_string(*max_size));
    if (min_size) add("/MIN:" + std::to_string(*min_size));
    if (max_age_raw) add("/MAXAGE:" + std::to_string(*max_age_raw));
    if (min_age_raw) add("/MINAGE:" + std::to_string(*min_age_raw));
    if (max_lad_raw) add("/MAXLAD:" + std::to_string(*max_lad_raw));
    if (min_lad_raw) add("/MINLAD:" + std::to_string(*min_lad_raw));
    if (xj) add("/XJ");
    if (xjd) add("/XJD");
    if (xjf) add("/XJF");
    if (fft) add("/FFT");
    if (dst) add("/DST");
    add("/R:" + std::to_string(retries));
    add("/W:" + std::to_string(wait));
    return s;
}

const char* help_text() {
    return R"(FERRYCOPY :: folder tree copy (ROBOCOPY command line and exit codes, for Linux)

Usage: ferrycopy <source> <destination> [<file> ...] [<options>]

  The first two arguments are always the source and destination folders. Options
  start with '/', ignore case, and take values after ':' (e.g. /R:0). Later
  arguments that are not options are file patterns ('*' and '?'; default all).

Copy:      /S /E /LEV:n /COPY:[DATSOUX] /DCOPY:[DATEX] /SEC /COPYALL /NOCOPY /NODCOPY
           /SECFIX /TIMFIX /PURGE /MIR /MOV /MOVE /A+:[RASHCNET] /A-:[RASHCNETO]
           /CREATE /SJ /SL /MT[:n]
Selection: /A /IA:[RASHCNETO] /XA:[RASHCNETO] /XF names... /XD names... /XC /XN /XO
           /XX /XL /IS /IT /MAX:n /MIN:n /MAXAGE:n /MINAGE:n /MAXLAD:n /MINLAD:n
           /XJ /XJD /XJF /FFT /DST
Retry:     /R:n /W:n
Logging:   /L /X /V /TS /FP /BYTES /NS /NC /NFL /NDL /NP /LOG:f /LOG+:f /UNILOG:f
           /UNILOG+:f /TEE /NJH /NJS
Accepted and ignored: /Z /IPG:n /J /NOOFFLOAD /COMPRESS /SPARSE:y|n /NOCLONE
           /IOMAXSIZE:n /IORATE:n /THRESHOLD:n /REG /TBD /ETA /UNICODE
Refused (exit 16): /B /ZB /EFSRAW /FAT /256 /MON /MOT /RH /PF /M /IM /LFSM /JOB
           /SAVE /QUIT /NOSD /NODD /IF

How Windows attributes map onto Linux:
  R  the owner write bit is clear        A  always set (Linux keeps no archive flag)
  H  the name begins with '.'            S C N E T O  never set
  /A+:R clears all write bits, /A-:R sets the owner write bit; other letters have
  no effect; H is refused.

/COPY flags on Linux:
  D contents (written under a temporary name, renamed into place when complete)
  A permission bits (mode & 0777)        T modification and access times
  S POSIX ACLs                           O owner and group (a refusal fails the file)
  U X no effect
/DCOPY flags: A permission bits (the owner keeps rwx), T times; D E X no effect.

Exit code bits: 1 files copied, 2 extras, 4 mismatches, 8 failures, 16 fatal error.

Test hooks (builds with FERRYCOPY_TEST_HOOKS only):
  FERRYCOPY_TEST_FAIL_AFTER_BYTES=n  copying a file fails (EIO) once n bytes are written
  FERRYCOPY_TEST_FAIL_NAME=pattern   limits the failures above to matching file names
  FERRYCOPY_TEST_DENY_READ=pattern   opening matching source files fails (EACCES)
  FERRYCOPY_TEST_DENY_WRITE=pattern  writing into matching destination folders fails (EACCES)
)";
}

}  // namespace ferrycopy
