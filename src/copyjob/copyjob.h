#pragma once

#include <cstdint>
#include <string>

#include "state/tristate.h"

struct ProgramState;
class MessageSink;
class ToolMonitor;
struct WatchedEnd;

// Sets ParameterText from CopyOptions (and LogOptions unless CreateLogfile
// is tsFalse) and splits it into ParameterList.
void BuildParameterList(ProgramState& state);

// Runs the copy tool on the two folders and waits for it, letting `monitor`
// (if any) watch it meanwhile. Its exit code, or -1 when it could not be
// started or waited for.
std::int32_t RunRobocopy(ProgramState& state, const std::string& source,
                         const std::string& destination, ToolMonitor* monitor = nullptr);

// RunRobocopy, telling also how the watcher saw the run end.
std::int32_t RunWatched(ProgramState& state, const std::string& source,
                        const std::string& destination, ToolMonitor* monitor, WatchedEnd* watched);

// The copy command: refuses equal folder texts, runs the tool and reports the
// outcome in exactly one message. A monitor that watched the tool is told
// when that message has been dismissed.
void CopyFiles(ProgramState& state, MessageSink& messages, ToolMonitor* monitor = nullptr);

struct ResultMessage {
    std::string text;
    std::uint32_t flags;
};
// The message for an exit code of the copy tool.
ResultMessage ResultFor(std::int32_t exitCode, TTriState warnExtraFiles);
// The message for a copy the user stopped, whatever the tool's exit code:
// a user's own Stop is no failure of the copy.
ResultMessage ResultForStop(const std::string& copiedBeforeStop);
