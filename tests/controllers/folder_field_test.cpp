// Folder fields: what they show for bytes that are not UTF-8 and what they
// give back, and where the folder dialog opens for a field's text.
#include "controllers/folder_field.h"

#include <gtest/gtest.h>

#include "helpers/temp_folder.h"

namespace {

TEST(FolderText, ShowsValidUtf8AndGivesBackTheBytesItWasGiven) {
    struct Case {
        std::string given;
        std::string shown;
    };
    const std::string fffd = "\xef\xbf\xbd";
    const Case cases[] = {
        {"", ""},
        {"/data/caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x81",
         "/data/caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x81"},
        {"/data/caf\xe9", "/data/caf" + fffd},            // Latin-1
        {"a\xc3", "a" + fffd},                            // cut short at the end
        {"\xc0\xaf", fffd + fffd},                        // overlong '/'
        {"\xed\xa0\x80", fffd + fffd + fffd},             // a surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xff/x\x80", fffd + "/x" + fffd},
    };
    for (const Case& c : cases) {
        FolderText text;
        EXPECT_EQ(text.Show(c.given), c.shown) << c.given;
        EXPECT_EQ(text.Read(c.shown), c.given) << "untouched gives back the bytes";
        EXPECT_EQ(text.Read(c.shown + "x"), c.shown + "x") << "an edit gives what is shown";
        EXPECT_EQ(text.Read(""), c.shown.empty() ? c.given : "");
    }
}

TEST(FolderText, AnEditThatComesBackToTheShownTextGivesTheBytesAgain) {
    FolderText text;
    const std::string shown = text.Show("/caf\xe9");
    EXPECT_EQ(text.Read(shown + "/sub"), shown + "/sub");
    EXPECT_EQ(text.Read(shown), "/caf\xe9");
    // A new text replaces the old bytes.
    EXPECT_EQ(text.Show("/other"), "/other");
    EXPECT_EQ(text.Read(shown), shown);
}

TEST(FolderDialogStart, ExistingFolderOrDefaultPlaceWithTheWholeText) {
    TempFolder working;
    working.MakeFolder("sub");
    working.MakeFolder("sub/deeper");
    working.Write("file", "not a folder");
    const std::string root = FolderPathText(working.Root());
    const std::string sub = FolderPathText(working.Root() / "sub");
    const std::string deeper = FolderPathText(working.Root() / "sub" / "deeper");
    struct Case {
        std::string text;
        std::optional<std::string> folder;
        std::string nameBox;
    };
    const Case cases[] = {
        {"", std::nullopt, ""},
        {sub, sub, ""},
        {"sub", sub, ""},  // relative: from the working folder
        {FolderPathText(std::filesystem::path("sub") / "deeper"), deeper, ""},
        {"file", std::nullopt, "file"},
        {root + "/nonexistent/deeper/x", std::nullopt, root + "/nonexistent/deeper/x"},
        {"/nonexistent/deeper/x", std::nullopt, "/nonexistent/deeper/x"},
        {"missing/x", std::nullopt, "missing/x"},
        {" sub", std::nullopt, " sub"},  // taken exactly, blanks and all
    };
    for (const Case& c : cases) {
        const FolderDialogStart start = StartOfFolderDialog(c.text, working.Root());
        EXPECT_EQ(start.folder, c.folder) << c.text;
        EXPECT_EQ(start.nameBox, c.nameBox) << c.text;
    }
    // Without a working folder given, the process's own is used.
    EXPECT_EQ(StartOfFolderDialog("sub").folder, sub);
}

}  // namespace
