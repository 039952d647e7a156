/*
 * Turns a running tool's records, output and clock readings into one complete window state, which
 * the view then draws. Input first changes the progress object or the phase, and Redraw rebuilds
 * the state from both, so text needed for an announcement or notification of the end is read after
 * a redraw. The phase moves from Running or Paused to Ended and then Dismissed, and the elapsed
 * time is frozen at the end. Stop, Pause and closing go through the same phase, so a late press
 * has no effect on a finished run.
 */
#include "controllers/copy_window_controller.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "base/units.h"
#include "base/utf.h"

namespace {

// Another tool may write without end; the saved report keeps the latest
// megabytes of it.
constexpr std::size_t kKeptOutputBytes = 16u << 20;
constexpr const char* kDash = " \u2014 ";
constexpr const char* kProgramName = " \u2014 Ferrydock";

// Gives local time, or an empty string when the time cannot be converted.
std::string ClockText(std::time_t at) {
    char text[32] = "";
    if (const std::tm* local = std::localtime(&at)) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    }
    return text;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

}  // namespace

CopyWindowController::CopyWindowController(CopyWindowView& view, CopyToolControl& tool,
                                           std::vector<std::string> folders,
                                           std::vector<std::string> options, double now)
    : view_(view),
      tool_(tool),
      folders_(std::move(folders)),
      options_(std::move(options)),
      startedAt_(now),
      startClock_(std::time(nullptr)) {
    // The view is drawn to from inside the constructor, so it must be ready for Draw before the
    // controller is made.
    Redraw(now);
}

void CopyWindowController::Arrived(const std::vector<ProgressRecord>& records,
                                   std::string_view output) {
    // Records go in before the output: OutputSeen takes a tool that has not introduced itself by
    // then as one that does not speak the channel, so an introduction in the same batch has to
    // count first.
    for (const ProgressRecord& record : records) progress_.Apply(record);
    if (output.empty()) return;
    progress_.OutputSeen(output);
    toolOutput_.append(output);
    // Only the stored copy is trimmed, from its front, so the report may begin in the middle of a
    // line; the view still receives each piece of output whole.
    if (toolOutput_.size() > kKeptOutputBytes) {
        toolOutput_.erase(0, toolOutput_.size() - kKeptOutputBytes);
    }
    view_.AddOutput(output, progress_.SpeaksChannel().value_or(false));
}

// Leaves out finished pauses and the one under way. Started at 100, with 10 seconds of earlier
// pauses and paused again at 130, a call at 135 gives 135 - 100 - (10 + 5) = 20, and stays at 20
// until the copy resumes. Once endedAfter_ is set, `now` no longer matters.
double CopyWindowController::Elapsed(double now) const {
    if (endedAfter_ >= 0) return endedAfter_;
    const double paused = pausedFor_ + (phase_ == CopyPhase::Paused ? now - pausedAt_ : 0);
    return std::max(0.0, now - startedAt_ - paused);
}

void CopyWindowController::Tick(double now) {
    if (Ended()) return;
    const double elapsed = Elapsed(now);
    // A paused copy is redrawn but not sampled, so standing still does not enter the learnt pace.
    // The announcer is asked even when the window is inactive; its sentence is then dropped.
    if (phase_ == CopyPhase::Running) {
        progress_.Sample(elapsed);
        AnnounceChanges(elapsed);
        // The time left is told in whole minutes, at most once a minute, and
        // only to a user who is in this window.
        if (const std::optional<std::string> sentence =
                announcer_.Next(elapsed, progress_.SecondsLeft(elapsed));
            sentence && view_.IsActive()) {
            view_.Announce(*sentence);
        }
    }
    Redraw(now);
}

void CopyWindowController::ToolEnded(int status, double now) {
    if (Ended()) return;
    // Must be taken before Finish changes the phase: Elapsed subtracts a pause still under way
    // only while the phase is Paused, so a tool ending during a pause would otherwise have that
    // pause counted as copying.
    endedAfter_ = Elapsed(now);
    progress_.ToolEnded(status);
    Finish(now);
}

void CopyWindowController::CouldNotStart(const std::string& reason, double now) {
    endedAfter_ = Elapsed(now);
    progress_.CouldNotStart(reason);
    Finish(now);
}

void CopyWindowController::AnnounceChanges(double elapsed) {
    if (!progress_.SpeaksChannel().value_or(false)) return;
    if (!startTold_) {
        startTold_ = true;
        const std::string folder = FolderName(Destination());
        view_.Announce("The copy" + (folder.empty() ? "" : " to " + folder) + " has started");
    }
    // The first tick that sees the flush fixes flushFrom_, the point where TimesText splits the
    // elapsed time. If the tool ends before such a tick, flushFrom_ stays -1 and the times are not
    // split.
    if (progress_.Flushing() && !flushTold_) {
        flushTold_ = true;
        flushFrom_ = elapsed;
        view_.Announce("Every file is dealt with; writing to the device");
    }
}

