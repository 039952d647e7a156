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
        SaveOnExit(state, c.remember);
        EXPECT_EQ(std::filesystem::exists("Ferrydock.ini"), c.written);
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
    SaveOnExit(state, true);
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
