// The toolkit-neutral layout reader: the stored layouts read as the windows
// need them, and a broken or missing layout is reported, never half-built.
#include <gtest/gtest.h>

#include <string>

#include "layouts/layout.h"

namespace {

using layout::Kind;
using layout::LayoutError;

// One row of an expected-controls table, compared field by field with the parsed control of the
// same name.
struct Expected {
    const char* name;
    Kind kind;
    const char* caption;
    int left, top, width, height;
    int tabOrder;  // -1: takes no focus
};

// Comparing the counts first means a control the table does not list fails too, although the loop
// looks up only the listed names. The order of the rows does not matter, because each control is
// found by name.
void ExpectControls(const layout::Layout& form, const std::vector<Expected>& expected) {
    ASSERT_EQ(form.controls.size(), expected.size());
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const layout::Control* c = form.Find(e.name);
        // Fatal, because the checks below dereference the pointer.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, e.kind);
        EXPECT_EQ(c->caption, e.caption);
        EXPECT_EQ(c->left, e.left);
        EXPECT_EQ(c->top, e.top);
        EXPECT_EQ(c->width, e.width);
        EXPECT_EQ(c->height, e.height);
        // An absent tab order becomes -1, so a control without one and a control at position 0
        // stay distinct.
        EXPECT_EQ(c->tabOrder.value_or(-1), e.tabOrder);
    }
}

// Pins the stored main window: size, controls, handler names, menu and tab sequence. A deliberate
// change to the stored layout has to be made here as well.
TEST(StoredLayouts, MainWindowHoldsItsControlsMenuAndBindings) {
    const layout::Layout form = layout::LoadLayout("Form1");
    EXPECT_EQ(form.className, "TForm1");
    EXPECT_EQ(form.caption, "Ferrydock");
    EXPECT_EQ(form.clientWidth, 617);
    EXPECT_EQ(form.clientHeight, 241);
    EXPECT_TRUE(form.fixedBorder);
    ExpectControls(
        form, {
                  {"Label1", Kind::Label, "Source Folder", 24, 16, 91, 20, -1},
                  {"DirectoryEdit1", Kind::DirectoryEdit, "", 24, 40, 568, 28, 2},
                  {"Label2", Kind::Label, "Destination Folder", 24, 88, 122, 20, -1},
                  {"DirectoryEdit2", Kind::DirectoryEdit, "", 24, 112, 568, 28, 3},
                  {"Button1", Kind::Button, " Copy files", 24, 176, 88, 31, 0},
                  {"CheckBox1", Kind::CheckBox, "Remember folder names?", 240, 176, 195, 24, 4},
                  {"Button2", Kind::Button, "Exit", 536, 176, 56, 31, 1},
              });
    EXPECT_TRUE(form.Find("CheckBox1")->checked);
    for (const char* name : {"Label1", "Label2", "CheckBox1"}) {
        EXPECT_TRUE(form.Find(name)->autoSize) << name;
    }
    EXPECT_FALSE(form.Find("Button1")->autoSize);
    EXPECT_EQ(form.Find("DirectoryEdit1")->buttonWidth, 29);
    EXPECT_EQ(form.Find("DirectoryEdit2")->buttonWidth, 29);
    EXPECT_EQ(form.Find("DirectoryEdit1")->onChange, "DirectoryEdit1Change");
    EXPECT_EQ(form.Find("DirectoryEdit2")->onChange, "DirectoryEdit2Change");
    EXPECT_EQ(form.Find("Button1")->onClick, "Button1Click");
    EXPECT_EQ(form.Find("Button2")->onClick, "Button2Click");
    // An event with no handler reads as an empty name; this box has no click handler in the
    // layout.
    EXPECT_EQ(form.Find("CheckBox1")->onClick, "");

    EXPECT_EQ(form.menuName, "MainMenu1");
    // Fatal, since the checks below index both entries. The menu's order is pinned as well as its
    // contents.
    ASSERT_EQ(form.menu.size(), 2u);
    EXPECT_EQ(form.menu[0].name, "Options");
    EXPECT_EQ(form.menu[0].caption, "Options");
    EXPECT_EQ(form.menu[0].onClick, "OptionsClick");
    EXPECT_EQ(form.menu[1].name, "About");
    EXPECT_EQ(form.menu[1].caption, "About");
    EXPECT_EQ(form.menu[1].onClick, "AboutClick");

    // TabOrder() sorts by the tab number, not by the order of the controls: Button2 has 1 and so
    // comes before DirectoryEdit1 with 2, though it is the last row of the table above. The two
    // labels have no number and are left out.
    std::vector<std::string> tabs;
    for (const layout::Control* c : form.TabOrder()) tabs.push_back(c->name);
    EXPECT_EQ(tabs, (std::vector<std::string>{"Button1", "Button2", "DirectoryEdit1",
                                              "DirectoryEdit2", "CheckBox1"}));
}

