#pragma once

struct ProgramState;

// What the Options window's boxes do to the state, and how the
// "Create logfile?" box starts.

// "Create logfile?" changed: ticking it fills in empty log options first.
void CreateLogfileChanged(ProgramState& state, bool ticked);
// "Warn extra files?" changed.
void WarnExtraFilesChanged(ProgramState& state, bool ticked);
// Whether "Create logfile?" shows ticked once the settings are loaded.
bool CreateLogfileBoxTicked(const ProgramState& state);
