/*
 * Runs one copy from the program state and tells the user how it ended. CopyFiles turns down equal
 * folders; otherwise RunWatched builds the parameters, starts the tool, lets the monitor watch it
 * and waits for the exit code. ResultFor words that code, unless the user stopped the run, when
 * ResultForStop takes over. A failed start or wait comes back as -1 and gets the general failure
 * message.
 */
#include "copyjob/copyjob.h"

#include <optional>

#include "base/error.h"
#include "base/message_sink.h"
#include "contract/exit_codes.h"
#include "copyjob/command_line.h"
#include "copyjob/launcher.h"
#include "copyjob/tool_monitor.h"
#include "state/program_state.h"

namespace {

constexpr const char* kExtraFilesNote =
    "\r\nFound extra files in destination\r\nthat are not in source folder.";

}  // namespace

void BuildParameterList(ProgramState& state) {
    // Unset is treated like true here. An empty part leaves a stray space, which Tokenize drops.
    state.ParameterText = state.CreateLogfile == tsFalse
                              ? state.CopyOptions
                              : state.CopyOptions + " " + state.LogOptions;
    state.ParameterList = Tokenize(state.ParameterText);
}

std::int32_t RunRobocopy(ProgramState& state, const std::string& source,
                         const std::string& destination, ToolMonitor* monitor) {
    // RunWatched writes through this pointer whenever there is a monitor, so it needs a target
    // even though this caller wants only the exit code.
    WatchedEnd ignored;
    return RunWatched(state, source, destination, monitor, &ignored);
}

std::int32_t RunWatched(ProgramState& state, const std::string& source,
                        const std::string& destination, ToolMonitor* monitor, WatchedEnd* watched) {
    BuildParameterList(state);
    LaunchRequest request;
    request.executable = state.Executable;
    request.parameters.reserve(2 + state.ParameterList.size());
    request.parameters.push_back(source);
    request.parameters.push_back(destination);
    request.parameters.insert(request.parameters.end(), state.ParameterList.begin(),
                              state.ParameterList.end());
    // Counts the source and destination pushed first above; the number and their place at the
    // front have to stay in step.
    request.pathCount = 2;
    request.watched = monitor != nullptr;
    // The result table has one row for every way the tool did not run.
    std::optional<RunningTool> tool;
    // Building the command is inside the try as well, so a CoreError from either step counts as a
    // failed start.
    try {
        tool.emplace(RunningTool::Start(BuildToolCommand(request)));
    } catch (const CoreError& error) {
        // Only the monitor gets the reason; the caller sees just -1.
        if (monitor != nullptr) monitor->CouldNotStart(error.what());
        return -1;
    }
    // Without a monitor *watched keeps the values the caller gave it.
    if (monitor != nullptr) *watched = monitor->Watch(*tool);
    try {
        return tool->Wait();
    } catch (const CoreError&) {
        return -1;
    }
}

// The exit code is a sum of flags, tested from the gravest down: 9, failures (8) with some files
// copied (1), is reported as a failure.
ResultMessage ResultFor(std::int32_t exitCode, TTriState warnExtraFiles) {
    const bool warnExtra = IsTriTrue(warnExtraFiles);
    if (exitCode >= kExitFatal) return {"FAILED: NO FILES COPIED!", kMbOk | kMbIconError};
    if (exitCode >= kExitFailures)
        return {"ERROR: COPY FAILED FOR SOME FILES!", kMbOk | kMbIconError};
    if (exitCode >= kExitMismatches)
        return {"WARNING: minor errors - see log.", kMbOk | kMbIconWarning};
    // The exact matches for 3 and 2 have to come before the >= kExitCopied test, which would catch
    // both and lose the note on extra files.
    if (exitCode == (kExitCopied | kExitExtras)) {
        return {warnExtra ? std::string("Copied files ok.") + kExtraFilesNote : "Copied files ok",
                kMbOk | kMbIconInformation};
    }
    if (exitCode == kExitExtras) {
        return {warnExtra ? std::string("No files to copy.") + kExtraFilesNote
                          : "No files needed to be copied.",
                kMbOk | kMbIconWarning};
    }
    if (exitCode >= kExitCopied) return {"Copied files ok.", kMbOk | kMbIconInformation};
    if (exitCode == 0) {
        return {"ERROR! NO FILES WERE COPIED\r\nPlease see log.", kMbOk | kMbIconError};
    }
    // Negative codes end up here, among them the -1 from RunWatched.
    return {"Robocopy failed.", kMbOk | kMbIconError};
}

ResultMessage ResultForStop(const std::string& copiedBeforeStop) {
    std::string text = "The copy was stopped at your request.";
    if (!copiedBeforeStop.empty()) text += "\r\n" + copiedBeforeStop;
    return {text, kMbOk | kMbIconInformation};
}

void CopyFiles(ProgramState& state, MessageSink& messages, ToolMonitor* monitor) {
    ResultMessage result;
    // Compares the plain strings, so two empty fields also count as equal and nothing is launched.
    if (state.Source == state.Destination) {
        result = {"Source and destination folders must be different.", kMbOk | kMbIconError};
    } else {
        WatchedEnd watched;
        const std::int32_t exitCode =
            RunWatched(state, state.Source, state.Destination, monitor, &watched);
        // The stop is checked first, as the exit code of a stopped run would otherwise be worded
        // like an ordinary result.
        result = watched.stoppedByUser ? ResultForStop(watched.copiedBeforeStop)
                                       : ResultFor(exitCode, state.WarnExtraFiles);
    }
    messages.ShowMessage(result.text, kProgramCaption, result.flags);
    // Also reached when the folders were equal, so a monitor can get this call without having
    // watched a run.
    if (monitor != nullptr) monitor->ResultDismissed();
}
