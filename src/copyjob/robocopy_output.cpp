/*
 * Reads the copy tool's text line by line and sends progress records to the handler. Feed cuts the
 * lines, and ParseLine tries each known form in a fixed order. Since the tool prints no line for a
 * finished file, a copied file stays in inHand_, and an error in error_, until a later line or
 * Finish settles them. SettleFile then sends the failure, if one is held, and counts the file. In
 * listing mode files are counted at once and only Found and Listed records go out.
 */
#include "copyjob/robocopy_output.h"

#include "base/case_fold.h"

#include <array>
#include <cctype>
#include <charconv>
#include <vector>

namespace {

constexpr std::int64_t kFoundEvery = 64;  // files between two "found" records

// A file of these classes is held in hand until it is settled; one of kSkippedClasses is counted
// at once.
constexpr std::array kCopiedClasses{"New File", "Newer", "Older", "Changed", "Modified"};
constexpr std::array kSkippedClasses{"Same", "Tweaked", "Lonely", "Mismatch", "*Mismatch"};
// Compared with the trimmed text before a line's first colon.
constexpr std::array kSummaryKeys{"Started", "Source", "Dest",  "Files", "Options",
                                  "Dirs",    "Bytes",  "Times", "Speed", "Ended"};

std::string_view Trim(std::string_view text) {
    // Blank text gives an empty view; any other result points into the caller's text.
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

template <typename List>
bool OneOf(std::string_view text, const List& list) {
    for (std::string_view item : list)
        if (casefold::EqualIgnoringAsciiCase(text, item)) return true;
    return false;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix just compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// The fields of a tab-separated line, each trimmed, the empty ones left out.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        std::size_t tab = line.find('\t');
        std::string_view field = Trim(line.substr(0, tab));
        if (!field.empty()) fields.push_back(field);
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    return fields;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "-1" is read, but "3 " is not, so callers trim first.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Where the path begins in "Copying File C:\a\b": a drive, a share, or, for
// a tool on a system with one root, a slash.
std::size_t PathStart(std::string_view text) {
    // A path counts only after a space, hence the start at 1: "Copying File C:\a" gives 13.
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i - 1] != ' ') continue;
        std::string_view rest = text.substr(i);
        bool drive = rest.size() >= 3 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
                     rest[1] == ':' && rest[2] == '\\';
        if (drive || StartsWith(rest, "\\\\") || rest[0] == '/') return i;
    }
    return std::string_view::npos;
}

bool HasSeparator(std::string_view name) {
    return name.find_first_of("\\/") != std::string_view::npos;
}

}  // namespace

std::optional<std::int64_t> ParseRobocopySize(std::string_view text) {
    text = Trim(text);
    std::int64_t scale = 1;
    if (text.size() > 2 && text[text.size() - 2] == ' ') {
        std::string_view units = "kmgt";
        std::size_t unit = units.find(static_cast<char>(std::tolower(text.back())));
        if (unit == std::string_view::npos) return std::nullopt;
        // The letter's place in "kmgt" sets the power: k multiplies once, m twice, and so on.
        for (std::size_t i = 0; i <= unit; ++i) scale *= 1024;
        text.remove_suffix(2);
    }
    // Asking for a digit first turns away "-1", "inf" and "nan", which from_chars would accept as
    // a double.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    double bytes = value * static_cast<double>(scale) + 0.5;
    if (!(bytes < 9.2e18)) return std::nullopt;  // past what a size can hold
    return static_cast<std::int64_t>(bytes);
}

// A carriage return ends a line too, so progress rewritten in place is read as it comes. The empty
// line between \r and \n is dropped by ParseLine.
void RobocopyParser::Feed(std::string_view text) {
    pending_.append(text);
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find_first_of("\r\n", start)) != std::string::npos;
         start = end + 1)
        ParseLine(std::string_view(pending_).substr(start, end - start));
    // Erased only after the loop, because the lines passed on are views into pending_. What stays
    // is the start of a line still to be completed.
    pending_.erase(0, start);
}

