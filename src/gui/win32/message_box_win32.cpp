#include "gui/win32/message_box_win32.h"

#include <commctrl.h>

#include <algorithm>

#include "base/utf.h"
#include "gui/win32/system_function.h"

namespace {

PCWSTR TaskDialogIcon(std::uint32_t flags) {
    switch (flags & MB_ICONMASK) {
        case kMbIconError:
            return TD_ERROR_ICON;
        case kMbIconWarning:
            return TD_WARNING_ICON;
        case kMbIconInformation:
            return TD_INFORMATION_ICON;
        default:
            return nullptr;
    }
}

// Esc reaches a task dialog as the Cancel command. Windows closes one that
// allows cancelling as if its button were pressed; Wine's task dialogs
// ignore the command unless they show a Cancel button. The dialog's own
// procedure is wrapped to press OK instead, the same on both.
constexpr wchar_t kOwnProcedure[] = L"FerrydockDialogProcedure";

LRESULT CALLBACK CancelPressesOk(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto own = reinterpret_cast<WNDPROC>(GetPropW(dialog, kOwnProcedure));
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        SendMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
        return 0;
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        RemovePropW(dialog, kOwnProcedure);
    }
    return CallWindowProcW(own, dialog, message, wParam, lParam);
}

// Centred over its owner, within the owner's screen. Windows places every
// task dialog so with TDF_POSITION_RELATIVE_TO_WINDOW; Wine only a
// program's first, and leaves the later ones at the owner's corner.
void CentreOverOwner(HWND dialog) {
    const HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner == nullptr || IsIconic(owner)) return;
    RECT over{}, place{};
    GetWindowRect(owner, &over);
    GetWindowRect(dialog, &place);
    const LONG width = place.right - place.left, height = place.bottom - place.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    const LONG left = std::clamp((over.left + over.right - width) / 2, work.left,
                                 std::max(work.left, work.right - width));
    const LONG top = std::clamp((over.top + over.bottom - height) / 2, work.top,
                                std::max(work.top, work.bottom - height));
    SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HRESULT CALLBACK OnTaskDialogEvent(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) {
    if (notification == TDN_CREATED) {
        CentreOverOwner(dialog);
        SetPropW(dialog, kOwnProcedure,
                 reinterpret_cast<HANDLE>(GetWindowLongPtrW(dialog, GWLP_WNDPROC)));
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CancelPressesOk));
    }
    return S_OK;
}

}  // namespace

void TaskDialogSink::ShowMessage(const std::string& text, const std::string& caption,
                                 std::uint32_t flags) {
    HWND owner = GetActiveWindow();
    if (owner == nullptr) owner = fallbackOwner_;
    const std::wstring content = utf::Utf8ToWide(text);
    const std::wstring title = utf::Utf8ToWide(caption);

    // Task dialogs need version 6 of the common controls; look the function
    // up so the program still starts where it is missing.
    using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    static const auto taskDialogIndirect =
        FindSystemFunction<TaskDialogIndirectFunction>(L"comctl32.dll", "TaskDialogIndirect");
    if (taskDialogIndirect != nullptr) {
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.hwndParent = owner;
        // Over its owner, not the middle of the screen; Esc and the close box
        // close it as OK does.
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
        config.dwCommonButtons = TDCBF_OK_BUTTON;
        config.pszWindowTitle = title.c_str();
        config.pszMainIcon = TaskDialogIcon(flags);
        config.pszContent = content.c_str();
        config.pfCallback = OnTaskDialogEvent;
        if (SUCCEEDED(taskDialogIndirect(&config, nullptr, nullptr, nullptr))) return;
    }
    // A box whose only button is OK takes Esc and the close box as OK.
    MessageBoxW(owner, content.c_str(), title.c_str(), flags);
}
