#pragma once

#include <string>
#include <vector>

struct ProgramState;

// Fills Executable, CopyOptions, LogOptions, Source, Destination and
// CreateLogfile from the settings file, or from the defaults when
// UseIniFile is tsFalse.
void LoadSettings(ProgramState& state);
// Writes the six values back, in order; the first failure ends it silently.
// A value holding a line break is left out, the file keeping what it had
// for that key, and its key is returned; the others are written as usual.
// The save also clears away temporary files that killed saves left behind.
std::vector<std::string> SaveSettings(ProgramState& state);
// What to tell the user about the keys a save left out; empty for none.
std::string NoticeForUnsavedKeys(const std::vector<std::string>& keys);
