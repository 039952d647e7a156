#pragma once

// The progress channel: what the copy tool tells Ferrydock while it runs.
// This is its one description; ferrycopy writes and Ferrydock reads it with
// the code declared here.
//
// Ferrydock hands the tool the write end of a pipe as an open file
// descriptor and names it in the environment variable FERRYCOPY_PROGRESS_FD
// (never a standard stream: those carry the tool's report); the command line
// stays as it was composed. The tool writes one record per line: fields
// separated by a tab, the line ended by a newline. Numbers come first; text
// fields come last and have backslash, tab and newline escaped as \\, \t and
// \n, so a file name can hold any byte but NUL.
//
//   tool     deletes  name         the first record: the tool names itself and
//                                  says whether the run may remove anything
//                                  from the destination (1) or only copies (0)
//   found    files  bytes          running totals of the files the job looks
//                                  at, counted ahead of the copy
//   listed   files  bytes          the count is complete; sent again at the end
//                                  with the files the job did look at
//   file     size   path           a file is being copied (at most a few a
//                                  second, so small files cost nothing)
//   done     files  bytes          dealt with so far: copied, unchanged or
//                                  failed (as often as "file", and once more
//                                  before "end")
//   within   bytes  size           bytes written so far of the file in hand,
//                                  the one the last "file" record named (a few
//                                  times a second, on a steady clock, while a
//                                  file takes longer than that)
//   flushing bytes                 every file is dealt with and the tool is
//                                  writing what it wrote to the device; bytes
//                                  still to write, or -1 where nobody can tell
//   deleted  count  path           removed from the destination (count so far)
//   failed   errno  reason  path   an item that could not be copied; every one
//   summary  line                  one line of the closing summary
//   end      exitcode              the last record
//
// A program whose first word is not a "tool" record, sent before anything
// on its standard output, does not speak the channel: its output is all it
// says. A reader ignores records it does not know and lines it cannot read,
// so either side can grow without breaking the other. When the reader goes
// away (the pipe breaks), the tool stops as on SIGTERM. Ferrydock pauses a
// tool that speaks the channel with SIGTSTP, which the tool takes by
// stopping itself until SIGCONT, and leaves the pause out of its times.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kProgressFdVariable = "FERRYCOPY_PROGRESS_FD";

// The descriptor a value of FERRYCOPY_PROGRESS_FD names, if it may be the
// channel: a decimal number above the standard streams.
std::optional<int> ProgressFdFromVariable(std::string_view value);

struct ProgressRecord {
    enum class Kind {
        Tool,
        Found,
        Listed,
        File,
        Done,
        Within,
        Flushing,
        Deleted,
        Failed,
        Summary,
        End
    };
    Kind kind = Kind::End;
    std::int64_t first = 0;   // deletes, files, bytes, size, count, errno or exit code
    std::int64_t second = 0;  // bytes or size, where the record has them
    std::string text;         // the tool's name, a path, or the summary line
    std::string reason;       // the system's reason, for "failed"
};

// The writer's half: the line that carries `record`, its newline included.
std::string ProgressLine(const ProgressRecord& record);

// The reader's half: cuts the byte stream into records. Bytes may arrive in
// any pieces; a line is handed on once its newline has come.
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

// The rule for text fields.
std::string EscapeProgressText(std::string_view text);
std::string UnescapeProgressText(std::string_view text);
