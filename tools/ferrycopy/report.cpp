/*
 * Turns the events of a copy job into the lines the user reads: a header, a line per file or
 * folder, and error entries. The options decide which lines and columns appear, and listed names
 * and paths pass through utf::VisibleText first. A final failure goes through failure(), which
 * prints it, tells the progress channel and then charges the tally. reason_of() finds the words
 * for an error number, looking in the tool's own table before it asks the system.
 */
#include "report.hpp"

#include <cstdio>
#include <cstring>

#include "base/utf.h"
#include "progress.hpp"

namespace ferrycopy {

// The root is already a slash, so "/" stays "/", while "/a" becomes "/a/". Other paths are
// expected without a trailing slash, since one is appended unchecked.
std::string with_slash(const std::string& p) {
    return p == "/" ? p : p + "/";
}

std::string folder_path(const std::string& root, const std::string& rel) {
    return rel.empty() ? with_slash(root) : with_slash(root) + rel + "/";
}

void Reporter::job_header(time_t started) {
    const std::string rule(78, '-');
    out_.line(rule);
    out_.line("   FERRYCOPY :: folder tree copy");
    out_.line(rule);
    out_.line("");
    out_.line("  Started : " + format_time(started, "%Y-%m-%d %H:%M:%S"));
    out_.line("   Source : " + utf::VisibleText(with_slash(o_.source)));
    out_.line("     Dest : " + utf::VisibleText(with_slash(o_.dest)));
    out_.line("");
    if (o_.patterns.empty()) {
        out_.line("    Files : *.*");
    } else {
        // Just the first pattern carries the label; later rows start with twelve blanks, the width
        // of the label, so the values line up. The two exclusion lists below do the same and print
        // nothing when empty.
        for (size_t i = 0; i < o_.patterns.size(); ++i)
            out_.line(std::string(i ? "            " : "    Files : ") +
                      utf::VisibleText(o_.patterns[i]));
    }
    for (size_t i = 0; i < o_.exclude_files.size(); ++i)
        out_.line(std::string(i ? "            " : "Exc Files : ") +
                  utf::VisibleText(o_.exclude_files[i]));
    for (size_t i = 0; i < o_.exclude_dirs.size(); ++i)
        out_.line(std::string(i ? "            " : " Exc Dirs : ") +
                  utf::VisibleText(o_.exclude_dirs[i]));
    out_.line("");
    out_.line("  Options : " + utf::VisibleText(o_.describe()));
    out_.line("");
    out_.line(rule);
    out_.line("");
}

// An ordinary tag is indented by four blanks; an anomaly starts at the left edge and keeps its
// text even with classes switched off. The width is a minimum: an ordinary "New File" makes 12
// characters and gets 4 more to reach 16, while a longer tag is left whole.
std::string Reporter::tag_field(const char* tag, bool anomaly, int width) const {
    std::string t = o_.no_classes && !anomaly ? "" : tag;
    std::string s = anomaly ? t : "    " + t;
    if (static_cast<int>(s.size()) < width) s.append(static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

void Reporter::file_line(const char* tag, bool anomaly, uint64_t size, const Meta* st,
                         std::string_view name, const std::string& full, bool done_copy) {
    if (o_.no_file_lines) return;
    std::string s = tag_field(tag, anomaly, 16);
    if (!o_.no_sizes) {
        std::string sz = format_size(size, o_.raw_bytes);
        if (sz.size() < 12) s.append(12 - sz.size(), ' ');
        s += sz;
    }
    s += "   ";
    // Where the caller has no metadata, st is null and the time column is left out.
    if (o_.timestamps && st) s += format_time(st->mtime_sec(), "%Y/%m/%d %H:%M:%S") + " ";
    s += utf::VisibleText(o_.full_paths ? std::string_view(full) : name);
    if (done_copy && !o_.no_progress) s += "  100%";
    out_.line(s);
}

void Reporter::dir_line(const char* tag, bool anomaly, long long count, const std::string& path) {
    if (o_.no_dir_lines) return;
    // An ordinary folder tag is indented by two blanks, not the four of tag_field; with classes
    // off, tag_field supplies 16 blanks, so the count stays in its column.
    std::string s =
        anomaly || o_.no_classes ? tag_field(tag, anomaly, 16) : "  " + std::string(tag);
    if (s.size() < 16) s.append(16 - s.size(), ' ');
    std::string c = std::to_string(count);
    if (c.size() < 12) s.append(12 - c.size(), ' ');
    s += c + "   " + utf::VisibleText(path);
    out_.line(s);
}

namespace {

struct OwnReasonText {
    OwnReason reason;
    const char* words;
};

// A value added to OwnReason needs a row here as well: the compile-time check looks only at the
// rows present, and reason_of would hand a number without one to strerror.
constexpr OwnReasonText kOwnReasons[] = {
    {kNameRefused,
     "The destination's file system does not allow this name (it refuses characters such as "
     ": ? * \" < > | or a trailing dot or space)."},
    {kNameNotAscii,
     "The destination's file system does not allow this name: it takes only names of plain "
     "ASCII characters (as fusefat does), and this one holds others."},
    {kNameTaken, "The destination ignores case and already holds a name it takes for this one."},
    {kFileTooLarge, "The file is larger than the destination's file system can hold."},
    {kFatFileTooLarge,
     "The file is larger than the destination's file system can hold (FAT32: 4 GiB less one "
     "byte)."},
    {kSparseTooLarge,
     "The destination's file system cannot hold a sparse file of this size (it would have to "
     "write out every byte of its holes, and has no room for them)."},
    {kWindowsName,
     "Windows cannot open this name (it holds one of < > : \" / \\ | ? * or a control "
     "character, is a device name such as CON, NUL, COM1 or LPT1, or ends in a dot or a "
     "space); it is not written."},
    {kChanged, "It changed after it was listed or copied; it is left as it is."},
    {kInUse,
     "It is open for writing elsewhere; the source stays, so nothing written to it is lost."},
    {kNotAFile,
     "It is not a plain file (a link is never followed in the destination); it is left as it "
     "is."},
    {kNotSaved,
     "The destination reported a write error while saving the data to the device; the source "
     "stays."},
};

// No errno reaches 4096 (the kernel's MAX_ERRNO), and no two reasons share a number: the
// number alone says which words go with it, and whether it is ours.
constexpr bool numbered_apart() {
    for (const auto& a : kOwnReasons) {
        if (a.reason < 4096) return false;
        for (const auto& b : kOwnReasons)
            if (&a != &b && a.reason == b.reason) return false;
    }
    return true;
}
static_assert(numbered_apart());

}  // namespace

// A forbidden ASCII character decides at once, while a byte beyond ASCII is only remembered and
// blamed if nothing else is found: "é:" gives kNameRefused, "é" gives kNameNotAscii. An empty name
// gives kNameRefused.
int refused_name(const char* name) {
    bool beyond_ascii = false;
    for (const char* c = name; *c; ++c) {
        beyond_ascii = beyond_ascii || static_cast<unsigned char>(*c) >= 0x80;
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // pass for control characters.
        if (strchr(":?*\"<>|\\", *c) || static_cast<unsigned char>(*c) < 0x20) return kNameRefused;
    }
    const size_t n = strlen(name);
    if (n && (name[n - 1] == '.' || name[n - 1] == ' ')) return kNameRefused;
    return beyond_ascii ? kNameNotAscii : kNameRefused;
}

const char* reason_of(int err) {
    for (const auto& r : kOwnReasons)
        if (r.reason == err) return r.words;
    return strerror(err);
}

void Reporter::error(int err, const char* action, const std::string& path,
                     std::string_view reason) {
    // Only a system error has a number worth showing.
    char head[96] = " ERROR ";
    if (!own_reason(err))
        snprintf(head, sizeof head, " ERROR %d (0x%08X) ", err, static_cast<unsigned>(err));
    out_.error_line(format_time(time(nullptr), "%Y/%m/%d %H:%M:%S") + head + action + " " +
                    utf::VisibleText(path) + "\n" +
                    std::string(reason.empty() ? std::string_view(reason_of(err)) : reason));
}

void Reporter::failure(int err, const char* action, const std::string& path, const Charge& charge,
                       std::string_view reason) {
    // EINTR is dropped only when a stop was asked for; without one it is printed and charged like
    // other errors.
    if (err == EINTR && g_interrupted.load()) return;
    error(err, action, path, reason);
    progress_channel().failed(
        err, std::string(action) + ": " + (reason.empty() ? reason_of(err) : std::string(reason)),
        path);
    tally_.charge(charge);
}

void Reporter::refusal(const std::string& text, const Charge& charge) {
    out_.error_line("ERROR : " + text);
    tally_.charge(charge);
}

}  // namespace ferrycopy
