// Start-up before any window: the options, the switches and the settings, in
// that order, on a real settings file in a fresh working folder.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "state/program_state.h"
#include "temp_folder.h"
#include "windows/message_box.h"

namespace {

const std::string kFolders =
    "[Robocopy]\r\nSource=/srv/photos\r\nDestination=/mnt/backup\r\nCreateLogfile=FALSE\r\n";

}  // namespace

TEST(StartCore, WithoutArgumentsOrSettingsFile) {
    TempWorkingFolder folder("start-plain");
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
        TempWorkingFolder folder("start-switches");
        WriteFile(folder.path() / "Ferrydock.ini", kFolders);
        ProgramState state;
        StartCore(state, c.arguments);
        EXPECT_EQ(state.Source, c.source);
        EXPECT_EQ(state.CreateLogfile, c.createLogfile);
        EXPECT_EQ(state.UseIniFile, c.useIniFile);
        EXPECT_EQ(state.WarnExtraFiles, c.warnExtraFiles);
        EXPECT_EQ(ReadFile(folder.path() / "Ferrydock.ini"), kFolders);
    }
}

TEST(SaveOnExit, WritesOnlyWhenAskedAndAllowed) {
    const struct {
        std::vector<std::string> arguments;
        bool remember, written;
    } cases[] = {{{}, true, true}, {{}, false, false}, {{"-ini"}, true, false}};
    for (const auto& c : cases) {
        TempWorkingFolder folder("exit");
        ProgramState state;
        StartCore(state, c.arguments);
        state.Source = "/a";
        SaveOnExit(state, c.remember);
        EXPECT_EQ(std::filesystem::exists("Ferrydock.ini"), c.written);
    }
}

TEST(ShowAbout, NamesTheVersionThenACreditLine) {
    struct : MessageSink {
        std::string text, caption;
        std::uint32_t flags = 0;
        void ShowMessage(const std::string& t, const std::string& c, std::uint32_t f) override {
            text = t, caption = c, flags = f;
        }
    } sink;
    ShowAbout(sink);
    EXPECT_EQ(sink.text.rfind("Ferrydock v1.10\r\n", 0), 0u);
    EXPECT_GT(sink.text.size(), std::string("Ferrydock v1.10\r\n").size());
    EXPECT_EQ(sink.text.find('\n', 17), std::string::npos);
    EXPECT_EQ(sink.caption, "Ferrydock");
    EXPECT_EQ(sink.flags, kMbIconInformation);
}
