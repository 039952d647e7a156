// The command-line switches and the splitting of a command line.
#include "state/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/program_state.h"

namespace {

using Strings = std::vector<std::string>;

// The expected values are the full result of a parse from a new state, so a row also shows which
// options its switch leaves at tsUnset. Arguments that are not switches, such as folders or an
// empty string, are passed over without stopping the parse.
TEST(Switches, SetTheOptionsExactlyAndLaterWins) {
    struct Case {
        Strings arguments;
        TTriState useIniFile, createLogfile, warnExtraFiles;
    };
    const Case cases[] = {
        {{}, tsUnset, tsUnset, tsUnset},
        {{"--do-not-use-ini-file"}, tsFalse, tsUnset, tsUnset},
        {{"-ini"}, tsFalse, tsUnset, tsUnset},
        {{"--use-ini-file"}, tsTrue, tsUnset, tsUnset},
        {{"+ini"}, tsTrue, tsUnset, tsUnset},
        {{"--do-not-create-log-file"}, tsUnset, tsFalse, tsUnset},
        {{"-log"}, tsUnset, tsFalse, tsUnset},
        {{"--create-log-file"}, tsUnset, tsTrue, tsUnset},
        {{"+log"}, tsUnset, tsTrue, tsUnset},
        {{"++warn_extra_files"}, tsUnset, tsUnset, tsTrue},
        {{"+extra", "+extra"}, tsUnset, tsUnset, tsTrue},
        {{"-ini", "+ini"}, tsTrue, tsUnset, tsUnset},
        {{"+ini", "-ini"}, tsFalse, tsUnset, tsUnset},
        {{"C:\\some folder", "-log", "x", "+extra", "", "+ini", "D:\\"}, tsTrue, tsFalse, tsTrue},
        // Near misses are ignored: case, one hyphen, slash, hyphens for the
        // underscores, trailing characters or blanks, a prefix.
        {{"-INI", "+Log", "-do-not-use-ini-file", "/ini", "--warn-extra-files",
          "++warn-extra-files", "+ini ", " -log", "+extras", "-in", "--use-ini"},
         tsUnset,
         tsUnset,
         tsUnset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        ProgramState state;
        ParseCommandLine(state, c.arguments);
        EXPECT_EQ(state.UseIniFile, c.useIniFile);
        EXPECT_EQ(state.CreateLogfile, c.createLogfile);
        // The log switch is recorded in two fields that must agree after parsing. tsUnset in
        // LogSwitch means that no log switch was given.
        EXPECT_EQ(state.LogSwitch, c.createLogfile);
        EXPECT_EQ(state.WarnExtraFiles, c.warnExtraFiles);
    }
}

TEST(Switches, NothingTurnsTheExtraFilesNoteOffOrAnOptionBackToUnset) {
    ProgramState state;
    // Set beforehand, because in a new state an ignored switch could not be told from one that
    // resets the option to tsUnset.
    state.WarnExtraFiles = tsTrue;
    state.UseIniFile = tsTrue;
    ParseCommandLine(state, {"-extra", "--no-warn_extra_files", "", "unset"});
    EXPECT_EQ(state.WarnExtraFiles, tsTrue);
    EXPECT_EQ(state.UseIniFile, tsTrue);
}

// Quotes keep blanks within an argument and are themselves removed. They need not start it: a"b
// c"d becomes the single argument ab cd.
TEST(SplitCommandLine, FollowsTheQuoteAndSeparatorRules) {
    struct Case {
        std::string commandLine;
        Strings expected;
    };
    // A pair of quotes is dropped wherever it stands. In """a b" the first two go and the third
    // opens the quotes, giving a b. An argument made of nothing but a pair still counts, as an
    // empty string.
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"prog", {"prog"}},
        {"  prog  -ini\t+log \r\n", {"prog", "-ini", "+log"}},
        {"prog \"+ini\"", {"prog", "+ini"}},
        {"prog \"+ini \"", {"prog", "+ini "}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"prog \"\"", {"prog", ""}},
        {"prog a\"\"b", {"prog", "ab"}},          // two quotes in a row are dropped
        {"prog \"a\"\"b c\"", {"prog", "ab c"}},  // and do not end the quotes
        {"prog \"\"\"a b\"", {"prog", "a b"}},    // paired from the left
        {"prog a\\\"b c\"", {"prog", "a\\b c"}},  // a backslash escapes nothing
        {"prog C:\\dir\\ x", {"prog", "C:\\dir\\", "x"}},
        {"\"C:\\Program Files\\Ferrydock.exe\" -ini", {"C:\\Program Files\\Ferrydock.exe", "-ini"}},
        {"prog \"unterminated  blank", {"prog", "unterminated  blank"}},
        {"prog a\"b c\"d e", {"prog", "ab cd", "e"}},
        {"prog \x01-ini\x1f+log\x7f", {"prog", "-ini", "+log\x7f"}},  // codes 1 to 32 only
        {"prog \"tab\there\"", {"prog", "tab\there"}},
        {"prog \xC3\x84pfel", {"prog", "\xC3\x84pfel"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.commandLine), c.expected) << c.commandLine;
    }
}

TEST(SplitCommandLine, FeedsTheSwitchesWithoutTheProgramName) {
    const Strings all = SplitCommandLine("-ini \"+extra\" \"-log \" \"\"");
    // Must hold before the next step, since begin() + 1 is not valid on an empty vector. The
    // closing "" counts as the fourth argument.
    ASSERT_EQ(all.size(), 4u);
    ProgramState state;
    ParseCommandLine(state, Strings(all.begin() + 1, all.end()));
    EXPECT_EQ(state.UseIniFile, tsUnset);  // the program's name is never a switch
    EXPECT_EQ(state.WarnExtraFiles, tsTrue);
    // The quotes kept the blank in "-log ", so it does not match the switch.
    EXPECT_EQ(state.CreateLogfile, tsUnset);
}

}  // namespace
