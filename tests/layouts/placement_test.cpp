// Where a window goes, and geometry that an int cannot hold.
#include <gtest/gtest.h>

#include <string>

#include "layouts/layout.h"

namespace {

using layout::Position;
using layout::Rect;

TEST(PlaceWindow, CentresOnTheScreenOrOverTheMainWindowByTheLayout) {
    const Rect screen{0, 30, 1280, 770};
    const Rect mainWindow{100, 50, 620, 301};
    const struct {
        Position position;
        Rect frame, expected;
    } cases[] = {
        {Position::ScreenCenter, {5, 5, 620, 300}, {330, 265, 620, 300}},
        {Position::MainFormCenter, {5, 5, 311, 150}, {254, 125, 311, 150}},
        // Larger than what it is centred on: it reaches out on both sides.
        {Position::MainFormCenter, {0, 0, 820, 401}, {0, 0, 820, 401}},
        {Position::Default, {7, 8, 10, 10}, {7, 8, 10, 10}},
    };
    for (const auto& c : cases) {
        const Rect placed = layout::PlaceWindow(c.position, c.frame, screen, mainWindow);
        EXPECT_EQ(placed.left, c.expected.left) << int(c.position);
        EXPECT_EQ(placed.top, c.expected.top) << int(c.position);
        EXPECT_EQ(placed.width, c.expected.width);
        EXPECT_EQ(placed.height, c.expected.height);
    }
}

TEST(PlaceWindow, TheStoredLayoutsSayWhereTheirWindowsGo) {
    EXPECT_EQ(layout::LoadLayout("Form1").position, Position::ScreenCenter);
    EXPECT_EQ(layout::LoadLayout("Form2").position, Position::MainFormCenter);
}

TEST(ParseLayout, GeometryAtTheEdgeOfAnIntIsRefusedNotWrapped) {
    const std::string head =
        "[Form]\nName=Test\nClass=TTest\nClientWidth=100\nClientHeight=50\n[B]\nKind=Button\n";
    const struct {
        const char* geometry;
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
            EXPECT_EQ(c.error, nullptr);
        } catch (const layout::LayoutError& error) {
            ASSERT_NE(c.error, nullptr) << error.what();
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

}  // namespace
