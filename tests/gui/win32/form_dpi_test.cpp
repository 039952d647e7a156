// A window moved to a screen of another density (WM_DPICHANGED, as Windows
// sends it to a per-monitor aware program): its font, every control and its
// client area follow the new density, and its frame goes where the system
// suggests.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "controllers/form1_controller.h"
#include "gui/win32/form.h"
#include "helpers/started_core.h"
#include "layouts/layout.h"

namespace {

int FontHeight(HWND control) {
    LOGFONTW font{};
    const auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (handle == nullptr || GetObjectW(handle, sizeof font, &font) == 0) return 0;
    return std::abs(font.lfHeight);
}

TEST(Win32Form, FollowsTheScreensDensity) {
    StartedCore core({"-ini"});
    Form1Controller controller(core.context);
    Win32Form form(controller, nullptr, [] {});
    const layout::Layout& stored = controller.Layout();
    const int heightAt96 = [&] {
        RECT frame{0, 0, 100, 100};
        SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(96, 96),
                     reinterpret_cast<LPARAM>(&frame));
        return FontHeight(form.Control("Button1"));
    }();
    ASSERT_GT(heightAt96, 0);

    for (const int dpi : {144, 192, 120}) {
        SCOPED_TRACE(dpi);
        RECT suggested{40, 30, 40 + 900, 30 + 500};
        SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));

        RECT frame{}, client{};
        GetWindowRect(form.Handle(), &frame);
        GetClientRect(form.Handle(), &client);
        EXPECT_EQ(frame.left, 40);
        EXPECT_EQ(frame.top, 30);
        EXPECT_EQ(client.right, layout::Scale(stored.clientWidth, dpi));
        EXPECT_EQ(client.bottom, layout::Scale(stored.clientHeight, dpi));
        for (const char* name : {"Label1", "DirectoryEdit2", "Button1", "CheckBox1", "Button2"}) {
            const layout::Control& control = *stored.Find(name);
            RECT place{};
            GetWindowRect(form.Control(name), &place);
            MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&place), 2);
            EXPECT_EQ(place.left, layout::Scale(control.left, dpi)) << name;
            EXPECT_EQ(place.top, layout::Scale(control.top, dpi)) << name;
            EXPECT_EQ(place.bottom - place.top, layout::Scale(control.height, dpi)) << name;
        }
        // The font grows with the density, give or take a pixel of rounding.
        EXPECT_NEAR(FontHeight(form.Control("Button1")), heightAt96 * dpi / 96.0, 1.0);
    }
}

}  // namespace
