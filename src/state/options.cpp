/*
 * Carries ticks from the option boxes into the state, and works out from the state whether the log
 * file box starts ticked.
 */
#include "state/options.h"

#include "state/program_state.h"

void CreateLogfileChanged(ProgramState& state, bool ticked) {
    // Existing log options survive; unticking keeps them too.
    if (ticked && state.LogOptions.empty()) state.LogOptions = kDefaultLogOptions;
    state.CreateLogfile = BoolToTri(ticked);
}

void WarnExtraFilesChanged(ProgramState& state, bool ticked) {
    state.WarnExtraFiles = BoolToTri(ticked);
}

bool CreateLogfileBoxTicked(const ProgramState& state) {
    if (state.CreateLogfile == tsFalse) return false;
    // Log options alone count as a tick while the choice is still open.
    if (state.CreateLogfile == tsUnset && state.LogOptions.empty()) return false;
    return true;
}
