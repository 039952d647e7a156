#pragma once

#include <windows.h>

#include "base/message_sink.h"

// The core's messages as system task dialogs: window title the caption,
// content the text, the standard icon the flags ask for, one OK button, and
// Esc or the close box close it too. Where task dialogs are missing, a
// message box with the same title, text, icon and button.
class TaskDialogSink : public MessageSink {
public:
    // The owner when none of the program's windows is active.
    void SetFallbackOwner(HWND owner) { fallbackOwner_ = owner; }

    void ShowMessage(const std::string& text, const std::string& caption,
                     std::uint32_t flags) override;

private:
    HWND fallbackOwner_ = nullptr;
};
