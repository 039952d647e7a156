// The copy command with the real copy tool on a real tree.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "copyjob/copyjob.h"
#include "helpers/recording_sink.h"
#include "helpers/temp_folder.h"
#include "settings/settings.h"
#include "state/program_state.h"

namespace fs = std::filesystem;

// Runs the whole path from settings to the finished tree, then copies twice more with the same
// state, so the later messages depend on what the first copy left behind.
TEST(CopyEndToEnd, DefaultsCopyTheTreeAndReportIt) {
    TempFolder folder;
    const fs::path source = folder.Root() / "My Photos";
    const fs::path destination = folder.Root() / "Backup Copy";
    WriteFile(source / "a.txt", "alpha");
    // At 100,000 bytes this file is far larger than the five-byte one, and comparing it whole
    // later would show a cut or repeated block.
    WriteFile(source / "sub dir" / "b.bin", std::string(100000, 'b'));
    WriteFile(source / ".hidden", "skipped: hidden files are excluded");
    WriteFile(source / "System Volume Information" / "x", "never copied");
    fs::create_directories(source / "empty");

    ProgramState state;

    SettingsFile settings;
    // No settings file exists here, so the copy runs on the defaults; +extra turns on the warning
    // that the third copy expects.
    StartCore(state, settings, {"+extra"});
    ASSERT_EQ(state.Executable, "ferrycopy");
    state.Source = source.string();
    state.Destination = destination.string();
    RecordingSink sink;
    CopyFiles(state, sink);

    // Stops here on a wrong count, because shown[0] below must exist.
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, "Copied files ok.");
    EXPECT_EQ(sink.shown.back().flags, kMbIconInformation);
    EXPECT_EQ(ReadFile(destination / "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(destination / "sub dir" / "b.bin"), std::string(100000, 'b'));
    EXPECT_TRUE(fs::is_directory(destination / "empty"));
    EXPECT_FALSE(fs::exists(destination / ".hidden"));
    EXPECT_FALSE(fs::exists(destination / "System Volume Information"));
    EXPECT_TRUE(fs::exists(folder.Root() / "robocopy.log"));

    // Nothing changed since: nothing to copy. An extra file then shows.
    CopyFiles(state, sink);
    // The sink keeps messages from earlier copies, so index 1 belongs to the second run.
    EXPECT_EQ(sink.shown.at(1).text, "ERROR! NO FILES WERE COPIED\r\nPlease see log.");
    WriteFile(destination / "extra.txt", "only here");
    CopyFiles(state, sink);
    EXPECT_EQ(sink.shown.at(2).text,
              "No files to copy.\r\nFound extra files in destination\r\nthat are not in source "
              "folder.");
    EXPECT_EQ(sink.shown.back().flags, kMbIconWarning);
    // With the default options an extra file is reported but left in place.
    EXPECT_TRUE(fs::exists(destination / "extra.txt"));
}

TEST(CopyEndToEnd, AMissingSourceIsAFailedCopy) {
    TempFolder folder;
    ProgramState state;
    SettingsFile settings;
    StartCore(state, settings, {"-log"});
    state.Source = (folder.Root() / "not there").string();
    state.Destination = (folder.Root() / "dst").string();
    RecordingSink sink;
    CopyFiles(state, sink);
    EXPECT_EQ(sink.shown.at(0).text, "FAILED: NO FILES COPIED!");
    // The -log switch holds for a failed copy too: no log is left behind.
    EXPECT_FALSE(fs::exists(folder.Root() / "robocopy.log"));
}
