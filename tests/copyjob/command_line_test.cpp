/*
 * Checks how the copy options become the copy tool's parameters and its Windows command line, and
 * how such a line is split back into arguments. BuildParameterList puts the option texts into
 * ParameterText and cuts them into ParameterList; ComposeCommandLine then joins program, folders
 * and tokens with single blanks. All of this works on one ProgramState, so the list has to be
 * built before the line is composed. SplitWindowsArguments goes the other way and takes quotes and
 * backslashes into account.
 */
#include <gtest/gtest.h>

#include "copyjob/command_line.h"
#include "copyjob/copyjob.h"
#include "state/program_state.h"

namespace {

using Strings = std::vector<std::string>;

// The line the copy tool would get on Windows for this state.
std::string LineFor(ProgramState& state) {
    // Fills state.ParameterList, which is read below. The state is changed by this, so callers can
    // check the tokens afterwards.
    BuildParameterList(state);
    Strings parameters{state.Source, state.Destination};
    parameters.insert(parameters.end(), state.ParameterList.begin(), state.ParameterList.end());
    return ComposeCommandLine(state.Executable, parameters);
}

// The destination has a blank and the source has none, so a line built from this state shows one
// wrapped and one bare folder.
void UseDefaults(ProgramState& state) {
    state.Executable = "ROBOCOPY.EXE";
    state.CopyOptions = kDefaultCopyOptions;
    state.LogOptions = kDefaultLogOptions;
    state.CreateLogfile = tsTrue;
    state.Source = R"(C:\Data)";
    state.Destination = R"(D:\Backup Copy)";
}

}  // namespace

TEST(DefaultTexts, AreByteForByte) {
    EXPECT_EQ(std::string(kDefaultCopyOptions),
              "/COPY:DAT /E /R:0 /XA:SHO /XD \"System Volume Information\" \"$RECYCLE.BIN\"");
    // The length catches a character lost or added in both the constant and the expected text.
    EXPECT_EQ(std::string(kDefaultCopyOptions).size(), 72u);
    EXPECT_EQ(std::string(kDefaultLogOptions), "/LOG:robocopy.log /NP");
}

TEST(BuildParameterList, WorkedExample) {
    ProgramState state;
    UseDefaults(state);
    BuildParameterList(state);
    EXPECT_EQ(state.ParameterText, std::string(kDefaultCopyOptions) + " " + kDefaultLogOptions);
    // Tokens are cut at blanks without regard to quotes, so "System Volume Information" becomes
    // three tokens with the quote marks left on the outer two. Joining them with single blanks in
    // the line makes the phrase whole again.
    EXPECT_EQ(state.ParameterList,
              (Strings{"/COPY:DAT", "/E", "/R:0", "/XA:SHO", "/XD", "\"System", "Volume",
                       "Information\"", "\"$RECYCLE.BIN\"", "/LOG:robocopy.log", "/NP"}));
    EXPECT_EQ(LineFor(state),
              R"(ROBOCOPY.EXE C:\Data "D:\Backup Copy" /COPY:DAT /E /R:0 /XA:SHO /XD )"
              R"("System Volume Information" "$RECYCLE.BIN" /LOG:robocopy.log /NP)");
}