void RobocopyParser::Finish() {
    if (!pending_.empty()) ParseLine(pending_);
    pending_.clear();
    // After the last line and before the totals, so that Listed includes every file counted.
    SettleFile();
    if (setup_.listing && introduced_) Send({ProgressRecord::Kind::Listed, files_, bytes_, {}, {}});
}

void RobocopyParser::Send(ProgressRecord record) {
    handler_(record);
}

// The first line the parser knows tells that this is the tool it reads.
void RobocopyParser::Recognised() {
    if (introduced_) return;
    introduced_ = true;
    if (!setup_.listing)
        Send({ProgressRecord::Kind::Tool, setup_.deletes ? 1 : 0, 0, "robocopy", {}});
}

// In a listing run Found goes out at files 1, 65, 129 and so on; Finish sends the exact totals.
void RobocopyParser::CountFile(std::int64_t size) {
    ++files_;
    bytes_ += size;
    if (!setup_.listing)
        Send({ProgressRecord::Kind::Done, files_, bytes_, {}, {}});
    else if (files_ % kFoundEvery == 1)
        Send({ProgressRecord::Kind::Found, files_, bytes_, {}, {}});
}

void RobocopyParser::SettleError() {
    if (!error_) return;
    Send({ProgressRecord::Kind::Failed, error_->code, 0, error_->path, error_->reason});
    error_.reset();
}

// The file in hand is dealt with: copied, or failed after its last retry.
void RobocopyParser::SettleFile() {
    // The failure goes out ahead of the count, so Failed comes before the Done that includes the
    // file.
    SettleError();
    if (!inHand_) return;
    std::int64_t size = inHand_->size;
    inHand_.reset();
    CountFile(size);
}

// The order of the tests matters: a held error claims the next line that is not blank, before that
// line can be taken for anything else.
void RobocopyParser::ParseLine(std::string_view line) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty()) return;
    if (error_ && !error_->hasReason) {
        error_->reason = std::string(trimmed);
        error_->hasReason = true;
        return;
    }
    if (ParsePercent(trimmed)) return;
    if (StartsWith(trimmed, "Waiting ") && trimmed.find("Retrying") != std::string_view::npos) {
        // inHand_ stays, so a file is counted once however often it is tried.
        error_.reset();  // tried again: not a failure yet
        return;
    }
    if (StartsWith(trimmed, "ERROR: RETRY LIMIT EXCEEDED")) {
        // Now the held error is final: it is sent, and the file counts as looked at.
        SettleFile();
        return;
    }
    if (StartsWith(trimmed, "ROBOCOPY") && trimmed.find("::") != std::string_view::npos) {
        Recognised();
        return;
    }
    // File and folder lines begin with a tab, so a name is never taken for
    // an error or a summary.
    if (line[0] == '\t') {
        if (!ParseFileLine(line)) ParseFolderLine(line);
        return;
    }
    if (!ParseError(trimmed)) ParseSummaryLine(trimmed);
}

// Returns true for a valid percentage even with no file in hand, so the line is used up. With 2000
// bytes in hand, "45.5%" sends 910.
bool RobocopyParser::ParsePercent(std::string_view line) {
    if (line.size() < 2 || line.back() != '%') return false;
    double percent = 0;
    std::string_view number = line.substr(0, line.size() - 1);
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), percent);
    if (error != std::errc() || end != number.data() + number.size()) return false;
    // Written as a negation so that "nan%", which from_chars reads as a number, is refused as
    // well.
    if (!(percent >= 0 && percent <= 100)) return false;
    if (inHand_ && !setup_.listing) {
        auto bytes = static_cast<std::int64_t>(static_cast<double>(inHand_->size) * percent / 100);
        Send({ProgressRecord::Kind::Within, bytes, inHand_->size, {}, {}});
    }
    return true;
}

