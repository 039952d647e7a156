// LoadSettings and SaveSettings against real files in a fresh working
// directory.
#include "settings/settings.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <optional>
#include <string>
#include <vector>

#include "helpers/failing_files.h"
#include "helpers/temp_folder.h"
#include "settings/file_io.h"
#include "settings/ini_file.h"
#include "state/program_state.h"
#include "state/switches.h"
#include "utf16_bytes.h"

namespace {

using Strings = std::vector<std::string>;

// Held as std::string so that the expected file texts below can be joined with +, also where a
// literal comes first, as in "\r\nCopyOptions=" + kCopy.
const std::string kIni = kSettingsFileName;
const std::string kCopy = kDefaultCopyOptions;
const std::string kLog = kDefaultLogOptions;

// Filled by position in braces throughout the tests. The first five members are strings, so two
// swapped values would still compile and show up only as a failed comparison. Keep this order in
// step with Loaded and with the tables.
struct Values {
    std::string executable, copyOptions, logOptions, source, destination;
    TTriState createLogfile;
};

Values Loaded(const ProgramState& s) {
    return {s.Executable, s.CopyOptions, s.LogOptions, s.Source, s.Destination, s.CreateLogfile};
}

// Uses EXPECT rather than ASSERT, so one run reports each field that differs. A failure is
// reported at a line in this function, so callers that loop over cases set SCOPED_TRACE first to
// tell which case it was.
void ExpectValues(const Values& actual, const Values& expected) {
    EXPECT_EQ(actual.executable, expected.executable);
    EXPECT_EQ(actual.copyOptions, expected.copyOptions);
    EXPECT_EQ(actual.logOptions, expected.logOptions);
    EXPECT_EQ(actual.source, expected.source);
    EXPECT_EQ(actual.destination, expected.destination);
    EXPECT_EQ(actual.createLogfile, expected.createLogfile);
}

// The seven lines a save puts into a fresh section, in CR LF lines.
std::string FreshSection(const std::string& source = "", const std::string& destination = "",
                         const std::string& createLogfile = "TRUE") {
    // The keys stand in the order in which a save adds them to a section that lacks them.
    // AFailurePartWayLeavesTheFirstValuesAndSkipsTheRest relies on the same order, so a new key
    // has to go into the matching place in both.
    return "[Robocopy]\r\nExecutable=" + std::string(kDefaultExecutable) +
           "\r\nCopyOptions=" + kCopy + "\r\nLogOptions=" + kLog + "\r\nSource=" + source +
           "\r\nDestination=" + destination + "\r\nCreateLogfile=" + createLogfile + "\r\n";
}

// Lines for keys a save adds to the section, holding the values of a start
// without a settings file.
std::string Added(std::initializer_list<std::string> keys) {
    std::string lines;
    // Lines come out in the order given, which must be the order of the save. Source and
    // Destination match none of the tests below and so get an empty value: {"Source",
    // "CreateLogfile"} gives "Source=\r\nCreateLogfile=TRUE\r\n".
    for (const std::string& key : keys) {
        lines += key + "=";
        if (key == "Executable") lines += kDefaultExecutable;
        if (key == "CopyOptions") lines += kCopy;
        if (key == "LogOptions") lines += kLog;
        if (key == "CreateLogfile") lines += "TRUE";
        lines += "\r\n";
    }
    return lines;
}

// Turns each byte into one UTF-16 unit without decoding, which is right for ASCII alone. A
// two-byte UTF-8 letter would become two wrong units, so the tables write such letters directly in
// u"" literals and pass just the output of Added through here.
std::u16string Widen(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

// GoogleTest builds a new fixture object for each test, so folder_ is an empty working directory
// at the start of each one. Tests that make a further TempFolder move on into that one, and return
// to folder_ when it is destroyed.
class SettingsTest : public ::testing::Test {
protected:
    // Start-up as far as the settings go.
    void Load(ProgramState& state, SettingsFile& settings, const Strings& arguments = {}) {
        // The switches have to be in the state before the settings are loaded: -ini decides
        // whether the file is read, and a log switch has to win over the CreateLogfile line.
        ParseCommandLine(state, arguments);
        // A bare name without a folder, so it refers to the current working directory, which is
        // that of the TempFolder made last. A test must therefore create its folder before it
        // calls Load.
        state.IniFileName = kSettingsFileName;
        LoadSettings(state, settings);
    }

    TempFolder folder_;
};

struct Fixture {
    const char* name;
    std::optional<std::string> before;  // none: no settings file
    Values loaded;
    // Compared byte for byte, so line ends, blank lines between sections, the byte order mark and
    // the order of keys all count.
    std::string after;  // the file after a save of the loaded values
};

// Each row makes one round trip: the file is loaded, the values are compared, and the unchanged
// values are saved again. The second text differs from the first because a save also normalises
// the file: line ends become CR LF, blanks around keys and values go, one blank line separates
// sections, and missing keys are added at the end of the section.
TEST_F(SettingsTest, FilesLoadAndComeThroughASaveAsTheRulesSay) {
    const std::string exe = kDefaultExecutable;
    // The rows pin down what is easy to break. An absent key takes its default, but an empty one
    // does so for CopyOptions and LogOptions alone; an empty Executable stays empty and an empty
    // CreateLogfile loads as tsUnset. Section and key names match in either case, while the value
    // "true" in lower case is not taken as TRUE and is saved as empty. Of duplicates the first
    // counts: Source=first wins over Source=second, and Destination=later in the second [Robocopy]
    // is not seen.
    const std::vector<Fixture> fixtures = {
        {"no file", std::nullopt, {exe, kCopy, kLog, "", "", tsTrue}, FreshSection()},
        {"empty values",
         "[Robocopy]\nExecutable=\nCopyOptions=\nLogOptions=\nSource=\nDestination=\n"
         "CreateLogfile=\n",
         {"", kCopy, kLog, "", "", tsUnset},
         "[Robocopy]\r\nExecutable=\r\nCopyOptions=" + kCopy + "\r\nLogOptions=" + kLog +
             "\r\nSource=\r\nDestination=\r\nCreateLogfile=\r\n"},
        {"lower-case section and keys",
         "[robocopy]\nexecutable=x.exe\ncopyoptions=/MIR\nsource=C:\\in\ncreatelogfile=true\n",
         {"x.exe", "/MIR", kLog, "C:\\in", "", tsUnset},
         "[robocopy]\r\nexecutable=x.exe\r\ncopyoptions=/MIR\r\nsource=C:\\in\r\n"
         "createlogfile=\r\nLogOptions=" +
             kLog + "\r\nDestination=\r\n"},
        {"blanks inside the brackets",
         "[ Robocopy ]\nSource=elsewhere\n",
         {exe, kCopy, kLog, "", "", tsTrue},
         "[ Robocopy ]\r\nSource=elsewhere\r\n\r\n" + FreshSection()},
        {"duplicate sections and keys",
         "[Robocopy]\nSource=first\nSource=second\n[Other]\na=1\n[Robocopy]\nDestination=later\n",
         {exe, kCopy, kLog, "first", "", tsTrue},
         "[Robocopy]\r\nSource=first\r\nSource=second\r\nExecutable=" + exe +
             "\r\nCopyOptions=" + kCopy + "\r\nLogOptions=" + kLog +
             "\r\nDestination=\r\nCreateLogfile=TRUE\r\n\r\n"
             "[Other]\r\na=1\r\n\r\n[Robocopy]\r\nDestination=later\r\n"},
        {"quotes of both kinds",
         "[Robocopy]\nExecutable=\" robo.exe \"\nCopyOptions=\"\"\nLogOptions='/LOG:x\"\n"
         "Source=\"C:\\My Files\"\nDestination='D:\\x'\nCreateLogfile='TRUE'\n",
         {" robo.exe ", kCopy, "'/LOG:x\"", "C:\\My Files", "D:\\x", tsTrue},
         // The blanks kept inside the quotes go into the first write; the
         // object then holds the line as read back, trimmed.
         "[Robocopy]\r\nExecutable=robo.exe\r\nCopyOptions=" + kCopy +
             "\r\nLogOptions='/LOG:x\"\r\nSource=C:\\My Files\r\nDestination=D:\\x\r\n"
             "CreateLogfile=TRUE\r\n"},
        {"comments before and inside sections",
         "stray=dropped\n;top\n; second\nstill=top\n[Robocopy]\n; inside\nSource=a\n;end\n",
         {exe, kCopy, kLog, "a", "", tsTrue},
         ";top\r\n; second\r\nstill=top\r\n[Robocopy]\r\n; inside\r\nSource=a\r\n;end\r\n"
         "Executable=" +
             exe + "\r\nCopyOptions=" + kCopy + "\r\nLogOptions=" + kLog +
             "\r\nDestination=\r\nCreateLogfile=TRUE\r\n"},
        {"# lines and keyless lines",
         "[Robocopy]\n#note\n#Source=x\nSource=y\nbare words\n",
         {exe, kCopy, kLog, "y", "", tsTrue},
         "[Robocopy]\r\n=#note\r\n#Source=x\r\nSource=y\r\n=bare words\r\n"
         "Executable=" +
             exe + "\r\nCopyOptions=" + kCopy + "\r\nLogOptions=" + kLog +
             "\r\nDestination=\r\nCreateLogfile=TRUE\r\n"},
        {"blank lines and indentation",
         "\n\n  [Other]  \n\n  k = v \n\n\n\t[Robocopy]\n\t Source =  a b  \n\n"
         "   Destination\t=\tc\n \x01\n\n",
         {exe, kCopy, kLog, "a b", "c", tsTrue},
         "[Other]\r\nk=v\r\n\r\n[Robocopy]\r\nSource=a b\r\nDestination=c\r\n" +
             Added({"Executable", "CopyOptions", "LogOptions", "CreateLogfile"})},
        {"other sections and keys kept in order",
         "[First]\na=1\n[Robocopy]\nExecutable=e\nExtra=keep\nCreateLogfile=FALSE\n[Last]\nz=9\n",
         {"e", kCopy, kLog, "", "", tsFalse},
         "[First]\r\na=1\r\n\r\n[Robocopy]\r\nExecutable=e\r\nExtra=keep\r\n"
         "CreateLogfile=FALSE\r\nCopyOptions=" +
             kCopy + "\r\nLogOptions=" + kLog +
             "\r\nSource=\r\nDestination=\r\n\r\n[Last]\r\nz=9\r\n"},
        {"UTF-8 mark",
         "\xEF\xBB\xBF[Robocopy]\r\nSource=\xC3\x84pfel\r\n",
         {exe, kCopy, kLog, "\xC3\x84pfel", "", tsTrue},
         "\xEF\xBB\xBF[Robocopy]\r\nSource=\xC3\x84pfel\r\n" +
             Added({"Executable", "CopyOptions", "LogOptions", "Destination", "CreateLogfile"})},
        {"UTF-16 LE mark",
         Utf16(u"[Robocopy]\r\nSource=\u00C4pfel\r\n", false),
         {exe, kCopy, kLog, "\xC3\x84pfel", "", tsTrue},
         Utf16(u"[Robocopy]\r\nSource=\u00C4pfel\r\n" +
                   Widen(Added({"Executable", "CopyOptions", "LogOptions", "Destination",
                                "CreateLogfile"})),
               false)},
        {"UTF-16 BE mark",
         Utf16(u"[Robocopy]\nDestination=\u20AC\n", true),
         {exe, kCopy, kLog, "", "\xE2\x82\xAC", tsTrue},
         Utf16(u"[Robocopy]\r\nDestination=\u20AC\r\n" +
                   Widen(Added(
                       {"Executable", "CopyOptions", "LogOptions", "Source", "CreateLogfile"})),
               true)},
        {"CR line ends",
         "[Robocopy]\rSource=a\rDestination=b\r",
         {exe, kCopy, kLog, "a", "b", tsTrue},
         "[Robocopy]\r\nSource=a\r\nDestination=b\r\n" +
             Added({"Executable", "CopyOptions", "LogOptions", "CreateLogfile"})},
        {"invalid bytes",
         "[Robocopy]\r\nSource=C:\\\xFF\xFE\x80\r\nDestination=\xC3(\xED\xA0\x80\r\n",
         {exe, kCopy, kLog, "C:\\\xFF\xFE\x80", "\xC3(\xED\xA0\x80", tsTrue},
         "[Robocopy]\r\nSource=C:\\\xFF\xFE\x80\r\nDestination=\xC3(\xED\xA0\x80\r\n" +
             Added({"Executable", "CopyOptions", "LogOptions", "CreateLogfile"})},
    };

    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        // Made anew in each pass and destroyed at its end, so no row can find a file that an
        // earlier row saved.
        TempFolder folder;
        if (f.before) folder.Write(kIni, *f.before);
        ProgramState state;
        SettingsFile settings;
        Load(state, settings);
        ExpectValues(Loaded(state), f.loaded);
        // Has to come before the save, which does create the file; afterwards the row without a
        // file could no longer show that loading left the folder empty.
        EXPECT_EQ(folder.Exists(kIni), f.before.has_value()) << "loading never creates the file";
        // Holds for the row without a file too: loading still sets up an object for the save to
        // write through. ASSERT ends the whole test here, since the checks after the save would
        // mean nothing without it.
        ASSERT_NE(settings.file, nullptr);

        SaveSettings(state, settings);
        EXPECT_EQ(folder.Read(kIni), f.after);
        // The settings file must be the only entry, so a temporary file left over from a write
        // fails the row.
        EXPECT_EQ(folder.Names(), Strings{kIni});
        EXPECT_EQ(settings.file, nullptr);
    }
}

// Covers a section that holds one of the six keys. Source is changed on its existing line, and the
// other five are appended after it in the order of the save. The quotes in the destination do not
// enclose the whole value, so they stay in the file as they are.
TEST_F(SettingsTest, ASaveWritesWhatTheRunEndedWith) {
    folder_.Write(kIni, "[Robocopy]\nSource=old\n");
    ProgramState state;
    SettingsFile settings;
    Load(state, settings);
    // Set after Load, because loading fills these same fields and would overwrite them.
    state.Source = "  new source  ";
    state.Destination = "D:\\\"quoted\"";
    state.CreateLogfile = tsFalse;
    SaveSettings(state, settings);
    // Each write is read back as lines, so the blanks around the source went
    // into the fourth write only; the later ones hold it trimmed.
    EXPECT_EQ(folder_.Read(kIni), "[Robocopy]\r\nSource=new source\r\n" +
                                      Added({"Executable", "CopyOptions", "LogOptions"}) +
                                      "Destination=D:\\\"quoted\"\r\nCreateLogfile=FALSE\r\n");
}

// A line break inside a value would end its line in the file, and the rest would be read back as
// further lines. In the second case the destination would even bring its own [Other] section with
// foo=bar. Such a key is skipped, and the remaining keys are still written.
TEST_F(SettingsTest, AValueWithALineBreakIsLeftOutAndTheRestSaved) {
    const struct {
        const char* name;
        std::optional<std::string> before;  // none: no settings file
        std::string source, destination, executable;
        // The keys that SaveSettings returns as not saved, in the order of the save. In the third
        // case Executable comes first although the line break in it was assigned last.
        Strings unsaved;
        // A skipped key keeps its old line if it has one, as Source=old and Executable=tool do. If
        // it has none, no line is added, not even an empty one.
        std::string after;
    } cases[] = {
        {"source, into an existing file",
         "[Robocopy]\r\nSource=old\r\n",
         "/a\nb",
         "/d",
         kDefaultExecutable,
         {"Source"},
         "[Robocopy]\r\nSource=old\r\n" + Added({"Executable", "CopyOptions", "LogOptions"}) +
             "Destination=/d\r\nCreateLogfile=TRUE\r\n"},
        {"destination, no file yet",
         std::nullopt,
         "/s",
         "/d\r\n[Other]\r\nfoo=bar",
         kDefaultExecutable,
         {"Destination"},
         "[Robocopy]\r\n" + Added({"Executable", "CopyOptions", "LogOptions"}) +
             "Source=/s\r\nCreateLogfile=TRUE\r\n"},
        {"every text the run holds",
         "[Robocopy]\r\nExecutable=tool\r\n",
         "\r",
         "\n",
         "new\rtool",
         {"Executable", "Source", "Destination"},
         "[Robocopy]\r\nExecutable=tool\r\n" + Added({"CopyOptions", "LogOptions"}) +
             "CreateLogfile=TRUE\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.before) folder.Write(kIni, *c.before);
        ProgramState state;
        SettingsFile settings;
        Load(state, settings);
        state.Source = c.source;
        state.Destination = c.destination;
        state.Executable = c.executable;
        EXPECT_EQ(SaveSettings(state, settings), c.unsaved);
        EXPECT_EQ(folder.Read(kIni), c.after);
        // The run keeps the value with its line break: skipping it in the file must not alter or
        // clear it in memory.
        EXPECT_EQ(state.Source, c.source);
    }
}

#ifndef _WIN32
// On POSIX a file that is replaced by a new one takes on the new one's permissions unless they are
// carried over. The first half checks that they are, the second that a file made from nothing
// obeys the umask.
TEST_F(SettingsTest, AnExistingFileKeepsItsPermissionsAndANewOneFollowsTheUmask) {
    folder_.Write(kIni, "[Robocopy]\n");
    // Differs from 0644, which a new file gets under the common umask 022, so a save that dropped
    // the old permissions would be noticed there.
    folder_.Chmod(kIni, 0640);
    ProgramState state;
    SettingsFile settings;
    Load(state, settings);
    SaveSettings(state, settings);
    EXPECT_EQ(folder_.Read(kIni), FreshSection());
    EXPECT_EQ(folder_.Mode(kIni), 0640u);

    TempFolder fresh;
    // With the usual 0666 for a new file, 027 takes write from the group and everything from
    // others: 0666 & ~027 = 0640. The umask belongs to the whole process, so the previous one is
    // put back right after the save, before anything else creates files.
    const mode_t previous = ::umask(027);
    ProgramState second;
    SettingsFile secondSettings;
    Load(second, secondSettings);
    SaveSettings(second, secondSettings);
    ::umask(previous);
    EXPECT_EQ(fresh.Mode(kIni), 0640u);
}
#endif

// Two ways to make the target impossible to write. In both the save has to give up quietly, drop
// its object and leave the folder as it was.
TEST_F(SettingsTest, AFailedWriteChangesNothingAndLeavesNoTemporaryFile) {
    const std::string original = "[Robocopy]\nSource=kept\n";
    struct Case {
        const char* name;
        // A plain function pointer, which lambdas without captures convert to. The second argument
        // is the text for the file; the case that makes a folder has no use for it.
        void (*prepare)(const TempFolder&, const std::string&);
    };
    const Case cases[] = {
        {"read-only file",
         [](const TempFolder& f, const std::string& text) {
             f.Write(kIni, text);
             // Done after the write, since a file with mode 0444 could not normally be opened for
             // writing any more.
             f.Chmod(kIni, 0444);
         }},
        {"a folder with the file's name",
         [](const TempFolder& f, const std::string&) { f.MakeFolder(kIni); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.prepare(folder, original);
        ProgramState state;
        SettingsFile settings;
        Load(state, settings);
        state.Source = "changed";
        SaveSettings(state, settings);
        EXPECT_EQ(folder.Names(), Strings{kIni});
        EXPECT_EQ(settings.file, nullptr);
        // The two cases leave different things to look at: the file must hold its old bytes, with
        // LF line ends still in place, and the folder must still be empty, so nothing was written
        // inside it either.
        if (!std::filesystem::is_directory(folder.Path(kIni))) {
            EXPECT_EQ(folder.Read(kIni), original);
        } else {
            EXPECT_TRUE(std::filesystem::is_empty(folder.Path(kIni)));
        }
    }
}

// A save writes the file once per key, so a failure in the middle leaves a mixture: the keys
// before it are new, those after it old. The loop stops the save at each possible point and checks
// that exactly this mixture is in the file.
TEST_F(SettingsTest, AFailurePartWayLeavesTheFirstValuesAndSkipsTheRest) {
    const std::string original = FreshSection("old source", "old destination", "TRUE");
    // Each write's new line, in the order of the save.
    const std::vector<std::pair<std::string, std::string>> changes = {
        {"Executable=" + std::string(kDefaultExecutable), "Executable=new.exe"},
        {"CopyOptions=" + kCopy, "CopyOptions=/NEW"},
        {"LogOptions=" + kLog, "LogOptions=/LOG:new"},
        {"Source=old source", "Source=new source"},
        {"Destination=old destination", "Destination=new destination"},
        {"CreateLogfile=TRUE", "CreateLogfile=FALSE"},
    };
    // Runs to 6 inclusive. With 0 the first write fails and the file is unchanged; with 6 the
    // failure would come at a seventh write, which does not happen, so all six values are saved.
    for (int completed = 0; completed <= 6; ++completed) {
        SCOPED_TRACE("writes completed: " + std::to_string(completed));
        TempFolder folder;
        folder.Write(kIni, original);
        ProgramState state;
        SettingsFile settings;
        FailingFiles failing;
        // Put in place before Load, so that loading and saving go through the same file access.
        settings.files = &failing;
        Load(state, settings);
        state.Executable = "new.exe";
        state.CopyOptions = "/NEW";
        state.LogOptions = "/LOG:new";
        state.Source = "new source";
        state.Destination = "new destination";
        state.CreateLogfile = tsFalse;
        // The count includes the replace that fails, hence the + 1: for two completed writes it is
        // 3, so the third one, LogOptions, fails.
        failing.replacesUntilFailure = completed + 1;
        SaveSettings(state, settings);

        std::string expected = original;
        // Applies the completed changes to the original text. For completed = 2 the Executable and
        // CopyOptions lines are swapped for the new ones and the other four stay. The old lines
        // are found because no replacement touches the line of another key.
        for (int i = 0; i < completed; ++i) {
            const auto at = expected.find(changes[i].first);
            expected.replace(at, changes[i].first.size(), changes[i].second);
        }
        EXPECT_EQ(folder.Read(kIni), expected);
        EXPECT_EQ(folder.Names(), Strings{kIni});
        EXPECT_EQ(settings.file, nullptr);
    }
}

// Both spellings of the switch must leave the file out entirely: its values do not reach the
// state, and a changed source does not reach the file. Both passes share one folder, so the file
// has to survive the first pass for the second to succeed.
TEST_F(SettingsTest, WithoutTheSettingsFileNothingIsReadOrWritten) {
    const std::string original = "[Robocopy]\nExecutable=mine\nSource=s\nDestination=d\n";
    folder_.Write(kIni, original);
    for (const char* off : {"-ini", "--do-not-use-ini-file"}) {
        ProgramState state;
        SettingsFile settings;
        Load(state, settings, {off});
        ExpectValues(Loaded(state), {kDefaultExecutable, kCopy, kLog, "", "", tsTrue});
        EXPECT_EQ(settings.file, nullptr);
        state.Source = "changed";
        SaveSettings(state, settings);
        EXPECT_EQ(folder_.Read(kIni), original);
    }

    // The same without a file: the save must not create one. This folder is now the working
    // directory, so a file written by mistake would appear here.
    TempFolder empty;
    ProgramState state;
    SettingsFile settings;
    Load(state, settings, {"-ini"});
    SaveSettings(state, settings);
    EXPECT_EQ(empty.Names(), Strings{});
}

// A file that exists but cannot be read is not treated like a missing one. The run gets the same
// defaults, but saving them would overwrite settings nobody has seen, so the save is blocked for
// this run.
TEST_F(SettingsTest, AnUnreadableFileGivesDefaultsANoticeAndNoSave) {
    const std::string original = "[Robocopy]\nExecutable=mine\nSource=s\n";
    folder_.Write(kIni, original);
    FailingFiles failing;
    failing.readsFail = true;
    ProgramState state;
    SettingsFile settings;
    settings.files = &failing;
    Load(state, settings);
    // Reading works again before the save. The file must stay untouched because the failed load is
    // remembered, not because a second read fails as well.
    failing.readsFail = false;

    ExpectValues(Loaded(state), {kDefaultExecutable, kCopy, kLog, "", "", tsTrue});
    EXPECT_TRUE(settings.unreadable);
    // The notice gives the full path although the state holds the bare name, and it passes on the
    // reason that the file access reported.
    EXPECT_EQ(settings.notice, "The settings file \"" + folder_.Path(kIni) +
                                   "\" could not be read: " + FailingFiles::kReadRefused +
                                   ".\r\nSettings will not be saved this time.");
    state.Source = "changed";
    SaveSettings(state, settings);
    EXPECT_EQ(folder_.Read(kIni), original);
    EXPECT_EQ(folder_.Names(), Strings{kIni});
}

TEST_F(SettingsTest, AReadableFileGivesNoNotice) {
    folder_.Write(kIni, "[Robocopy]\n");
    ProgramState state;
    SettingsFile settings;
    Load(state, settings);
    EXPECT_FALSE(settings.unreadable);
    EXPECT_EQ(settings.notice, "");
}

// The order of precedence is switch, then file, then default. A file that is not in use counts as
// absent, so -ini with CreateLogfile=FALSE ends at the default tsTrue. An empty line in the file
// is a value of its own and gives tsUnset, not the default.
TEST_F(SettingsTest, ALogSwitchWinsOverTheSettingsFileForThisRun) {
    struct Case {
        Strings arguments;
        std::optional<std::string> createLogfileLine;  // none: no settings file
        TTriState expected;
    };
    const Case cases[] = {
        {{}, std::nullopt, tsTrue},
        {{}, "CreateLogfile=FALSE", tsFalse},
        {{}, "CreateLogfile=", tsUnset},
        {{"-log"}, std::nullopt, tsFalse},
        {{"--do-not-create-log-file"}, "CreateLogfile=TRUE", tsFalse},
        {{"+log"}, "CreateLogfile=FALSE", tsTrue},
        {{"--create-log-file"}, "CreateLogfile=", tsTrue},
        {{"+log", "-log"}, "CreateLogfile=TRUE", tsFalse},
        {{"-ini"}, "CreateLogfile=FALSE", tsTrue},
        {{"-ini", "-log"}, std::nullopt, tsFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments) + " " +
                     c.createLogfileLine.value_or("(no file)"));
        TempFolder folder;
        if (c.createLogfileLine) folder.Write(kIni, "[Robocopy]\n" + *c.createLogfileLine + "\n");
        ProgramState state;
        SettingsFile settings;
        Load(state, settings, c.arguments);
        EXPECT_EQ(state.CreateLogfile, c.expected);
        SaveSettings(state, settings);
        // Compared with tsFalse because most rows leave the option at tsUnset, which also uses the
        // file. After -ini there is no saved line to look for.
        if (state.UseIniFile != tsFalse) {
            // The save stores the value the run ended with, so +log over CreateLogfile=FALSE
            // leaves TRUE in the file. The line end in the search text matters for tsUnset:
            // without it, an empty value would also match CreateLogfile=TRUE.
            EXPECT_NE(folder.Read(kIni).find("CreateLogfile=" + TriToStr(c.expected) + "\r\n"),
                      std::string::npos);
        }
    }
}

}  // namespace
