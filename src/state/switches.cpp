/*
 * Turns a raw command line into arguments and applies the switches among them to the state.
 * SplitCommandLine keeps the program's name as its first result, while ParseCommandLine expects it
 * already removed, so a caller that joins the two must drop that element. Switches match only as
 * whole arguments, in exact case. Arguments apply from left to right, so the last of two
 * conflicting switches wins: "-log +log" leaves the log file on.
 */
#include "state/switches.h"

#include "state/program_state.h"

namespace {

enum class Option { UseIniFile, CreateLogfile, WarnExtraFiles };

struct Switch {
    const char* text;
    Option option;
    TTriState value;
};

// Long form before short form, row by row.
constexpr Switch kSwitches[] = {
    {"--do-not-use-ini-file", Option::UseIniFile, tsFalse},
    {"-ini", Option::UseIniFile, tsFalse},
    {"--use-ini-file", Option::UseIniFile, tsTrue},
    {"+ini", Option::UseIniFile, tsTrue},
    {"--do-not-create-log-file", Option::CreateLogfile, tsFalse},
    {"-log", Option::CreateLogfile, tsFalse},
    {"--create-log-file", Option::CreateLogfile, tsTrue},
    {"+log", Option::CreateLogfile, tsTrue},
    {"++warn_extra_files", Option::WarnExtraFiles, tsTrue},
    {"+extra", Option::WarnExtraFiles, tsTrue},
};

// Code 0 is no separator, but SplitCommandLine cuts the text at the first NUL and so never asks
// about it. Bytes from 0x80 up, as in UTF-8 letters, belong to the argument.
bool IsSeparator(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

}  // namespace

void ParseCommandLine(ProgramState& state, const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        for (const Switch& sw : kSwitches) {
            if (argument != sw.text) continue;
            switch (sw.option) {
                case Option::UseIniFile:
                    state.UseIniFile = sw.value;
                    break;
                case Option::CreateLogfile:
                    // Remembered apart, so that it outlasts the settings file.
                    state.CreateLogfile = sw.value;
                    state.LogSwitch = sw.value;
                    break;
                case Option::WarnExtraFiles:
                    state.WarnExtraFiles = sw.value;
                    break;
            }
            // Leaves the table loop; each text occurs in one row, so no later row could match.
            break;
        }
    }
}

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    // The command line is a C string: it ends at the first NUL.
    if (const auto nul = commandLine.find('\0'); nul != std::string_view::npos) {
        commandLine = commandLine.substr(0, nul);
    }
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    for (;;) {
        while (i < n && IsSeparator(commandLine[i])) ++i;
        if (i >= n) break;
        std::string argument;
        bool quoted = false;
        // The first character here is no separator, so each round consumes something and the outer
        // loop advances. An unclosed quote runs to the end of the text.
        while (i < n && (quoted || !IsSeparator(commandLine[i]))) {
            const char c = commandLine[i];
            if (c == '"') {
                // Tested before the single quote, or the pair would toggle twice. With "a""b c"
                // the pair vanishes, quoting stays on and the argument is ab c.
                if (i + 1 < n && commandLine[i + 1] == '"') {
                    i += 2;  // a doubled quote is dropped and switches nothing
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += c;
                ++i;
            }
        }
        // Pushed even when empty: a lone "" gives an empty argument.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}
