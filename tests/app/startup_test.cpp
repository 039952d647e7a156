// Start-up before any window: the options, the switches and the settings, in
// that order, on a real settings file in a fresh working folder.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "helpers/temp_folder.h"
#include "settings/file_io.h"
#include "state/program_state.h"
#include "base/message_sink.h"

namespace {

struct RecordingSink : MessageSink {
    std::vector<std::string> texts, captions;
    std::vector<std::uint32_t> flags;
    void ShowMessage(const std::string& text, const std::string& caption,
                     std::uint32_t flag) override {
        texts.push_back(text);
        captions.push_back(caption);
        flags.push_back(flag);
    }
};

const std::string kFolders =
    "[Robocopy]\r\nSource=/srv/photos\r\nDestination=/mnt/backup\r\nCreateLogfile=FALSE\r\n";

}  // namespace

TEST(StartCore, WithoutArgumentsOrSettingsFile) {
    TempFolder folder;
    ProgramState state;
    state.CreateLogfile = tsTrue;  // whatever came before is reset
    StartCore(state, {});
    EXPECT_EQ(state.Source, "");
    EXPECT_EQ(state.Destination, "");
    EXPECT_EQ(state.Executable, kDefaultExecutable);
    EXPECT_EQ(state.CopyOptions, kDefaultCopyOptions);
    EXPECT_EQ(state.LogOptions, kDefaultLogOptions);
    EXPECT_EQ(state.CreateLogfile, tsTrue);
    EXPECT_EQ(state.UseIniFile, tsUnset);
    EXPECT_EQ(state.WarnExtraFiles, tsUnset);
    EXPECT_EQ(state.IniFileName, "Ferrydock.ini");
    EXPECT_FALSE(std::filesystem::exists("Ferrydock.ini"));
}

TEST(StartCore, SwitchesComeBeforeTheSettings) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string source;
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
        TempFolder folder;
        WriteFile(folder.Root() / "Ferrydock.ini", kFolders);
        ProgramState state;
        StartCore(state, c.arguments);
        EXPECT_EQ(state.Source, c.source);
        EXPECT_EQ(state.CreateLogfile, c.createLogfile);
        EXPECT_EQ(state.UseIniFile, c.useIniFile);
        EXPECT_EQ(state.WarnExtraFiles, c.warnExtraFiles);
        EXPECT_EQ(ReadFile(folder.Root() / "Ferrydock.ini"), kFolders);
    }
}

TEST(SaveOnExit, WritesOnlyWhenAskedAndAllowed) {
    const struct {
        std::vector<std::string> arguments;
        bool remember, written;
    } cases[] = {{{}, true, true}, {{}, false, false}, {{"-ini"}, true, false}};
    for (const auto& c : cases) {
        TempFolder folder;
        ProgramState state;
        StartCore(state, c.arguments);
        state.Source = "/a";
        RecordingSink sink;
        SaveOnExit(state, c.remember, sink);
        EXPECT_EQ(std::filesystem::exists("Ferrydock.ini"), c.written);
        EXPECT_EQ(sink.texts.size(), 0u);
    }
}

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
        StartCore(state, {});
        state.Source = c.source;
        state.Destination = c.destination;
        state.CreateLogfile = tsTrue;
        RecordingSink sink;
        SaveOnExit(state, true, sink);

        ASSERT_EQ(sink.texts.size(), 1u);
        EXPECT_EQ(sink.texts[0], c.message);
        EXPECT_EQ(sink.captions[0], "Ferrydock");
        EXPECT_EQ(sink.flags[0], kMbIconWarning);
        // The refused folder keeps what the file had; the rest is saved.
        const std::string source = c.source.find_first_of("\r\n") == std::string::npos
                                       ? c.source
                                       : std::string("/srv/photos");
        EXPECT_EQ(ReadFile(folder.Root() / "Ferrydock.ini"),
                  "[Robocopy]\r\nSource=" + source +
                      "\r\nDestination=/mnt/backup\r\nCreateLogfile=TRUE\r\nExecutable=" +
                      kDefaultExecutable + "\r\nCopyOptions=" + kDefaultCopyOptions +
                      "\r\nLogOptions=" + kDefaultLogOptions + "\r\n");
        // This run still works with the text as given.
        EXPECT_EQ(state.Destination, c.destination);
    }
}

TEST(ShowAbout, NamesTheVersionThenACreditLine) {
    RecordingSink sink;
    ShowAbout(sink);
    ASSERT_EQ(sink.texts.size(), 1u);
    const std::string& text = sink.texts[0];
    EXPECT_EQ(text.rfind("Ferrydock v1.10\r\n", 0), 0u);
    EXPECT_GT(text.size(), std::string("Ferrydock v1.10\r\n").size());
    EXPECT_EQ(text.find('\n', 17), std::string::npos);
    EXPECT_EQ(sink.captions[0], "Ferrydock");
    EXPECT_EQ(sink.flags[0], kMbIconInformation);
}

TEST(ShowStartupNotice, AnUnreadableSettingsFileIsToldOnceAndNeverOverwritten) {
    TempFolder folder;
    WriteFile(folder.Root() / "Ferrydock.ini", kFolders);
    fileio::testing::FailReads(true);
    ProgramState state;
    StartCore(state, {});
    fileio::testing::ResetInjectedFailures();
    EXPECT_EQ(state.Source, "");
    EXPECT_EQ(state.CreateLogfile, tsTrue);

    RecordingSink sink;
    ShowStartupNotice(state, sink);
    ShowStartupNotice(state, sink);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_NE(sink.texts[0].find((folder.Root() / "Ferrydock.ini").string()), std::string::npos)
        << sink.texts[0];
    EXPECT_NE(sink.texts[0].find("not be saved"), std::string::npos);
    EXPECT_EQ(sink.captions[0], "Ferrydock");
    EXPECT_EQ(sink.flags[0], kMbIconWarning);

    state.Source = "/new";
    SaveOnExit(state, true, sink);
    EXPECT_EQ(ReadFile(folder.Root() / "Ferrydock.ini"), kFolders);
}

TEST(ShowStartupNotice, SaysNothingWhenTheFileWasRead) {
    TempFolder folder;
    WriteFile(folder.Root() / "Ferrydock.ini", kFolders);
    ProgramState state;
    StartCore(state, {});
    RecordingSink sink;
    ShowStartupNotice(state, sink);
    EXPECT_TRUE(sink.texts.empty());
}