// "[date time ]ERROR 5 (0x00000005) Copying File C:\a\b"; the reason follows.
bool RobocopyParser::ParseError(std::string_view line) {
    std::size_t at = line.find("ERROR ");
    if (at == std::string_view::npos) return false;
    std::string_view rest = line.substr(at + 6);
    std::size_t space = rest.find(" (0x");
    if (space == std::string_view::npos) return false;
    auto code = ParseInteger(rest.substr(0, space));
    std::size_t close = rest.find(") ", space);
    if (!code || close == std::string_view::npos) return false;
    std::string_view what = rest.substr(close + 2);
    std::size_t path = PathStart(what);
    // An error still held saw no retry notice, so it was final; it has to be sent before error_ is
    // overwritten.
    SettleError();
    Recognised();
    // With hasReason false, ParseLine stores the next line that is not blank as the reason.
    // Without a recognisable path the whole description takes its place.
    error_ = PendingError{
        *code, std::string(path == std::string_view::npos ? what : what.substr(path)), {}, false};
    return true;
}

// "\t    New File  \t\t  2.9 k\tname" (with /TS a time before the name).
bool RobocopyParser::ParseFileLine(std::string_view line) {
    auto fields = Fields(line);
    // Class, size and name are the least a file line has. The name is taken from the back, so a
    // time in between does no harm.
    if (fields.size() < 3) return false;
    std::string_view kind = fields[0];
    auto size = ParseRobocopySize(fields[1]);
    bool extra = casefold::EqualIgnoringAsciiCase(kind, "*EXTRA File");
    bool copied = OneOf(kind, kCopiedClasses);
    if (!size || !(extra || copied || OneOf(kind, kSkippedClasses))) return false;
    // Done only once the line is surely a file line: a new file means the one in hand is finished.
    SettleFile();
    Recognised();
    std::string path = HasSeparator(fields.back()) ? std::string(fields.back())
                                                   : folder_ + std::string(fields.back());
    // Extra files exist only in the destination, so they never enter files_ or bytes_.
    if (extra) {
        if (setup_.deletes && !setup_.listing)
            Send({ProgressRecord::Kind::Deleted, ++deleted_, 0, path, {}});
    } else if (copied && !setup_.listing) {
        inHand_ = FileInHand{*size, path};
        Send({ProgressRecord::Kind::File, *size, 0, path, {}});
    } else {
        CountFile(*size);
    }
    return true;
}

// "\t                   3\tC:\a\", "\t  New Dir          3\tC:\a\b\",
// "\t*EXTRA Dir        -1\tD:\x\".
bool RobocopyParser::ParseFolderLine(std::string_view line) {
    auto fields = Fields(line);
    if (fields.size() != 2) return false;
    std::string_view count = fields[0];
    bool extra = StartsWith(count, "*EXTRA Dir");
    if (extra)
        count.remove_prefix(10);
    else if (StartsWith(count, "New Dir"))
        count.remove_prefix(7);
    // The number only proves the form and is not kept: "*EXTRA Dir        -1" leaves "-1", which
    // passes.
    if (!ParseInteger(Trim(count))) return false;
    SettleFile();
    Recognised();
    if (extra) {
        if (setup_.deletes && !setup_.listing)
            Send({ProgressRecord::Kind::Deleted, ++deleted_, 0, std::string(fields[1]), {}});
    } else {
        // Later bare file names are joined to this folder; an extra folder leaves it unchanged.
        folder_ = std::string(fields[1]);
    }
    return true;
}

bool RobocopyParser::ParseSummaryLine(std::string_view line) {
    // The table's head has no key before a colon, so it needs a test of its own.
    bool tableHead = StartsWith(line, "Total") && line.find("Copied") != std::string_view::npos;
    std::size_t colon = line.find(':');
    bool keyed =
        colon != std::string_view::npos && OneOf(Trim(line.substr(0, colon)), kSummaryKeys);
    if (!tableHead && !keyed) return false;
    // The summary follows the last file, which would otherwise be counted only after these
    // records.
    SettleFile();
    Recognised();
    if (!setup_.listing) Send({ProgressRecord::Kind::Summary, 0, 0, std::string(line), {}});
    return true;
}
