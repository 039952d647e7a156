// Start-up before any window: the options, the switches and the settings, in
// that order, on a real settings file in a fresh working folder.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "helpers/failing_files.h"
#include "helpers/recording_sink.h"
#include "helpers/temp_folder.h"
#include "settings/file_io.h"
#include "settings/settings.h"
#include "state/program_state.h"

namespace {

// CreateLogfile=FALSE is the opposite of the built-in default, so a test can tell from that one
// value whether the file was read.
const std::string kFolders =
    "[Robocopy]\r\nSource=/srv/photos\r\nDestination=/mnt/backup\r\nCreateLogfile=FALSE\r\n";

}  // namespace

TEST(StartCore, WithoutArgumentsOrSettingsFile) {
    TempFolder folder;
    ProgramState state;
    SettingsFile settings;
    state.CreateLogfile = tsTrue;  // whatever came before is reset
    StartCore(state, settings, {});
    EXPECT_EQ(state.Source, "");
    EXPECT_EQ(state.Destination, "");
    EXPECT_EQ(state.Executable, kDefaultExecutable);
    EXPECT_EQ(state.CopyOptions, kDefaultCopyOptions);
    EXPECT_EQ(state.LogOptions, kDefaultLogOptions);
    // With neither a switch nor a file, logging falls back to on, while the next two options stay
    // tsUnset, which keeps "nobody said" apart from an explicit yes or no.
    EXPECT_EQ(state.CreateLogfile, tsTrue);
    EXPECT_EQ(state.UseIniFile, tsUnset);
    EXPECT_EQ(state.WarnExtraFiles, tsUnset);
    EXPECT_EQ(state.IniFileName, "Ferrydock.ini");
    // Starting up must not create the settings file; writing it is left to SaveOnExit. The
    // relative name is looked up in the working folder.
    EXPECT_FALSE(std::filesystem::exists("Ferrydock.ini"));
}

// Switches are read first because -ini decides whether the file is opened at all. A value set by a
// switch must then survive the file: with +log the result is tsTrue although the file says FALSE.
TEST(StartCore, SwitchesComeBeforeTheSettings) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string source;
        // The expected values, in the order of the rows. In the third row the later +ini overrides
        // the earlier -ini, and the plain path between them changes none of the checked values.
        TTriState createLogfile, useIniFile, warnExtraFiles;
    } cases[] = {
        {"settings file used", {}, "/srv/photos", tsFalse, tsUnset, tsUnset},
        {"-ini ignores it", {"-ini"}, "", tsTrue, tsFalse, tsUnset},
        {"+ini after -ini uses it",
         {"-ini", "/some/path", "+ini"},
         "/srv/photos",
         tsFalse,
         tsTrue,
         tsUnset},
        {"+log wins over the file", {"+log"}, "/srv/photos", tsTrue, tsUnset, tsUnset},
        {"-log wins over the default", {"-ini", "-log"}, "", tsFalse, tsFalse, tsUnset},
        {"+extra", {"+extra", "++warn_extra_files"}, "/srv/photos", tsFalse, tsUnset, tsTrue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so no row sees the file of the one before.
        TempFolder folder;
        WriteFile(folder.Root() / "Ferrydock.ini", kFolders);
        ProgramState state;
        SettingsFile settings;
        StartCore(state, settings, c.arguments);
        EXPECT_EQ(state.Source, c.source);
        EXPECT_EQ(state.CreateLogfile, c.createLogfile);
        EXPECT_EQ(state.UseIniFile, c.useIniFile);
        EXPECT_EQ(state.WarnExtraFiles, c.warnExtraFiles);
        // Start-up must leave the file byte for byte as it was, even when a switch overrides one
        // of its values.
        EXPECT_EQ(ReadFile(folder.Root() / "Ferrydock.ini"), kFolders);
    }
}

TEST(SaveOnExit, WritesOnlyWhenAskedAndAllowed) {
    const struct {
        // Writing needs both the remember flag and a run that was not started with -ini; each of
        // the last two rows takes one of them away.
        std::vector<std::string> arguments;
        bool remember, written;
    } cases[] = {{{}, true, true}, {{}, false, false}, {{"-ini"}, true, false}};
    for (const auto& c : cases) {
        TempFolder folder;
        ProgramState state;
        SettingsFile settings;
        StartCore(state, settings, c.arguments);
        state.Source = "/a";
        RecordingSink sink;
        SaveOnExit(state, settings, c.remember, sink);
        EXPECT_EQ(std::filesystem::exists("Ferrydock.ini"), c.written);
        // Not saving for one of these reasons is what the user chose, so no message appears.
        EXPECT_EQ(sink.shown.size(), 0u);
    }
}