// Blanks, tabs, carriage returns, line feeds and form feeds separate tokens, in runs of any
// length. A folder or program name with a blank is wrapped in quotes unless it contains a quote
// itself. A trailing backslash is doubled when the text is wrapped, since it would otherwise
// escape the closing quote. An empty source is not quoted and leaves two blanks in a row.
TEST(BuildParameterList, TokensAndLines) {
    const struct {
        const char* name;
        std::string executable, source, destination, copyOptions, logOptions;
        TTriState createLogfile;
        Strings tokens;
        std::string line;
    } cases[] = {
        {"logging off",
         "ROBOCOPY.EXE",
         "a",
         "b",
         "/E /R:0",
         "/LOG:x /NP",
         tsFalse,
         {"/E", "/R:0"},
         "ROBOCOPY.EXE a b /E /R:0"},
        {"unset adds the log options",
         "R",
         "a",
         "b",
         "/E",
         "/LOG:x",
         tsUnset,
         {"/E", "/LOG:x"},
         "R a b /E /LOG:x"},
        {"separators in runs",
         "R",
         "a",
         "b",
         " \t/E\r\n\f\f /S  ",
         "\n/NP\t",
         tsTrue,
         {"/E", "/S", "/NP"},
         "R a b /E /S /NP"},
        {"vertical tab belongs to its token",
         "R",
         "a",
         "b",
         "/XF a\vb",
         "/NP",
         tsTrue,
         {"/XF", "a\vb", "/NP"},
         "R a b /XF a\vb /NP"},
        {"no-break space belongs to its token",
         "R",
         "a",
         "b",
         "/XF a\xC2\xA0"
         "b",
         "",
         tsFalse,
         {"/XF",
          "a\xC2\xA0"
          "b"},
         "R a b /XF a\xC2\xA0"
         "b"},
        {"quoted phrase with two blanks and a tab",
         "R",
         "a",
         "b",
         "/XD \"One  Two\tThree\"",
         "/NP",
         tsTrue,
         {"/XD", "\"One", "Two", "Three\"", "/NP"},
         "R a b /XD \"One Two Three\" /NP"},
        {"destination with a blank and a trailing backslash",
         "R",
         "C:\\a",
         "D:\\Backup Copy\\",
         "/E",
         "",
         tsFalse,
         {"/E"},
         "R C:\\a \"D:\\Backup Copy\\\\\" /E"},
        {"trailing backslash without a blank is left alone",
         "R",
         "C:\\",
         "D:\\x\\",
         "/E",
         "",
         tsFalse,
         {"/E"},
         "R C:\\ D:\\x\\ /E"},
        {"empty source", "R", "", "b", "/E", "", tsFalse, {"/E"}, "R  b /E"},
        {"blank and quote: not wrapped",
         "R",
         "a \"b",
         "c",
         "/E",
         "",
         tsFalse,
         {"/E"},
         "R a \"b c /E"},
        {"program name with a blank",
         "C:\\Program Files\\rc.exe",
         "a",
         "b",
         "/E",
         "",
         tsFalse,
         {"/E"},
         "\"C:\\Program Files\\rc.exe\" a b /E"},
        {"empty options give no tokens", "R", "a", "b", "", "", tsUnset, {}, "R a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramState state;
        state.Executable = c.executable;
        state.Source = c.source;
        state.Destination = c.destination;
        state.CopyOptions = c.copyOptions;
        state.LogOptions = c.logOptions;
        state.CreateLogfile = c.createLogfile;
        // Has to come before the token check, because LineFor is what fills ParameterList.
        EXPECT_EQ(LineFor(state), c.line);
        EXPECT_EQ(state.ParameterList, c.tokens);
    }
}

// Builds twice on the same state, the second time with logging off, to show that the list is
// replaced and not added to.
TEST(BuildParameterList, ALaterRunForgetsTheEarlierTokens) {
    ProgramState state;
    UseDefaults(state);
    BuildParameterList(state);
    ASSERT_EQ(state.ParameterList.back(), "/NP");
    state.CreateLogfile = tsFalse;
    EXPECT_EQ(LineFor(state),
              R"(ROBOCOPY.EXE C:\Data "D:\Backup Copy" /COPY:DAT /E /R:0 /XA:SHO /XD )"
              R"("System Volume Information" "$RECYCLE.BIN")");
    // The first run gave 11 tokens; without "/LOG:robocopy.log" and "/NP" there are 9.
    // ParameterText must also end without the joining blank.
    EXPECT_EQ(state.ParameterList.size(), 9u);
    EXPECT_EQ(state.ParameterText, kDefaultCopyOptions);
}

// What a Windows program makes of its command line; the Linux launcher uses
// it so the copy tool gets the option arguments it would get on Windows.
TEST(SplitWindowsArguments, FollowsTheCRuntimeRules) {
    // Backslashes count as themselves unless a quote follows. Before a quote, each pair gives one
    // backslash and an odd one left over makes the quote literal: three and a quote give one
    // backslash and a quote. So a phrase ending in one backslash runs on into "next", while one
    // ending in two closes. A doubled quote inside a phrase gives one quote, an empty pair gives
    // an empty argument, and a phrase that is never closed reaches to the end.
    const struct {
        const char* text;
        Strings arguments;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"/XD \"System Volume Information\" \"$RECYCLE.BIN\"",
         {"/XD", "System Volume Information", "$RECYCLE.BIN"}},
        {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},
        {"\"D:\\Backup Copy\\\\\" next", {"D:\\Backup Copy\\", "next"}},
        {"\"D:\\Backup Copy\\\" next", {"D:\\Backup Copy\" next"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"\"", {""}},
        {"x \"\" y", {"x", "", "y"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"/LOG:\"my log.txt\"", {"/LOG:my log.txt"}},
        {"\"unterminated phrase", {"unterminated phrase"}},
        {"a\vb", {"a\vb"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitWindowsArguments(c.text), c.arguments) << c.text;
    }
}
