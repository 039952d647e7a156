#pragma once

struct ProgramState;

// Fills Executable, CopyOptions, LogOptions, Source, Destination and
// CreateLogfile from the settings file, or from the defaults when
// UseIniFile is tsFalse.
void LoadSettings(ProgramState& state);
// Writes the six values back, in order; the first failure ends it silently.
void SaveSettings(ProgramState& state);
