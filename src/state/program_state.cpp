#include "state/program_state.h"

#include "settings/ini_file.h"

ProgramState::ProgramState() = default;
ProgramState::~ProgramState() = default;

ProgramState& AppState() {
    static ProgramState state;
    return state;
}
