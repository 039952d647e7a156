// The main window's logic without a toolkit: the start-up fill, folder
// fields that feed the state on every change, the copy button, "Exit",
// "About", "Options", the folder dialog and where the windows go.
#include <gtest/gtest.h>

#include "controllers/started_windows.h"
#include "helpers/temp_folder.h"

namespace {

// Holds the two folder keys and nothing else, so a start from it leaves CreateLogfile at tsTrue,
// as a start without a file does.
const std::string kFoldersFile = "[Robocopy]\r\nSource=/data/from here\r\nDestination=/data/to\r\n";

using Names = std::vector<std::string>;

// Each case runs a whole start-up and compares the windows, the state and the handlers that ran. A
// folder read from the file reaches its field and the field's change handler runs, while an empty
// folder sets off no handler. An empty CreateLogfile value loads as tsUnset and still leaves the
// box ticked, so the box alone does not tell tsUnset from tsTrue.
TEST(Form1Start, FillsTheWindowsFromTheLoadedState) {
    const struct {
        const char* name;
        const char* file;  // nullptr: no settings file
        std::vector<std::string> arguments;
        std::string source, destination;
        bool createLogfileBox;
        // The handlers that start-up itself sets off, in order. CheckBox2Click is expected just in
        // the case that ends with the box unticked.
        Names handlersRan;
        TTriState createLogfile;
    } cases[] = {
        {"no settings file", nullptr, {}, "", "", true, {}, tsTrue},
        {"folders in the file",
         kFoldersFile.c_str(),
         {},
         "/data/from here",
         "/data/to",
         true,
         {"DirectoryEdit1Change", "DirectoryEdit2Change"},
         tsTrue},
        {"-ini leaves the file unread", kFoldersFile.c_str(), {"-ini"}, "", "", true, {}, tsTrue},
        {"CreateLogfile FALSE",
         "[Robocopy]\r\nCreateLogfile=FALSE\r\n",
         {},
         "",
         "",
         false,
         {"CheckBox2Click"},
         tsFalse},
        {"CreateLogfile empty", "[Robocopy]\r\nCreateLogfile=\r\n", {}, "", "", true, {}, tsUnset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.file != nullptr) folder.Write("Ferrydock.ini", c.file);
        // The settings file has to be written before this line, because the constructor runs the
        // core's start-up and then form1.Start().
        StartedWindows windows(c.arguments);

        EXPECT_EQ(windows.main.Caption(), "Ferrydock v1.10");
        EXPECT_EQ(windows.main.Text("DirectoryEdit1"), c.source);
        EXPECT_EQ(windows.main.Text("DirectoryEdit2"), c.destination);
        EXPECT_TRUE(windows.main.Checked("CheckBox1"));
        EXPECT_EQ(windows.options.Checked("CheckBox2"), c.createLogfileBox);
        EXPECT_FALSE(windows.options.Checked("CheckBox1"));
        EXPECT_FALSE(windows.options.Visible());
        EXPECT_EQ(windows.handlersRan, c.handlersRan);

        EXPECT_EQ(windows.state.Source, c.source);
        EXPECT_EQ(windows.state.Destination, c.destination);
        EXPECT_EQ(windows.state.CreateLogfile, c.createLogfile);
        // Still unset although its box shows unticked: start-up must not run the box's click
        // handler, which would turn the option into tsTrue or tsFalse.
        EXPECT_EQ(windows.state.WarnExtraFiles, tsUnset);
        EXPECT_TRUE(windows.messages.shown.empty());
        // Start-up reads the file and never writes it.
        EXPECT_EQ(folder.Exists("Ferrydock.ini"), c.file != nullptr);
        if (c.file != nullptr) {
            // Comparing the whole text also catches a rewrite that keeps the values but changes
            // line ends or key order.
            EXPECT_EQ(folder.Read("Ferrydock.ini"), c.file);
        }
    }
}

// Types a path one character longer each time and looks at the state after every step, so a field
// that passed its text on later, for example on leaving it, would fail. Some steps end in a blank
// or a slash, as "/srv/my " does, which shows that the text is not trimmed.
TEST(Form1Fields, EveryChangeOfAFieldIsInTheStateAtOnce) {
    TempFolder folder;
    StartedWindows windows;
    // The pointers lead into windows.state, so each check reads the value as it is after the
    // latest change.
    for (const auto& [field, target] : {std::pair{"DirectoryEdit1", &windows.state.Source},
                                        std::pair{"DirectoryEdit2", &windows.state.Destination}}) {
        const std::string path = "/srv/my data/";
        for (std::size_t length = 1; length <= path.size(); ++length) {
            windows.main.Type(field, path.substr(0, length));
            EXPECT_EQ(*target, path.substr(0, length));
        }
        windows.main.Type(field, "");
        EXPECT_EQ(*target, "");
    }
    // The path has 13 characters, which makes 13 changes plus one for the clearing: 14 for each
    // field and 28 in all.
    EXPECT_EQ(windows.handlersRan.size(), 2 * (13 + 1));
}

TEST(Form1Copy, UsesTheFolderTextsAsShown) {
    TempFolder folder;
    StartedWindows windows;
    // A program that cannot be started lets the second click get past the folder check and end in
    // a failure message without copying anything.
    windows.state.Executable = "no-such-copy-tool";
    windows.main.Type("DirectoryEdit1", "/same");
    windows.main.Type("DirectoryEdit2", "/same");
    windows.main.Click("Button1");
    windows.main.Type("DirectoryEdit2", "/other");
    windows.main.Click("Button1");

    // One message for each click: equal folders are refused with a text of their own, and
    // different folders get as far as the failed launch.
    ASSERT_EQ(windows.messages.shown.size(), 2u);
    EXPECT_EQ(windows.messages.shown[0].text, "Source and destination folders must be different.");
    EXPECT_EQ(windows.messages.shown[1].text, "Robocopy failed.");
    EXPECT_EQ(windows.messages.shown[1].caption, "Ferrydock");
}

TEST(Form1Exit, SavesOnlyWhenTickedAndAllowedThenEnds) {
    // What a save makes when there is no file: the keys in this order with CRLF line ends.
    // WarnExtraFiles is still unset here and has no line.
    const std::string savedIntoEmptyFolder =
        "[Robocopy]\r\nExecutable=" + std::string(kDefaultExecutable) +
        "\r\nCopyOptions=" + kDefaultCopyOptions +
        "\r\nLogOptions=/LOG:robocopy.log /NP\r\nSource=/typed/src\r\nDestination=/typed/dst"
        "\r\nCreateLogfile=TRUE\r\n";
    // With a file already there, Source is replaced where it stands, the "; mine" line and the
    // Extra key stay, and the keys it lacked follow at the end in the order of a fresh file. After
    // -ini the file must stay as it was even with the box ticked.
    const struct {
        const char* name;
        std::string file;  // empty: no file
        std::vector<std::string> arguments;
        bool remember;
        std::string fileAfter;  // empty: still no file
    } cases[] = {
        {"ticked, no file before", "", {}, true, savedIntoEmptyFolder},
        {"ticked, file before",
         "; mine\r\n[Robocopy]\r\nSource=/old\r\nExtra=kept\r\n",
         {},
         true,
         "; mine\r\n[Robocopy]\r\nSource=/typed/src\r\nExtra=kept\r\nExecutable=" +
             std::string(kDefaultExecutable) + "\r\nCopyOptions=" + kDefaultCopyOptions +
             "\r\nLogOptions=/LOG:robocopy.log /NP\r\nDestination=/typed/dst\r\n"
             "CreateLogfile=TRUE\r\n"},
        {"unticked", "", {}, false, ""},
        {"ticked after -ini", kFoldersFile, {"-ini"}, true, kFoldersFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (!c.file.empty()) folder.Write("Ferrydock.ini", c.file);
        StartedWindows windows(c.arguments);
        windows.main.Type("DirectoryEdit1", "/typed/src");
        windows.main.Type("DirectoryEdit2", "/typed/dst");
        // The box starts ticked, so one click unticks it.
        if (!c.remember) windows.main.Click("CheckBox1");

        windows.main.Click("Button2");

        // The program ends once in every case, whether or not anything was saved.
        EXPECT_EQ(windows.endCalls, 1);
        EXPECT_EQ(folder.Exists("Ferrydock.ini"), !c.fileAfter.empty());
        EXPECT_EQ(folder.Read("Ferrydock.ini"), c.fileAfter);
    }
}

TEST(Form1About, ShowsTheVersionThenOneCreditLine) {
    TempFolder folder;
    StartedWindows windows;
    windows.main.Click("About");
    ASSERT_EQ(windows.messages.shown.size(), 1u);
    const RecordingSink::Message& about = windows.messages.shown[0];
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // asks whether the text begins with the version line.
    EXPECT_EQ(about.text.rfind("Ferrydock v1.10\r\n", 0), 0u);
    EXPECT_GT(about.text.size(), std::string("Ferrydock v1.10\r\n").size());
    // The version line is 15 characters plus CRLF, so the search starts at 17, just behind it. No
    // further line feed means that exactly one line follows.
    EXPECT_EQ(about.text.find('\n', 17), std::string::npos);
    EXPECT_EQ(about.caption, "Ferrydock");
    EXPECT_EQ(about.flags, kMbOk | kMbIconInformation);
    EXPECT_EQ(windows.handlersRan, Names{"AboutClick"});
}

TEST(Form1Placement, MainWindowCentredOnTheScreenOptionsOverTheMainWindow) {
    TempFolder folder;
    StartedWindows windows;
    // Left, top, width and height. The top of 30 shows that the screen's own origin is added: left
    // is (1280 - 620) / 2 = 330 and top is 30 + (770 - 300) / 2 = 265. The window's earlier
    // position of 5, 5 plays no part.
    windows.main.screen = {0, 30, 1280, 770};
    windows.main.frame = {5, 5, 620, 300};
    windows.form1.Show();
    EXPECT_TRUE(windows.main.Visible());
    EXPECT_EQ(windows.main.frame.left, 330);
    EXPECT_EQ(windows.main.frame.top, 265);

    windows.options.frame = {0, 0, 310, 150};
    windows.main.Click("Options");
    EXPECT_TRUE(windows.options.Visible());
    // Half of the spare room on each side: (620 - 310) / 2 = 155 and (300 - 150) / 2 = 75, added
    // to the main window's corner.
    EXPECT_EQ(windows.options.frame.left, 330 + 155);
    EXPECT_EQ(windows.options.frame.top, 265 + 75);

    // Shown already: neither moved nor shown again.
    windows.options.frame.left = 7;
    windows.main.Click("Options");
    EXPECT_EQ(windows.options.shows, 1);
    EXPECT_EQ(windows.options.frame.left, 7);

    // "Ok" hides; the next "Options" centres it over the main window again.
    windows.options.Click("Button1");
    EXPECT_FALSE(windows.options.Visible());
    // Moving the main window between the two showings proves that the place is worked out anew
    // each time: 100 + 155 = 255.
    windows.main.frame.left = 100;
    windows.main.Click("Options");
    EXPECT_EQ(windows.options.shows, 2);
    EXPECT_EQ(windows.options.frame.left, 100 + 155);
    // The second "OptionsClick" is listed although it changed nothing, since the handler runs even
    // when the window is already visible.
    EXPECT_EQ(windows.handlersRan,
              (Names{"OptionsClick", "OptionsClick", "Button1Click", "OptionsClick"}));
}

TEST(Form1FolderDialog, StartsFromTheTextAndPutsInAChangedChoiceOnly) {
    TempFolder folder;
    StartedWindows windows;
    windows.main.Type("DirectoryEdit1", "/start");
    // Drops the entry that typing "/start" left, so the last check counts the dialog's changes
    // alone.
    windows.handlersRan.clear();

    // One answer for each of the three calls, in order; nullopt stands for a cancelled dialog.
    windows.main.dialogAnswers = {std::string("/chosen"), std::nullopt, std::string("/chosen")};
    windows.form1.ChooseFolder("DirectoryEdit1");
    EXPECT_EQ(windows.state.Source, "/chosen");
    windows.form1.ChooseFolder("DirectoryEdit1");  // cancelled
    windows.form1.ChooseFolder("DirectoryEdit1");  // the folder already shown
    // Every dialog opens from the field's text at that moment, so the second and third start from
    // the choice the first one put in.
    EXPECT_EQ(windows.main.dialogStartedWith, (Names{"/start", "/chosen", "/chosen"}));
    EXPECT_EQ(windows.main.Text("DirectoryEdit1"), "/chosen");
    // The first choice reaches the state through the field's own change handler. Cancelling, or
    // choosing the folder already shown, must not run it again.
    EXPECT_EQ(windows.handlersRan, Names{"DirectoryEdit1Change"});
}

// Binding a misspelt handler name has to throw, and the message must name the layout, the section,
// the event, the class and the handler, so that the faulty layout entry can be found from the text
// alone.
TEST(FormHandlers, AHandlerTheWindowLacksIsOneClearError) {
    TempFolder folder;
    StartedWindows windows;
    try {
        windows.form1.HandlerFor("Button1", "OnClick", "Button1Klick");
        FAIL() << "a handler the window lacks must not bind";
    } catch (const layout::LayoutError& error) {
        EXPECT_STREQ(error.what(),
                     "layout \"Form1\", [Button1] OnClick: TForm1 has no handler \"Button1Klick\"");
    }
}

}  // namespace
