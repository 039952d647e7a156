/*
 * Makes Robocopy, given without a folder, the default copy tool.
 */
#include "state/program_state.h"

const char* const kDefaultExecutable = "ROBOCOPY.EXE";