// The settings file has one value per line. Written as it is, the first destination would end
// after "/data/d" and add a section [Other] with a key foo, so such a text is refused rather than
// cut or escaped.
TEST(SaveOnExit, AFolderWithALineBreakIsNotRememberedAndTheUserIsToldOnce) {
    const struct {
        const char* name;
        std::string source, destination, message;
    } cases[] = {
        {"pasted section into the destination", "/srv/photos", "/data/d\r\n[Other]\r\nfoo=bar",
         "The destination folder could not be remembered, because its text contains a line "
         "break."},
        {"both, LF and CR alone", "a\nb", "c\rd",
         "The source folder and the destination folder could not be remembered, because their "
         "texts contain a line break."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFile(folder.Root() / "Ferrydock.ini", kFolders);
        ProgramState state;
        SettingsFile settings;
        StartCore(state, settings, {});
        state.Source = c.source;
        state.Destination = c.destination;
        // Differs from the FALSE in the file, so the comparison below shows that the other values
        // are still saved when a folder is refused.
        state.CreateLogfile = tsTrue;
        RecordingSink sink;
        SaveOnExit(state, settings, true, sink);

        // One message covers both folders, even when both are refused.
        ASSERT_EQ(sink.shown.size(), 1u);
        EXPECT_EQ(sink.shown[0].text, c.message);
        EXPECT_EQ(sink.shown[0].caption, "Ferrydock");
        EXPECT_EQ(sink.shown[0].flags, kMbIconWarning);
        // The refused folder keeps what the file had; the rest is saved.
        const std::string source = c.source.find_first_of("\r\n") == std::string::npos
                                       ? c.source
                                       : std::string("/srv/photos");
        // Both rows have a line break in the destination, so /mnt/backup stays in each. Keys
        // already in the file keep their places, and the three missing ones are added after them.
        EXPECT_EQ(ReadFile(folder.Root() / "Ferrydock.ini"),
                  "[Robocopy]\r\nSource=" + source +
                      "\r\nDestination=/mnt/backup\r\nCreateLogfile=TRUE\r\nExecutable=" +
                      kDefaultExecutable + "\r\nCopyOptions=" + kDefaultCopyOptions +
                      "\r\nLogOptions=" + kDefaultLogOptions + "\r\n");
        // This run still works with the text as given.
        EXPECT_EQ(state.Destination, c.destination);
    }
}

TEST(ShowStartupNotice, AnUnreadableSettingsFileIsToldOnceAndNeverOverwritten) {
    TempFolder folder;
    WriteFile(folder.Root() / "Ferrydock.ini", kFolders);
    FailingFiles failing;
    failing.readsFail = true;
    ProgramState state;
    SettingsFile settings;
    // settings keeps a pointer to failing, so failing is declared first and outlives it.
    settings.files = &failing;
    StartCore(state, settings, {});
    // Reads work again from here on. SaveOnExit must therefore hold back because start-up failed
    // to read the file, not because a new read fails.
    failing.readsFail = false;
    EXPECT_EQ(state.Source, "");
    EXPECT_EQ(state.CreateLogfile, tsTrue);

    RecordingSink sink;
    ShowStartupNotice(settings, sink);
    // The second call must add nothing, which the count of one below checks.
    ShowStartupNotice(settings, sink);
    ASSERT_EQ(sink.shown.size(), 1u);
    // The path changes with the temporary folder, so the test looks for parts of the message
    // instead of comparing it whole.
    EXPECT_NE(sink.shown[0].text.find((folder.Root() / "Ferrydock.ini").string()),
              std::string::npos)
        << sink.shown[0].text;
    EXPECT_NE(sink.shown[0].text.find("not be saved"), std::string::npos);
    EXPECT_EQ(sink.shown[0].caption, "Ferrydock");
    EXPECT_EQ(sink.shown[0].flags, kMbIconWarning);

    state.Source = "/new";
    SaveOnExit(state, settings, true, sink);
    // Saving was asked for and the source had changed, yet the old bytes stay: the program never
    // learned what the file held and would have replaced it with defaults.
    EXPECT_EQ(ReadFile(folder.Root() / "Ferrydock.ini"), kFolders);
}

TEST(ShowStartupNotice, SaysNothingWhenTheFileWasRead) {
    TempFolder folder;
    WriteFile(folder.Root() / "Ferrydock.ini", kFolders);
    ProgramState state;
    SettingsFile settings;
    StartCore(state, settings, {});
    RecordingSink sink;
    ShowStartupNotice(settings, sink);
    EXPECT_TRUE(sink.shown.empty());
}
