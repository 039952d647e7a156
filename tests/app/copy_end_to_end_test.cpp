// The copy command with the real copy tool on a real tree.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "copyjob/copyjob.h"
#include "helpers/temp_folder.h"
#include "state/program_state.h"
#include "base/message_sink.h"

namespace fs = std::filesystem;

namespace {

struct RecordingSink : MessageSink {
    std::vector<std::string> texts;
    std::uint32_t lastFlags = 0;
    void ShowMessage(const std::string& text, const std::string& caption,
                     std::uint32_t flags) override {
        EXPECT_EQ(caption, "Ferrydock");
        texts.push_back(text);
        lastFlags = flags;
    }
};

}  // namespace

TEST(CopyEndToEnd, DefaultsCopyTheTreeAndReportIt) {
    TempFolder folder;
    const fs::path source = folder.Root() / "My Photos";
    const fs::path destination = folder.Root() / "Backup Copy";
    WriteFile(source / "a.txt", "alpha");
    WriteFile(source / "sub dir" / "b.bin", std::string(100000, 'b'));
    WriteFile(source / ".hidden", "skipped: hidden files are excluded");
    WriteFile(source / "System Volume Information" / "x", "never copied");
    fs::create_directories(source / "empty");

    ProgramState state;
    StartCore(state, {"+extra"});
    ASSERT_EQ(state.Executable, "ferrycopy");
    state.Source = source.string();
    state.Destination = destination.string();
    RecordingSink sink;
    CopyFiles(state, sink);

    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], "Copied files ok.");
    EXPECT_EQ(sink.lastFlags, kMbIconInformation);
    EXPECT_EQ(ReadFile(destination / "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(destination / "sub dir" / "b.bin"), std::string(100000, 'b'));
    EXPECT_TRUE(fs::is_directory(destination / "empty"));
    EXPECT_FALSE(fs::exists(destination / ".hidden"));
    EXPECT_FALSE(fs::exists(destination / "System Volume Information"));
    EXPECT_TRUE(fs::exists(folder.Root() / "robocopy.log"));

    // Nothing changed since: nothing to copy. An extra file then shows.
    CopyFiles(state, sink);
    EXPECT_EQ(sink.texts.at(1), "ERROR! NO FILES WERE COPIED\r\nPlease see log.");
    WriteFile(destination / "extra.txt", "only here");
    CopyFiles(state, sink);
    EXPECT_EQ(sink.texts.at(2),
              "No files to copy.\r\nFound extra files in destination\r\nthat are not in source "
              "folder.");
    EXPECT_EQ(sink.lastFlags, kMbIconWarning);
    EXPECT_TRUE(fs::exists(destination / "extra.txt"));
}

TEST(CopyEndToEnd, AMissingSourceIsAFailedCopy) {
    TempFolder folder;
    ProgramState state;
    StartCore(state, {"-log"});
    state.Source = (folder.Root() / "not there").string();
    state.Destination = (folder.Root() / "dst").string();
    RecordingSink sink;
    CopyFiles(state, sink);
    EXPECT_EQ(sink.texts.at(0), "FAILED: NO FILES COPIED!");
    EXPECT_FALSE(fs::exists(folder.Root() / "robocopy.log"));
}
