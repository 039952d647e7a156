/*
 * Holds the program-wide state, built on the first AppState() call.
 */
#include "state/program_state.h"

ProgramState& AppState() {
    static ProgramState state;
    return state;
}
