#include "gui/win32/message_box_win32.h"

#include <commctrl.h>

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
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
        config.dwCommonButtons = TDCBF_OK_BUTTON;
        config.pszWindowTitle = title.c_str();
        config.pszMainIcon = TaskDialogIcon(flags);
        config.pszContent = content.c_str();
        if (SUCCEEDED(taskDialogIndirect(&config, nullptr, nullptr, nullptr))) return;
    }
    MessageBoxW(owner, content.c_str(), title.c_str(), flags);
}
