#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ProgramState;

// Applies the command-line switches; `arguments` are those after the
// program's own name. Anything that is no switch is ignored.
void ParseCommandLine(ProgramState& state, const std::vector<std::string>& arguments);

// Splits a whole command line (program name first) into arguments: blanks and
// control characters separate outside double quotes, a quote toggles, two
// quotes in a row are dropped, a backslash is an ordinary character.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
