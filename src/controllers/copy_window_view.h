#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a run stands, as the copy window shows it.
enum class CopyPhase {
    Running,
    Paused,
    Ended,      // the result message stands over the window
    Dismissed,  // the result message is gone; the window stays for reading
};

// Everything the copy window shows at one moment, decided by its
// controller; a front end draws it as it is.
struct CopyWindowState {
    CopyPhase phase = CopyPhase::Running;
    std::string title;
    // The tool speaks the progress channel: the numbers, the bar, the failed
    // items and the summary are shown; otherwise only the tool's output.
    bool channelShown = false;
    std::string currentFile;  // what the tool is doing; empty: nothing to show
    std::string counts;
    std::optional<double> fraction;  // 0 to 1; none: the bar is busy
    std::optional<int> percent;      // the bar's text, the same as the title's
    // What the bar stands for at this moment, for a screen reader.
    std::string barDescription;
    // Files still to go while the copy runs and the totals are known.
    std::optional<std::int64_t> filesLeft;
    std::string times;
    std::string outcome;  // how the run ended; empty while it runs
    std::string failuresTitle;
    bool canStop = false;
    bool canPause = false;
    std::string pauseCaption;  // "Pause" or "Resume"
    bool canClose = false;
    bool canCopyList = false;  // there are failed items to copy
    std::string logFile;       // the tool's log file, if it writes one
    std::string destination;   // the destination folder
};

// What a copy window offers its controller.
class CopyWindowView {
public:
    virtual ~CopyWindowView() = default;
    virtual void Draw(const CopyWindowState& state) = 0;
    // Rows of the failed-items list, added at its end.
    virtual void AddFailures(const std::vector<std::string>& rows) = 0;
    // Lines of the tool's closing summary, added at its end.
    virtual void AddSummary(const std::vector<std::string>& lines) = 0;
    // More of the tool's own output, as it wrote it; a side matter beside
    // the numbers of a tool that speaks the channel, drawn when looked at.
    virtual void AddOutput(std::string_view bytes, bool sideMatter) = 0;
    // Asks the user whether to stop anyway; true for yes.
    virtual bool AskStopAnyway(const std::string& question) = 0;
    // Tells a screen reader, wherever the focus is in the window.
    virtual void Announce(const std::string& sentence) = 0;
    // A desktop notification, for a user who has turned elsewhere.
    virtual void Notify(const std::string& summary, const std::string& body) = 0;
    // Whether the user is in the window.
    virtual bool IsActive() const = 0;
};

// What a copy window may ask of the running tool.
class CopyToolControl {
public:
    virtual ~CopyToolControl() = default;
    virtual void Stop() = 0;
    // `countsPauses`: the tool speaks the progress channel, and with it
    // takes a pause itself and leaves it out of its times.
    virtual void Pause(bool countsPauses) = 0;
    virtual void Resume() = 0;
};
