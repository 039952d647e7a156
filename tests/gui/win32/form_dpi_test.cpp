// The Windows front end's windows on the screen. A window moved to a screen
// of another density (WM_DPICHANGED, as Windows sends it to a per-monitor
// aware program): its font, every control and its client area follow the new
// density, and its frame goes where the system suggests. Windows are placed
// inside the work area of their monitor, clear of the taskbar.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "controllers/form1_controller.h"
#include "controllers/form2_controller.h"
#include "gui/win32/form.h"
#include "helpers/started_core.h"
#include "layouts/layout.h"

namespace {

MONITORINFO PrimaryMonitor() {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info;
}

// A taskbar along the bottom of the primary monitor while it lives. Windows
// takes the taskbar's room out of the monitor's work area; so does Wine's
// desktop, for a visible window of the taskbar's class, once the display is
// read again.
class Taskbar {
public:
    explicit Taskbar(int height) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClass;
        RegisterClassW(&windowClass);
        const RECT screen = PrimaryMonitor().rcMonitor;
        window_ =
            CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClass, L"", WS_POPUP | WS_VISIBLE,
                            screen.left, screen.bottom - height, screen.right - screen.left, height,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
    }
    ~Taskbar() {
        DestroyWindow(window_);
        UnregisterClassW(kClass, GetModuleHandleW(nullptr));
        ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
    }
    Taskbar(const Taskbar&) = delete;
    Taskbar& operator=(const Taskbar&) = delete;

private:
    static constexpr const wchar_t* kClass = L"Shell_TrayWnd";
    HWND window_ = nullptr;
};

RECT FrameOf(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    return frame;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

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

TEST(Win32Form, PlacedInsideTheWorkAreaOfItsMonitor) {
    Taskbar taskbar(120);
    const MONITORINFO monitor = PrimaryMonitor();
    const RECT work = monitor.rcWork;
    ASSERT_LT(work.bottom, monitor.rcMonitor.bottom) << "the taskbar did not reach the work area";

    StartedCore core({"-ini"});
    Form1Controller controller1(core.context);
    Form2Controller controller2(core.context);
    Win32Form form1(controller1, nullptr, [] {});
    Win32Form form2(controller2, form1.Handle(), [] {});
    controller1.SetOptionsWindow(controller2);

    // Centred in what the taskbar leaves, not on the whole screen.
    controller1.Show();
    const RECT main = FrameOf(form1.Handle());
    EXPECT_TRUE(Inside(main, work));
    EXPECT_NEAR((main.top + main.bottom) / 2.0, (work.top + work.bottom) / 2.0, 1.0);
    EXPECT_NEAR((main.left + main.right) / 2.0, (work.left + work.right) / 2.0, 1.0);

    // The main window dragged down to the taskbar: the Options window,
    // centred over it, stays above the taskbar.
    SetWindowPos(form1.Handle(), nullptr, main.left, work.bottom - 40, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    controller1.OptionsClick();
    const RECT options = FrameOf(form2.Handle());
    EXPECT_TRUE(Inside(options, work)) << options.top << " " << options.bottom;
    EXPECT_EQ(options.bottom, work.bottom);
}

}  // namespace