// The options window reuses control names from the main window, such as Button1 and CheckBox1, so
// names are unique only within one layout. Here CheckBox2 stands above CheckBox1 and comes before
// it in the tab sequence.
TEST(StoredLayouts, OptionsWindowHoldsItsControlsAndBindings) {
    const layout::Layout form = layout::LoadLayout("Form2");
    EXPECT_EQ(form.className, "TForm2");
    EXPECT_EQ(form.caption, "Options");
    EXPECT_EQ(form.clientWidth, 306);
    EXPECT_EQ(form.clientHeight, 113);
    EXPECT_TRUE(form.menu.empty());
    ExpectControls(form, {
                             {"CheckBox2", Kind::CheckBox, "Create logfile?", 24, 16, 121, 24, 1},
                             {"CheckBox1", Kind::CheckBox, "Warn extra files?", 24, 56, 134, 24, 2},
                             {"Button1", Kind::Button, "Ok", 240, 56, 40, 31, 0},
                         });
    EXPECT_TRUE(form.Find("CheckBox2")->checked);
    EXPECT_FALSE(form.Find("CheckBox1")->checked);
    EXPECT_TRUE(form.Find("CheckBox2")->autoSize);
    EXPECT_TRUE(form.Find("CheckBox1")->autoSize);
    EXPECT_EQ(form.Find("CheckBox2")->onClick, "CheckBox2Click");
    EXPECT_EQ(form.Find("CheckBox1")->onClick, "CheckBox1Click");
    EXPECT_EQ(form.Find("Button1")->onClick, "Button1Click");
}

TEST(StoredLayouts, MissingLayoutIsAClearError) {
    try {
        layout::LoadLayout("Form3");
        // Reached only if loading succeeds. FAIL records the failure and returns; by itself it
        // does not end up in the handler below.
        FAIL() << "a missing layout must not load";
    } catch (const LayoutError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the window \"Form3\" cannot be created: its stored layout is missing");
    }
}

// A complete [Form] section with a client area of 100 by 50 and no menu. It ends with a newline
// and opens no other section, so text appended to it either adds a key to [Form] or starts a new
// section.
const char* const kValidHead =
    "[Form]\nName=Test\nClass=TTest\nCaption=T\nClientWidth=100\nClientHeight=50\n";

// Returns the parser's message, or a marker when the text is accepted, so that a layout wrongly
// let through shows up as a readable mismatch.
std::string ErrorOf(const std::string& text) {
    try {
        layout::ParseLayout("Test", text);
    } catch (const LayoutError& error) {
        return error.what();
    }
    return "(no error)";
}

