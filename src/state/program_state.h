#pragma once

#include <string>
#include <vector>

#include "state/tristate.h"

// Texts the program falls back on when the settings file has nothing better.
extern const char* const kDefaultExecutable;  // differs per system
inline constexpr const char* kDefaultCopyOptions =
    "/COPY:DAT /E /R:0 /XA:SHO /XD \"System Volume Information\" \"$RECYCLE.BIN\"";
inline constexpr const char* kDefaultLogOptions = "/LOG:robocopy.log /NP";
inline constexpr const char* kSettingsFileName = "Ferrydock.ini";
inline constexpr const char* kProgramCaption = "Ferrydock";
inline constexpr const char* kVersionCaption = "Ferrydock v1.10";

// Everything the program works on. There is one for the running program
// (AppState()), but every procedure takes the state it works on, so tests
// build their own.
struct ProgramState {
    ProgramState() = default;
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    // The folders and the three-valued options.
    std::string Source;
    std::string Destination;
    TTriState UseIniFile = tsUnset;
    TTriState CreateLogfile = tsUnset;
    TTriState WarnExtraFiles = tsUnset;

    // The copy tool and the settings file's name.
    std::string IniFileName;
    std::string Executable;
    std::string CopyOptions;
    std::string LogOptions;

    // The latest copy's option text and its tokens.
    std::string ParameterText;
    std::vector<std::string> ParameterList;

    // A log switch given on the command line; it wins over the settings file.
    TTriState LogSwitch = tsUnset;
};

ProgramState& AppState();
