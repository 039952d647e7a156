#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "contract/progress_channel.h"

// Reads the system's copy tool's (ROBOCOPY.EXE's) documented output, as
// UTF-8 text in any pieces, into the records of the progress channel, so
// its run shows in the copy window as ferrycopy's does:
//
//   header "ROBOCOPY :: Robust File Copy..."  tool (the first record; sent
//                                  before any other record, also where the
//                                  header is left out)
//   Started/Source/Dest/Files/Options, the closing table's Total/Dirs/
//   Files/Bytes/Times/Speed/Ended lines           summary, the line trimmed
//   a file line: "New File", "Newer", "Older", "Changed" with its size
//                                  file, then done when its next line comes
//   "Same", "Tweaked", "Lonely", "Mismatch"       done (not copied)
//   "nn%" or "nn.n%"               within (the share of the file in hand)
//   "*EXTRA File", "*EXTRA Dir"    deleted, where the run removes extras
//   "ERROR n (0x...) <action> <path>" and the reason on the next line
//                                  failed (the Windows error n as the errno),
//                                  unless "Waiting ... Retrying..." follows
//
// Folder lines (a count and a path, or "New Dir") give the folder the
// following file names are in; with /FP a file line has the full path.
// Lines it does not know produce nothing, so a tool in another language or
// a different program produces no records at all. It never sends "end":
// the exit code comes from the process.
//
// In listing mode (the /L run that counts ahead) each file line adds to the
// totals instead: "found" as they grow, and "listed" at Finish().
class RobocopyParser {
public:
    struct Setup {
        bool deletes = false;  // the run removes extras (/MIR, /PURGE)
        bool listing = false;  // counting ahead, not copying
    };
    using Handler = std::function<void(const ProgressRecord&)>;
    RobocopyParser(Handler handler, Setup setup) : handler_(std::move(handler)), setup_(setup) {}

    void Feed(std::string_view text);
    // The output has ended: a last line without its end is read, and the
    // file in hand or the error waiting for its reason are settled.
    void Finish();

private:
    struct FileInHand {
        std::int64_t size = 0;
        std::string path;
    };
    struct PendingError {
        std::int64_t code = 0;
        std::string path;
        std::string reason;
        bool hasReason = false;
    };

    void ParseLine(std::string_view line);
    bool ParsePercent(std::string_view line);
    bool ParseError(std::string_view line);
    bool ParseFileLine(std::string_view line);
    bool ParseFolderLine(std::string_view line);
    bool ParseSummaryLine(std::string_view line);
    void Recognised();
    void Send(ProgressRecord record);
    void SettleFile();
    void SettleError();
    void CountFile(std::int64_t size);

    Handler handler_;
    Setup setup_;
    std::string pending_;
    bool introduced_ = false;
    std::string folder_;
    std::optional<FileInHand> inHand_;
    std::optional<PendingError> error_;
    std::int64_t files_ = 0;
    std::int64_t bytes_ = 0;
    std::int64_t deleted_ = 0;
};

// A size as the tool prints it: "1234", or with /BYTES off "1.9 m" (k, m, g,
// t by 1024). Nothing for text that is not a size.
std::optional<std::int64_t> ParseRobocopySize(std::string_view text);
