#include "state/program_state.h"

// Our own copy tool, installed beside the program.
const char* const kDefaultExecutable = "ferrycopy";
