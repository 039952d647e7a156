// The copy window's size, kept in a file of its own beside the settings file.
#include "settings/window_size.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../helpers/temp_folder.h"
#include "state/program_state.h"

// Width and height come back as saved, and the settings file keeps its exact bytes, so the size
// did not end up there.
TEST(CopyWindowSize, IsKeptBesideTheSettingsFileAndNotInIt) {
    TempFolder folder;
    folder.Write(kSettingsFileName, "[Robocopy]\r\nSource=/a\r\n");
    EXPECT_FALSE(LoadCopyWindowSize(true));  // nothing saved yet
    SaveCopyWindowSize(true, {900, 600});
    const std::optional<WindowSize> size = LoadCopyWindowSize(true);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 900);
    EXPECT_EQ(size->height, 600);
    EXPECT_EQ(folder.Read(kSettingsFileName), "[Robocopy]\r\nSource=/a\r\n");
}

// The flag is false in both directions. The file written by hand is complete and valid, so the
// empty result can come only from the flag.
TEST(CopyWindowSize, IsNeitherReadNorWrittenWithoutTheSettingsFile) {
    TempFolder folder;
    SaveCopyWindowSize(false, {900, 600});
    EXPECT_FALSE(std::filesystem::exists(folder.Path(kWindowSizeFileName)));
    folder.Write(kWindowSizeFileName, "[CopyWindow]\r\nWidth=900\r\nHeight=600\r\n");
    EXPECT_FALSE(LoadCopyWindowSize(false));
}

TEST(CopyWindowSize, ADamagedFileOpensTheWindowAtItsOwnSize) {
    // One bad value discards the whole size, even if the other is fine. "900px" shows that leading
    // digits are not enough, and 99999999999 also exceeds a 32-bit int, whose limit is 2147483647.
    const std::vector<std::string> damaged = {
        "[CopyWindow]\r\nWidth=900\r\n",                        // no height
        "[CopyWindow]\r\nWidth=900px\r\nHeight=600\r\n",        // not a number
        "[CopyWindow]\r\nWidth=-5\r\nHeight=600\r\n",           // too small
        "[CopyWindow]\r\nWidth=99999999999\r\nHeight=600\r\n",  // beyond any screen
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        TempFolder folder;
        folder.Write(kWindowSizeFileName, text);
        EXPECT_FALSE(LoadCopyWindowSize(true));
    }
}
