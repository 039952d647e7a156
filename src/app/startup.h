#pragma once

#include <string>
#include <vector>

struct ProgramState;
struct SettingsFile;
class MessageSink;

// The start-up steps that come before any window: the three options to
// tsUnset, the command-line switches (`arguments` follow the program's own
// name), then the settings.
void StartCore(ProgramState& state, SettingsFile& settings,
               const std::vector<std::string>& arguments);

// Once the main window is up: tells the user, once, that the settings file
// could not be read. Does nothing when it could.
void ShowStartupNotice(SettingsFile& settings, MessageSink& messages);
