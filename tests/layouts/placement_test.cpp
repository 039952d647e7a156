// Where a window goes, and geometry that an int cannot hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layouts/layout.h"

namespace {

using layout::Position;
using layout::Rect;
using layout::Size;

// Each case runs one rule and then the limit to the screen. ScreenCenter and MainFormCenter halve
// the leftover space, MainFormCascade adds an offset to the main window's corner, and Default
// keeps the frame's own corner.
TEST(PlaceWindow, CentresOrCascadesByTheLayoutAndStaysOnTheScreen) {
    // The top of 30 shows whether the area's origin is counted: a window 300 high centres at 30 +
    // (770 - 300) / 2 = 265, not 235.
    const Rect screen{0, 30, 1280, 770};
    // The odd height makes a half pixel that has to be dropped: 50 + (301 - 150) / 2 gives 125,
    // and across, 100 + (620 - 311) / 2 gives 254.
    const Rect mainWindow{100, 50, 620, 301};
    const struct {
        const char* what;
        Position position;
        // The corner of `frame` counts only for Position::Default; the other rules take just its
        // size, so {5, 5} leaves no trace in the centred results.
        Rect frame, main, expected;
    } cases[] = {
        {"centred on the screen",
         Position::ScreenCenter,
         {5, 5, 620, 300},
         mainWindow,
         {330, 265, 620, 300}},
        {"centred over the main window",
         Position::MainFormCenter,
         {5, 5, 311, 150},
         mainWindow,
         {254, 125, 311, 150}},
        {"cascaded", Position::MainFormCascade, {0, 0, 640, 460}, mainWindow, {148, 98, 640, 460}},
        {"left where it is", Position::Default, {7, 38, 10, 10}, mainWindow, {7, 38, 10, 10}},
        // The main window near the bottom right: the cascade would run off
        // both edges, so it moves in from them.
        {"cascade pushed in from the far edges",
         Position::MainFormCascade,
         {0, 0, 640, 460},
         {900, 500, 494, 212},
         {640, 340, 640, 460}},
        {"centred over a main window half off the top left",
         Position::MainFormCenter,
         {0, 0, 311, 150},
         {-400, -200, 494, 212},
         {0, 30, 311, 150}},
        // Larger than the screen: the screen's size, the title bar on it.
        {"larger than the screen",
         Position::MainFormCascade,
         {0, 0, 1500, 900},
         mainWindow,
         {0, 30, 1280, 770}},
        {"wider only", Position::ScreenCenter, {0, 0, 1400, 300}, mainWindow, {0, 265, 1280, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 48 is the cascade step, added both ways: 100 + 48 = 148 and 50 + 48 = 98. From a main
        // window at 900, 500 it gives 948, 548, which is pulled back to 1280 - 640 = 640 and 800 -
        // 460 = 340.
        const Rect placed = layout::PlaceWindow(c.position, c.frame, screen, c.main, 48);
        EXPECT_EQ(placed.left, c.expected.left);
        EXPECT_EQ(placed.top, c.expected.top);
        EXPECT_EQ(placed.width, c.expected.width);
        EXPECT_EQ(placed.height, c.expected.height);
        // Wholly inside the available area, whatever the case.
        EXPECT_GE(placed.left, screen.left);
        EXPECT_GE(placed.top, screen.top);
        EXPECT_LE(placed.left + placed.width, screen.left + screen.width);
        EXPECT_LE(placed.top + placed.height, screen.top + screen.height);
    }
}

TEST(PlaceWindow, ASecondScreenAndAnUnknownScreen) {
    // The screen right of the first, its available area below a panel.
    const Rect second{1920, 40, 1366, 728};
    const Rect placed = layout::PlaceWindow(Position::MainFormCascade, {0, 0, 640, 460}, second,
                                            {2900, 300, 494, 212}, 48);
    // The cascade asks for 2900 + 48 = 2948, but a window 640 wide must start by 3286 - 640 = 2646
    // to end at the screen's right edge.
    EXPECT_EQ(placed.left, 1920 + 1366 - 640);
    EXPECT_EQ(placed.top, 40 + 728 - 460);
    // No screen known: placed by the rule alone.
    const Rect free = layout::PlaceWindow(Position::MainFormCascade, {0, 0, 640, 460}, {},
                                          {2900, 300, 494, 212}, 48);
    // An empty screen rectangle means no limit; taken as a real area, it would shrink the window
    // to nothing.
    EXPECT_EQ(free.left, 2948);
    EXPECT_EQ(free.top, 348);
}

// Needed sizes are minimums: 60 by 20 fits in 70 by 25, so the stored frame is not shrunk to it,
// and 0 by 0 asks for nothing.
TEST(FitControls, CaptionsThatFitKeepTheStoredGeometryExactly) {
    const std::vector<Rect> frames{{19, 141, 70, 25}, {192, 141, 156, 19}, {429, 141, 45, 25}};
    const layout::FittedControls fitted =
        layout::FitControls(frames, {{60, 20}, {150, 17}, {0, 0}}, {494, 193}, 6);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(fitted.frames[i].left, frames[i].left);
        EXPECT_EQ(fitted.frames[i].top, frames[i].top);
        EXPECT_EQ(fitted.frames[i].width, frames[i].width);
        EXPECT_EQ(fitted.frames[i].height, frames[i].height);
    }
    EXPECT_EQ(fitted.client.width, 494);
    EXPECT_EQ(fitted.client.height, 193);
}

TEST(FitControls, AGrownControlPushesOnlyWhatItWouldCover) {
    // The Options window at 96 per inch: two boxes, "Ok" beside the lower.
    const std::vector<Rect> frames{{19, 13, 97, 19}, {19, 45, 107, 19}, {192, 45, 32, 25}};
    // The client area leaves 245 - (192 + 32) = 21 to the right of Ok and 90 - (45 + 25) = 20
    // below it. The expected client sizes keep these margins when the outermost control moves or
    // grows.
    const Size client{245, 90};
    const struct {
        const char* what;
        std::vector<Size> needed;
        // When the lower box grows to 200 it ends at 219, so Ok starts at 219 + 6 = 225 and the
        // client width becomes 225 + 32 + 21 = 278. When the upper box grows to 40 high it ends at
        // 53, so the lower box drops to 59 and the height becomes 59 + 19 + 20 = 98.
        std::vector<Rect> expected;
        Size client;
    } cases[] = {
        {"the lower box wider, still short of Ok",
         {{0, 0}, {160, 19}, {0, 0}},
         {{19, 13, 97, 19}, {19, 45, 160, 19}, {192, 45, 32, 25}},
         {245, 90}},
        {"the lower box runs into Ok: Ok moves by the spacing, the window widens",
         {{0, 0}, {200, 19}, {0, 0}},
         {{19, 13, 97, 19}, {19, 45, 200, 19}, {225, 45, 32, 25}},
         {278, 90}},
        {"the upper box taller: the box below moves down, Ok beside it stays, the window grows",
         {{120, 40}, {0, 0}, {0, 0}},
         {{19, 13, 120, 40}, {19, 59, 107, 19}, {192, 45, 32, 25}},
         {245, 98}},
        {"every caption larger (a 14 pt font)",
         {{130, 24}, {150, 24}, {40, 30}},
         {{19, 13, 130, 24}, {19, 45, 150, 24}, {192, 45, 40, 30}},
         {253, 95}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument, 6, is the gap left when a control is pushed. At a width of 160 the
        // lower box ends at 179, short of Ok at 192, so nothing moves.
        const layout::FittedControls fitted = layout::FitControls(frames, c.needed, client, 6);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(fitted.frames[i].left, c.expected[i].left);
            EXPECT_EQ(fitted.frames[i].top, c.expected[i].top);
            EXPECT_EQ(fitted.frames[i].width, c.expected[i].width);
            EXPECT_EQ(fitted.frames[i].height, c.expected[i].height);
        }
        EXPECT_EQ(fitted.client.width, c.client.width);
        EXPECT_EQ(fitted.client.height, c.client.height);
    }
}

TEST(PlaceWindow, TheStoredLayoutsSayWhereTheirWindowsGo) {
    EXPECT_EQ(layout::LoadLayout("Form1").position, Position::ScreenCenter);
    EXPECT_EQ(layout::LoadLayout("Form2").position, Position::MainFormCenter);
}

// In 32 bits, 2147483647 + 1 would wrap to a negative edge that passes a plain comparison with the
// client size. The accepted case ends exactly at 99 + 1 = 100 and 49 + 1 = 50, so touching the
// edge is allowed.
TEST(ParseLayout, GeometryAtTheEdgeOfAnIntIsRefusedNotWrapped) {
    // The text ends inside the [B] section, so each case's geometry lines become keys of that
    // button.
    const std::string head =
        "[Form]\nName=Test\nClass=TTest\nClientWidth=100\nClientHeight=50\n[B]\nKind=Button\n";
    const struct {
        const char* geometry;
        // The error names the size key even when the position is the huge value, so
        // Left=2147483647 is reported under Width.
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"Left=2147483647\nTop=0\nWidth=1\nHeight=1\n",
         "layout \"Test\", [B] Width: the control reaches past the client area's right edge"},
        {"Left=0\nTop=2147483647\nWidth=1\nHeight=1\n",
         "layout \"Test\", [B] Height: the control reaches past the client area's bottom edge"},
        {"Left=0\nTop=0\nWidth=2147483647\nHeight=1\n",
         "layout \"Test\", [B] Width: the control reaches past the client area's right edge"},
        {"Left=99\nTop=49\nWidth=1\nHeight=1\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.geometry);
        try {
            layout::ParseLayout("Test", head + c.geometry);
            // Reached only when parsing did not throw, so a case that expects an error fails here.
            EXPECT_EQ(c.error, nullptr);
        } catch (const layout::LayoutError& error) {
            // A refusal where none was expected prints the parser's message and ends the test
            // before the texts are compared.
            ASSERT_NE(c.error, nullptr) << error.what();
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

}  // namespace
