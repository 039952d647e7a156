#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "controllers/folder_field.h"
#include "layouts/layout.h"

// One window as its controller sees it. Each front end builds the window from
// its stored layout and implements this; controls are named as in the
// layout. The front end calls the controller's handlers for the events the
// layout binds, and only for real changes: setting a text or a ticked state
// to the one shown fires nothing, and nothing fires while the window is
// being built.
class WindowView {
public:
    virtual ~WindowView() = default;

    virtual std::string Text(std::string_view control) const = 0;
    // A folder field whose text changes fires its change event.
    virtual void SetText(std::string_view control, const std::string& text) = 0;
    virtual bool Checked(std::string_view control) const = 0;
    // A check box whose ticked state changes fires its click event.
    virtual void SetChecked(std::string_view control, bool checked) = 0;
    virtual void SetCaption(const std::string& caption) = 0;

    virtual bool Visible() const = 0;
    // The outer frame in screen pixels; before the first show, the frame the
    // window will get.
    virtual layout::Rect Frame() const = 0;
    // The part of the screen a window is centred on.
    virtual layout::Rect ScreenArea() const = 0;
    // Moves the outer frame's top-left corner to `frame`'s and shows the window.
    virtual void ShowAt(const layout::Rect& frame) = 0;
    virtual void Hide() = 0;

    // The system's folder dialog, modal to this window, opened where `start`
    // says. The chosen folder's full path as the dialog gives it, or nothing
    // when the user cancels.
    virtual std::optional<std::string> PickFolder(const FolderDialogStart& start) = 0;
};
