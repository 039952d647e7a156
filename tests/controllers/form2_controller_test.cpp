// The Options window's logic without a toolkit: boxes that change the
// options at once, "Ok" and the close box that only hide it.
#include <gtest/gtest.h>

#include "controllers/started_windows.h"
#include "helpers/temp_folder.h"

namespace {

using Names = std::vector<std::string>;

// Runs once with log options of the user's own and once with none. Unticking sets tsFalse; ticking
// again sets tsTrue and puts in the default log options where the text is empty, leaving other
// text alone.
TEST(Form2Boxes, CreateLogfileUntickedAndTickedAgain) {
    for (const std::string logOptions : {"/LOG:mine.log", ""}) {
        TempFolder folder;
        StartedWindows windows;
        ASSERT_TRUE(windows.options.Checked("CheckBox2"));
        windows.options.Click("CheckBox2");
        EXPECT_EQ(windows.state.CreateLogfile, tsFalse);
        // Set while the box is unticked, so that the second click is the one that meets this text.
        windows.state.LogOptions = logOptions;
        windows.options.Click("CheckBox2");

        EXPECT_EQ(windows.state.CreateLogfile, tsTrue);
        EXPECT_EQ(windows.state.LogOptions,
                  logOptions.empty() ? "/LOG:robocopy.log /NP" : logOptions);
        EXPECT_EQ(windows.handlersRan, (Names{"CheckBox2Click", "CheckBox2Click"}));
    }
}

// The switch sets the option but leaves the box unticked, so the two disagree at first. The first
// click ticks the box and the option stays tsTrue; the second click brings it to tsFalse.
TEST(Form2Boxes, WarnExtraFilesAfterTheExtraSwitch) {
    TempFolder folder;
    StartedWindows windows({"+extra"});
    EXPECT_EQ(windows.state.WarnExtraFiles, tsTrue);
    EXPECT_FALSE(windows.options.Checked("CheckBox1"));
    windows.options.Click("CheckBox1");
    EXPECT_EQ(windows.state.WarnExtraFiles, tsTrue);
    windows.options.Click("CheckBox1");
    EXPECT_EQ(windows.state.WarnExtraFiles, tsFalse);
}

// Hides the window in both ways and opens it again after each.
TEST(Form2Hiding, OkAndTheCloseBoxOnlyHideAndTheBoxesStay) {
    TempFolder folder;
    StartedWindows windows;
    windows.main.Click("Options");
    windows.options.Click("CheckBox2");
    windows.options.Click("CheckBox1");
    windows.options.Click("Button1");
    EXPECT_FALSE(windows.options.Visible());

    windows.main.Click("Options");
    EXPECT_TRUE(windows.options.Visible());
    windows.form2.CloseRequested();
    EXPECT_FALSE(windows.options.Visible());
    windows.main.Click("Options");
    // One click each has turned both boxes from their starting values, so a window refilled on
    // showing would be noticed here.
    EXPECT_FALSE(windows.options.Checked("CheckBox2"));
    EXPECT_TRUE(windows.options.Checked("CheckBox1"));
    EXPECT_EQ(windows.state.CreateLogfile, tsFalse);
    EXPECT_EQ(windows.state.WarnExtraFiles, tsTrue);
}

}  // namespace
