#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controllers/window_view.h"
#include "layouts/layout.h"

class FormController;

// A top-level window built from its controller's layout: standard controls
// at the layout's geometry scaled from 120 per inch to the window's density
// (and scaled again when the window moves to a screen of another density),
// the system's message font at that density, tab order from the layout, a menu bar of direct
// commands, and each event calling the controller's handler the layout
// names. The window starts hidden. Events fire only once it is built, and
// change events only when a text or a ticked state really changed.
class Win32Form : public WindowView {
public:
    // Builds the window and attaches it to `controller`. `owner` makes it an
    // owned window that stays in front of its owner. `closeRequested` runs
    // for the close box, the system menu's close command or Alt+F4.
    Win32Form(FormController& controller, HWND owner, std::function<void()> closeRequested);
    ~Win32Form() override;
    Win32Form(const Win32Form&) = delete;
    Win32Form& operator=(const Win32Form&) = delete;

    HWND Handle() const { return window_; }

    // The control of that layout name; a layout that lacks it cannot make
    // the window, so this throws layout::LayoutError.
    HWND Control(std::string_view name) const;

    // WindowView
    std::string Text(std::string_view name) const override;
    void SetText(std::string_view name, const std::string& text) override;
    bool Checked(std::string_view name) const override;
    void SetChecked(std::string_view name, bool checked) override;
    void SetCaption(const std::string& caption) override;
    bool Visible() const override { return IsWindowVisible(window_) != FALSE; }
    layout::Rect Frame() const override;
    layout::Rect ScreenArea() const override;
    void ShowAt(const layout::Rect& frame) override;
    void Hide() override;
    std::optional<std::string> PickFolder(const FolderDialogStart& start) override;

private:
    struct BuiltControl {
        const layout::Control* control = nullptr;
        HWND handle = nullptr;
        HWND folderButton = nullptr;  // folder fields only
        std::wstring shownText;       // folder fields: the text the last event saw
        bool checked = false;         // check boxes: the state the last event saw
        std::function<void()> onClick;
        std::function<void()> onChange;
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateMenu();
    void CreateControls();
    // A folder field's button, at the right end of the field's layout width.
    void AddFolderButton(BuiltControl& field, std::size_t index, const RECT& fieldBox);
    void ArrangeTabOrder();
    void AddToolTips();
    static LRESULT CALLBACK FolderFieldProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR id, DWORD_PTR form);
    void SizeClientArea();
    // A control's place at the window's density (a folder field's without
    // its button).
    RECT Box(const layout::Control& control) const;
    // WM_DPICHANGED: rescales fonts and geometry, the frame to `suggested`.
    void ChangeDpi(int dpi, const RECT& suggested);
    void Command(int id, int code);
    void TextChanged(BuiltControl& built);

    HWND FocusTarget() const;
    BuiltControl& Find(std::string_view name);
    const BuiltControl& Find(std::string_view name) const;
    int Scaled(int value) const;

    FormController& controller_;
    const layout::Layout& layout_;
    std::function<void()> closeRequested_;
    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    int dpi_ = layout::kLayoutDpi;
    bool built_ = false;
    std::vector<BuiltControl> controls_;  // in the layout's order
    std::vector<std::function<void()>> menuHandlers_;
    HWND lastFocus_ = nullptr;
    HICON folderIcon_ = nullptr;
    HWND toolTips_ = nullptr;
    HFONT font_ = nullptr;  // the message font at dpi_, owned
};
