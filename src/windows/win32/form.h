#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "windows/folder_field.h"
#include "windows/layout.h"

// A top-level window built from its stored layout: standard controls at the
// layout's geometry scaled from 120 per inch to the window's density, the
// default GUI font, tab order from the layout, a menu bar of direct commands,
// and each event calling the handler the layout names. The window starts
// hidden. Events fire only once it is built, and change events only when a
// text or a ticked state really changed.
class Win32Form {
public:
    using HandlerTable = std::map<std::string, std::function<void()>>;

    virtual ~Win32Form();
    Win32Form(const Win32Form&) = delete;
    Win32Form& operator=(const Win32Form&) = delete;

    HWND Handle() const { return window_; }

    // The control of that layout name; a layout that lacks it cannot make
    // the window, so this throws layout::LayoutError.
    HWND Control(std::string_view name) const;
    // The menu command's identifier, likewise.
    int MenuCommand(std::string_view name) const;

    // A folder field gives back the bytes it was given until its shown text
    // changes, even where they are not valid UTF-8.
    std::string Text(std::string_view name) const;
    // Fires the field's change event when the text differs from the shown one.
    void SetText(std::string_view name, const std::string& text);
    bool Checked(std::string_view name) const;
    // Fires the box's click event when its ticked state changes.
    void SetChecked(std::string_view name, bool checked);
    void SetCaption(const std::string& caption);

    bool Visible() const { return IsWindowVisible(window_) != FALSE; }
    // Moves the window so its centre is the centre of `area` (screen pixels).
    void CentreOn(const RECT& area);
    void Show();
    void Hide();

protected:
    // Builds the window from the stored layout `layoutName`. `owner` makes it
    // an owned window that stays in front of its owner. Every handler the
    // layout names must be in `handlers`.
    Win32Form(std::string_view layoutName, HWND owner, const HandlerTable& handlers);

    // The close box, the system menu's close command or Alt+F4.
    virtual void CloseRequested() = 0;

private:
    struct BuiltControl {
        const layout::Control* control = nullptr;
        HWND handle = nullptr;
        HWND folderButton = nullptr;  // folder fields only
        std::wstring shownText;       // folder fields: the text the last event saw
        FolderText folder;            // folder fields: the bytes behind the shown text
        bool checked = false;         // check boxes: the state the last event saw
        std::function<void()> onClick;
        std::function<void()> onChange;
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls(const HandlerTable& handlers);
    void ArrangeTabOrder();
    void AddToolTips();
    static LRESULT CALLBACK FolderFieldProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR id, DWORD_PTR form);
    void SizeClientArea();
    void Command(int id, int code);
    void TextChanged(BuiltControl& built);
    void ChooseFolderFor(BuiltControl& built);
    HWND FocusTarget() const;
    BuiltControl& Find(std::string_view name);
    const BuiltControl& Find(std::string_view name) const;
    int Scaled(int value) const;

    layout::Layout layout_;
    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    int dpi_ = layout::kLayoutDpi;
    bool built_ = false;
    std::vector<BuiltControl> controls_;  // in the layout's order
    std::vector<std::function<void()>> menuHandlers_;
    HWND lastFocus_ = nullptr;
    HICON folderIcon_ = nullptr;
    HWND toolTips_ = nullptr;
};