void CopyWindowController::Finish(double now) {
    phase_ = CopyPhase::Ended;
    endClock_ = std::time(nullptr);
    // Fills state_ with the outcome and counts that the announcement and notification below read;
    // it needs the phase already set to Ended.
    Redraw(now);
    view_.Announce(state_.outcome);
    if (ShouldNotifyEnd(endedAfter_, view_.IsActive())) {
        const bool finished = progress_.GetOutcome() == CopyProgress::Outcome::Finished;
        view_.Notify(
            finished ? "Ferrydock: the copy has ended" : "Ferrydock: the copy did not finish",
            state_.channelShown ? state_.outcome + "\n" + state_.counts : state_.outcome);
    }
}

void CopyWindowController::ResultDismissed() {
    if (!Ended()) return;
    phase_ = CopyPhase::Dismissed;
    // Zero will do as the time, because endedAfter_ already fixes what Elapsed returns.
    Redraw(0);
}

void CopyWindowController::StopPressed(double now) {
    if (Ended() || progress_.StopWasAsked()) return;
    if (StopNeedsConfirmation(progress_)) {
        const std::string what =
            state_.channelShown
                ? "This run removes files from the destination."
                : "Ferrydock cannot tell what this copy tool removes from the destination.";
        // The tool goes on meanwhile, and may end before the answer.
        if (!view_.AskStopAnyway(what +
                                 " Stopping before it ends may leave some files neither where "
                                 "they were nor where they belong.\n\nStop anyway?") ||
            Ended()) {
            return;
        }
    }
    progress_.StopAsked();
    // The open pause is added to pausedFor_ before the phase leaves Paused; without that, Elapsed
    // would jump forward by the length of the pause.
    if (phase_ == CopyPhase::Paused) {
        pausedFor_ += now - pausedAt_;
        phase_ = CopyPhase::Running;
    }
    tool_.Stop();
    Redraw(now);
}

void CopyWindowController::PausePressed(double now) {
    if (Ended() || progress_.StopWasAsked()) return;
    if (phase_ == CopyPhase::Paused) {
        pausedFor_ += now - pausedAt_;
        phase_ = CopyPhase::Running;
        tool_.Resume();
        view_.Announce("Resumed");
    } else {
        pausedAt_ = now;
        phase_ = CopyPhase::Paused;
        tool_.Pause(progress_.SpeaksChannel().value_or(false));
        view_.Announce("Paused");
    }
    Redraw(now);
}

// Between the end and the dismissal of the result, StopPressed returns at once and the window
// stays open. Only the Dismissed phase lets it close.
bool CopyWindowController::CloseRequested(double now) {
    if (phase_ == CopyPhase::Dismissed) return true;
    StopPressed(now);
    return false;
}

WatchedEnd CopyWindowController::End() const {
    WatchedEnd end;
    end.stoppedByUser = progress_.GetOutcome() == CopyProgress::Outcome::Stopped;
    // The copied files are known only from channel records, so for other tools copiedBeforeStop is
    // left as it was.
    if (end.stoppedByUser && progress_.SpeaksChannel().value_or(false)) {
        end.copiedBeforeStop = progress_.CopiedText();
    }
    return end;
}

// failuresShown_ and summaryShown_ count the rows already handed over, so each row reaches the
// view once however often Redraw runs. This relies on both lists only growing at their end.
void CopyWindowController::AddNewRows() {
    const auto& failures = progress_.Failures();
    if (failuresShown_ < failures.size()) {
        std::vector<std::string> rows;
        rows.reserve(failures.size() - failuresShown_);
        for (; failuresShown_ < failures.size(); ++failuresShown_) {
            rows.push_back(CopyProgress::FailureText(failures[failuresShown_]));
        }
        view_.AddFailures(rows);
    }
    const auto& summary = progress_.Summary();
    if (summaryShown_ < summary.size()) {
        view_.AddSummary(
            {summary.begin() + static_cast<std::ptrdiff_t>(summaryShown_), summary.end()});
        summaryShown_ = summary.size();
    }
}

