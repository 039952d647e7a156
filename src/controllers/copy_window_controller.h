#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/progress_channel.h"
#include "controllers/copy_progress.h"
#include "controllers/copy_window_view.h"
#include "controllers/time_left_announcer.h"
#include "copyjob/tool_monitor.h"

// The copy window's behaviour, for every front end that shows one: it is
// fed the tool's records and output and a clock in seconds, decides what
// the window shows, when and how the run has ended, and what Stop, Pause
// and closing do, and has its view draw it.
class CopyWindowController {
public:
    // `folders` and `options` as the tool received them; `now` on the clock
    // the controller is handed from here on.
    CopyWindowController(CopyWindowView& view, CopyToolControl& tool,
                         std::vector<std::string> folders, std::vector<std::string> options,
                         double now);

    // What the tool has sent since the last call.
    void Arrived(const std::vector<ProgressRecord>& records, std::string_view output);
    // The window's turn, a few times a second.
    void Tick(double now);
    // The tool has ended with `status` (as RunningTool::Wait gives it), and
    // everything it sent has arrived.
    void ToolEnded(int status, double now);
    // The tool never started.
    void CouldNotStart(const std::string& reason, double now);
    // The result message is gone.
    void ResultDismissed();

    void StopPressed(double now);
    void PausePressed(double now);
    // Escape, and the window's close button: Stop while the copy runs (as
    // Stop asks, so they ask), Close once the result is read. Whether the
    // window may close.
    bool CloseRequested(double now);

    bool Ended() const { return phase_ == CopyPhase::Ended || phase_ == CopyPhase::Dismissed; }
    const CopyWindowState& State() const { return state_; }
    WatchedEnd End() const;
    // Seconds the copy has run, its pauses left out.
    double Elapsed(double now) const;
    // Everything the window showed, as a text file.
    std::string ReportText(double now) const;
    // The latest of the tool's output, at most `lines` lines.
    std::string LatestOutput(std::size_t lines) const;
    // The log file the tool writes, if any, and the destination folder.
    std::string LogFile() const;
    std::string Destination() const;
    const CopyProgress& Progress() const { return progress_; }

private:
    void Redraw(double now);
    std::string TimesText(double elapsed) const;
    // Tells a screen reader of a change that matters, once.
    void AnnounceChanges(double elapsed);
    void AddNewRows();
    void Finish(double now);

    CopyWindowView& view_;
    CopyToolControl& tool_;
    std::vector<std::string> folders_;
    std::vector<std::string> options_;
    CopyProgress progress_;
    TimeLeftAnnouncer announcer_;
    CopyWindowState state_;
    CopyPhase phase_ = CopyPhase::Running;
    std::string toolOutput_;  // the latest of it, for the report
    double startedAt_ = 0;
    double pausedFor_ = 0;  // the pauses so far, in seconds
    double pausedAt_ = 0;   // while paused
    double endedAfter_ = -1;
    double flushFrom_ = -1;  // when the tool began writing to the device
    std::time_t startClock_ = 0;
    std::time_t endClock_ = 0;
    bool startTold_ = false;
    bool flushTold_ = false;
    std::size_t failuresShown_ = 0;
    std::size_t summaryShown_ = 0;
};
