#pragma once

// The progress channel between Ferrydock and ferrycopy.
//
// Ferrydock hands ferrycopy the write end of a pipe as an open file
// descriptor and names it in the environment variable FERRYCOPY_PROGRESS_FD;
// the command line stays as it was composed. ferrycopy writes one record per
// line: fields separated by a tab, the line ended by a newline. Numbers come
// first; text fields come last and have backslash, tab and newline escaped
// as \\, \t and \n, so a file name can hold any byte but NUL.
//
//   found    files  bytes          running totals of the files to look at
//   listed   files  bytes          the totals are final (sent again at the end
//                                  with what was looked at)
//   file     size   path           a file is being copied
//   done     files  bytes          looked at so far: copied, unchanged or failed
//                                  (at most a few times a second, and once more
//                                  before "end")
//   deleted  count  path           removed from the destination (count so far)
//   failed   errno  reason  path   an item that could not be copied
//   summary  line                  one line of the closing summary
//   end      exitcode              the last record
//
// A reader ignores records it does not know and lines it cannot read, so
// either side can grow without breaking the other. When the reader goes
// away, ferrycopy stops as on SIGTERM.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

inline constexpr const char* kProgressFdVariable = "FERRYCOPY_PROGRESS_FD";

struct ProgressRecord {
    enum class Kind { Found, Listed, File, Done, Deleted, Failed, Summary, End };
    Kind kind = Kind::End;
    std::int64_t first = 0;   // files, size, count, errno or exit code
    std::int64_t second = 0;  // bytes, where the record has them
    std::string text;         // path, or the summary line
    std::string reason;       // the system's reason, for "failed"
};

// Cuts the byte stream into records. Bytes may arrive in any pieces; a line
// is handed on once its newline has come.
class ProgressParser {
public:
    using Handler = std::function<void(const ProgressRecord&)>;
    explicit ProgressParser(Handler handler) : handler_(std::move(handler)) {}

    void Feed(std::string_view bytes);

private:
    void ParseLine(std::string_view line);

    Handler handler_;
    std::string pending_;
};

// Escapes a text field; the emitter in ferrycopy follows the same rule.
std::string EscapeProgressText(std::string_view text);
std::string UnescapeProgressText(std::string_view text);