// The messages are compared in full, so changing the wording in the parser means changing this
// table.
TEST(ParseLayout, BadValuesNameTheLayoutSectionAndKey) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string head = kValidHead;
    // A valid control that ends inside its own section: a key appended to it belongs to [B], and
    // appending it twice gives the duplicate section.
    const std::string button = "[B]\nKind=Button\nLeft=1\nTop=1\nWidth=10\nHeight=10\n";
    // Each text is meant to break one rule, with the rest valid, so the message can be tied to
    // that rule. Some cases sit on a limit: Left=95 with Width=10 ends at 105, past the client
    // width of 100, and a ButtonWidth of 10 in a control 10 wide leaves nothing for the text. The
    // last case names an existing control, so it is the key itself that a button does not accept.
    const std::vector<Case> cases = {
        {"", "layout \"Test\": the [Form] section is missing"},
        {"[Form]\nName=Test\nClass=T\nClientHeight=5\n",
         "layout \"Test\", [Form] ClientWidth: is missing"},
        {"[Form]\nName=Other\nClass=T\nClientWidth=5\nClientHeight=5\n",
         "layout \"Test\", [Form] Name: \"Other\" is not Test"},
        {head + "[B]\nLeft=1\n", "layout \"Test\", [B] Kind: is missing"},
        {head + "[B]\nKind=Slider\n",
         "layout \"Test\", [B] Kind: \"Slider\" is not a known kind of control"},
        {head + "[B]\nKind=Button\nLeft=1x\nTop=1\nWidth=10\nHeight=10\n",
         "layout \"Test\", [B] Left: \"1x\" is not a whole number"},
        {head + "[B]\nKind=Button\nLeft=\nTop=1\nWidth=10\nHeight=10\n",
         "layout \"Test\", [B] Left: \"\" is not a whole number"},
        {head + "[B]\nKind=Button\nLeft=1\nTop=1\nWidth=0\nHeight=10\n",
         "layout \"Test\", [B] Width: 0 is below 1"},
        {head + "[B]\nKind=Button\nLeft=95\nTop=1\nWidth=10\nHeight=10\n",
         "layout \"Test\", [B] Width: the control reaches past the client area's right edge"},
        {head + button + "Lef=3\n", "layout \"Test\", [B] Lef: is not a known key here"},
        {head + button + "Checked=True\n", "layout \"Test\", [B] Checked: is not a known key here"},
        {head + button + "OnClick=Do it\n",
         "layout \"Test\", [B] OnClick: \"Do it\" is not a handler name"},
        {head + "[C]\nKind=CheckBox\nLeft=1\nTop=1\nWidth=10\nHeight=10\nChecked=yes\n",
         "layout \"Test\", [C] Checked: \"yes\" is neither True nor False"},
        {head + "[D]\nKind=DirectoryEdit\nLeft=1\nTop=1\nWidth=10\nHeight=10\nButtonWidth=10\n",
         "layout \"Test\", [D] ButtonWidth: leaves no room for the text"},
        {head + button +
             "TabOrder=0\n[C]\nKind=Button\nLeft=1\nTop=1\nWidth=1\nHeight=1\nTabOrder=0\n",
         "layout \"Test\", [C] TabOrder: 0 is already taken"},
        {head + button + button, "layout \"Test\": [B] appears twice"},
        {head + "[M]\nKind=MenuItem\nParent=Menu\nCaption=M\n",
         "layout \"Test\", [M] Parent: does not name the window's main menu"},
        {head + "Menu=Menu\n", "layout \"Test\", [Form] Menu: no section [Menu] of kind MainMenu"},
        {head + "[L]\nKind=Label\nLeft=1\nTop=1\nWidth=10\nHeight=10\nFocusControl=Nobody\n",
         "layout \"Test\", [L] FocusControl: no control \"Nobody\""},
        {head + button + "FocusControl=B\n",
         "layout \"Test\", [B] FocusControl: is not a known key here"},
    };
    for (const Case& c : cases) {
        // A failure prints the layout text, which identifies the case.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf(c.text), c.error);
    }
}

// Quotes keep the leading and trailing blanks and are not part of the caption themselves. The
// label gives no TabOrder, so its value stays empty and the tab sequence has no entries.
TEST(ParseLayout, QuotedCaptionKeepsItsBlanksAndMissingTabOrderMeansNoFocus) {
    const layout::Layout form = layout::ParseLayout(
        "Test",
        std::string(kValidHead) +
            "[L]\nKind=Label\nCaption=\"  two blanks \"\nLeft=0\nTop=0\nWidth=5\nHeight=5\n");
    ASSERT_EQ(form.controls.size(), 1u);
    EXPECT_EQ(form.controls[0].caption, "  two blanks ");
    EXPECT_FALSE(form.controls[0].tabOrder.has_value());
    EXPECT_TRUE(form.TabOrder().empty());
}

// Stored sizes are for 120 dots per inch, so the result is value * dpi / 120, rounded: 617 at 96
// gives 493.6 and becomes 494, while 29 at 96 gives 23.2 and becomes 23. At 120 the value is
// unchanged, and at 240 it doubles.
TEST(Scale, RoundsToTheNearestPixelAtTheTargetDensity) {
    struct Case {
        int value, dpi, expected;
    };
    for (const Case& c : std::vector<Case>{{617, 120, 617},
                                           {617, 96, 494},  // 493.6
                                           {241, 96, 193},  // 192.8
                                           {29, 96, 23},    // 23.2
                                           {30, 96, 24},
                                           {241, 144, 289},  // 289.2
                                           {617, 240, 1234},
                                           {0, 96, 0}}) {
        EXPECT_EQ(layout::Scale(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi;
    }
}

}  // namespace