void CopyWindowController::Redraw(double now) {
    AddNewRows();
    const double elapsed = Elapsed(now);
    const bool ended = Ended();
    const bool paused = phase_ == CopyPhase::Paused;
    const bool stopping = progress_.StopWasAsked() && !ended;
    CopyWindowState state;
    state.phase = phase_;
    state.channelShown = progress_.SpeaksChannel().value_or(false);
    const std::string doing = progress_.TitleText(Destination());
    state.title = (paused ? "Paused" + std::string(kDash) : "") + doing + kProgramName;
    state.barDescription = paused ? "Paused" + std::string(kDash) + doing : doing;

    state.times = TimesText(elapsed);
    if (paused) state.times += " - paused";
    if (stopping) state.times += " - stopping...";
    if (ended) {
        switch (progress_.GetOutcome()) {
            case CopyProgress::Outcome::Stopped:
                state.times += " - stopped";
                break;
            case CopyProgress::Outcome::Failed:
                state.times += " - failed";
                break;
            default:
                state.times += " - finished";
        }
    }
    if (!ended) {
        // A flush comes before the current file, whose name may still be set from the copying; an
        // unknown remainder, -1, shows no byte count.
        if (const std::optional<std::int64_t> left = progress_.Flushing()) {
            state.currentFile = "Writing to the device...";
            if (*left >= 0) state.currentFile += " " + FormatBytes(*left) + " left";
        } else if (progress_.CurrentFile().empty()) {
            state.currentFile = "Looking for files to copy...";
        } else {
            state.currentFile = "Copying " + utf::VisibleText(progress_.CurrentFile());
        }
    }
    state.counts = progress_.CountsText();
    // One fraction for the bar and the title; it stays where a stop left it.
    state.fraction = progress_.Fraction();
    if (!state.fraction && ended) state.fraction = 0.0;  // no totals came: stop the busy bar
    if (!ended && progress_.TotalsFinal()) {
        // Cannot go negative, since FilesTotal is never below FilesDone: 12 of 340 done leaves
        // 328.
        state.filesLeft = progress_.FilesTotal() - progress_.FilesDone();
    }
    state.percent = progress_.Percent();
    // Goes with the zero fraction set above for a run that ended without totals, so the bar's text
    // reads 0 rather than nothing.
    if (!state.percent && state.fraction) state.percent = 0;
    state.outcome = progress_.OutcomeText(elapsed);
    const std::size_t failed = progress_.Failures().size();
    state.failuresTitle = failed == 0
                              ? "No failed items"
                              : "Failed items: " + FormatCount(static_cast<std::int64_t>(failed));
    // Mirrors the guards in StopPressed and PausePressed: after one accepted Stop, both buttons
    // stay off.
    state.canStop = !ended && !stopping;
    state.canPause = state.canStop;
    state.pauseCaption = paused ? "Resume" : "Pause";
    state.canClose = phase_ == CopyPhase::Dismissed;
    state.canCopyList = failed > 0;
    state.logFile = LogFile();
    state.destination = Destination();
    state_ = std::move(state);
    view_.Draw(state_);
}

// With the flush seen at 72 seconds and 80 elapsed, this reads "Elapsed 1:20 (copying 1:12,
// writing to the device 0:08)".
std::string CopyWindowController::TimesText(double elapsed) const {
    const bool paused = phase_ == CopyPhase::Paused;
    if (flushFrom_ < 0) return progress_.TimesText(elapsed, paused);
    // The copy and the writing to the device told apart, as the tool's
    // summary tells them; the copy's pace is no part of the writing.
    return "Elapsed " + FormatDuration(elapsed) + " (copying " + FormatDuration(flushFrom_) +
           ", writing to the device " + FormatDuration(elapsed - flushFrom_) + ")";
}

std::string CopyWindowController::ReportText(double now) const {
    std::string text = "Source: " + (folders_.empty() ? std::string() : folders_[0]) + "\n";
    text += "Destination: " + Destination() + "\n";
    text += "Options: " + Joined(options_) + "\n";
    text += "Started: " + ClockText(startClock_) + "\n";
    // endClock_ stays 0 until Finish, which is how a report saved during the copy is told apart.
    text +=
        "Ended: " + (endClock_ != 0 ? ClockText(endClock_) : std::string("still running")) + "\n\n";
    return text + progress_.ReportText(Elapsed(now), toolOutput_);
}

// Walks back from the end, counting line breaks. A break that closes the text is not counted: for
// "a\nb\nc\n" and 2 lines, the walk stops after the break behind "a" and returns "b\nc\n". Text
// with fewer lines is returned whole.
std::string CopyWindowController::LatestOutput(std::size_t lines) const {
    std::size_t start = toolOutput_.size();
    for (std::size_t seen = 0; start > 0; --start) {
        if (toolOutput_[start - 1] == '\n' && start != toolOutput_.size() && ++seen == lines) break;
    }
    return toolOutput_.substr(start);
}

std::string CopyWindowController::LogFile() const {
    return LogFileOf(options_);
}

// The folders are source, then destination; with fewer than two the result is empty, and the start
// announcement then leaves out its "to" part.
std::string CopyWindowController::Destination() const {
    return folders_.size() > 1 ? folders_[1] : std::string();
}
