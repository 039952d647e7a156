/*
 * Builds a window from a stored layout and serves as the view its FormController works through.
 * The constructor makes the menu, the window, the font, the controls, their order and the tips,
 * then sets built_ and attaches itself to the controller; until then text changes and SetChecked
 * call no handlers. Later, messages pass from WindowProc to Command, which turns a control's
 * identifier back into an index and calls the handler stored there. Measures stay in layout units
 * and are scaled by dpi_ at each use, so ChangeDpi can place everything anew.
 */
#include "gui/win32/form.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "base/utf.h"
#include "controllers/form_controller.h"
#include "gui/win32/control_ids.h"
#include "gui/win32/folder_dialog.h"
#include "gui/win32/system_function.h"

namespace {

constexpr wchar_t kWindowClass[] = L"FerrydockForm";
// A single fixed border with close and minimise: a window of fixed size
// has nothing to show maximised but an empty expanse.
constexpr DWORD kFixedStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

// The system's message font at `dpi`, which follows the user's settings;
// the stock GUI font when it cannot be had. The caller owns a created font.
HFONT GuiFont(int dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    using ForDpiFunction = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    // Looked up at run time, once, because older systems do not have it and a direct import would
    // keep the program from starting there.
    static const auto forDpi =
        FindSystemFunction<ForDpiFunction>(L"user32.dll", "SystemParametersInfoForDpi");
    bool found = false;
    if (forDpi != nullptr) {
        found = forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                       static_cast<UINT>(dpi)) != FALSE;
    }
    if (!found && SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        // Given at the system's density: scaled to the window's.
        HDC screen = GetDC(nullptr);
        const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        if (systemDpi > 0) {
            // A height of -12 at a system density of 96 becomes -18 for a window at 144. The sign,
            // which tells character height from cell height, is kept.
            metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, systemDpi);
        }
        found = true;
    }
    if (found) {
        if (HFONT created = CreateFontIndirectW(&metrics.lfMessageFont)) return created;
    }
    return nullptr;
}

// Used wherever a font is handed to a control. font_ itself stays null when the stock font stands
// in, so that the form deletes only a font it created.
HFONT FontOrStock(HFONT font) {
    return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The density of the window's own monitor where the system can tell it, otherwise that of the
// whole screen, and 96 if that query fails too.
int WindowDpi(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow =
        FindSystemFunction<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window)) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// Only the first call registers, with its instance and procedure; later forms share the class and
// are told apart by the pointer WindowProc stores for each window.
void RegisterFormClass(HINSTANCE instance, WNDPROC windowProc) {
    static const bool registered = [instance, windowProc] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
        windowClass.hIconSm = static_cast<HICON>(
            LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                       GetSystemMetrics(SM_CYSMICON), 0));
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        // A system colour brush belongs to the system and is never deleted.
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
}

// The reported length leaves out the terminating null, so the buffer is one longer: "abc" needs 4
// places. The length may also be an overestimate, so the string is cut to what was really copied,
// which is nothing if the call fails.
std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The caller owns the icon in both cases and destroys it. Null means that no picture was found,
// and the folder button then shows text.
HICON FolderIcon() {
    SHSTOCKICONINFO info{};
    info.cbSize = sizeof info;
    using GetStockIconFunction = HRESULT(WINAPI*)(SHSTOCKICONID, UINT, SHSTOCKICONINFO*);
    const auto getStockIcon =
        FindSystemFunction<GetStockIconFunction>(L"shell32.dll", "SHGetStockIconInfo");
    if (getStockIcon && SUCCEEDED(getStockIcon(SIID_FOLDER, SHGSI_ICON | SHGSI_SMALLICON, &info)) &&
        info.hIcon != nullptr) {
        return info.hIcon;
    }
    // Older systems (and Wine) without the stock icon: the shell's own
    // folder picture, resource 4 of shell32.dll.
    if (HMODULE shell = GetModuleHandleW(L"shell32.dll")) {
        return static_cast<HICON>(LoadImageW(shell, MAKEINTRESOURCEW(4), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
    }
    return nullptr;
}

// The system window class and styles that draw one kind of layout control.
struct WindowKind {
    const wchar_t* windowClass = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
};

// Starts from a plain visible child and adds what the kind needs.
WindowKind KindOf(const layout::Control& control) {
    WindowKind kind;
    switch (control.kind) {
        case layout::Kind::Label:
            // Without SS_NOPREFIX an ampersand in a label would vanish and underline the next
            // letter.
            kind.style |= SS_LEFT | SS_NOPREFIX;
            break;
        case layout::Kind::Button:
            kind.windowClass = L"BUTTON";
            kind.style |= BS_PUSHBUTTON;
            break;
        case layout::Kind::CheckBox:
            kind.windowClass = L"BUTTON";
            // The box toggles itself before it sends BN_CLICKED; Command relies on this and reads
            // the new state.
            kind.style |= BS_AUTOCHECKBOX;
            break;
        case layout::Kind::DirectoryEdit:
            kind.windowClass = L"EDIT";
            // ES_AUTOHSCROLL lets a path grow beyond the width of the field; without it typing
            // stops at the right edge.
            kind.style |= ES_LEFT | ES_AUTOHSCROLL;
            kind.exStyle |= WS_EX_CLIENTEDGE;
            break;
        case layout::Kind::MainMenu:
        case layout::Kind::MenuItem:
            break;  // not among the controls
    }
    // A control without a place in the tab order is skipped by the Tab key.
    if (control.tabOrder) kind.style |= WS_TABSTOP;
    return kind;
}

HMENU ChildId(int id) {
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
}

}  // namespace

Win32Form::Win32Form(FormController& controller, HWND owner, std::function<void()> closeRequested)
    : controller_(controller),
      layout_(controller.Layout()),
      closeRequested_(std::move(closeRequested)) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterFormClass(instance, WindowProc);
    // The menu is made first because CreateWindowExW takes it along with the window.
    CreateMenu();

    const DWORD style =
        layout_.fixedBorder ? kFixedStyle : kFixedStyle | WS_THICKFRAME | WS_MAXIMIZEBOX;
    // `this` travels in the creation parameters and is picked up at WM_NCCREATE. The style leaves
    // out WS_VISIBLE, so the window stays hidden until ShowAt while it is being filled.
    window_ = CreateWindowExW(
        WS_EX_CONTROLPARENT, kWindowClass, utf::Utf8ToWide(layout_.caption).c_str(), style,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, menu_, instance, this);
    if (window_ == nullptr) {
        // A menu belongs to its window and is destroyed with it. Here no window took it over, and
        // the destructor does not run after a throw from the constructor.
        if (menu_ != nullptr) DestroyMenu(menu_);
        throw layout::LayoutError("layout \"" + layout_.name + "\": the window was refused");
    }
    // The density depends on the monitor and can be asked only now that the window exists.
    // Everything below uses it, so it comes before the font, the sizes and the controls.
    dpi_ = WindowDpi(window_);
    font_ = GuiFont(dpi_);
    SizeClientArea();
    CreateControls();
    ArrangeTabOrder();
    AddToolTips();
    // Set before Attach, so that changes the controller makes through the view from then on call
    // their handlers.
    built_ = true;
    controller_.Attach(*this);
}

void Win32Form::CreateMenu() {
    if (layout_.menu.empty()) return;
    // Top-level items without sub-menus: a click carries the command out.
    menu_ = ::CreateMenu();
    // The identifier is derived from the index, and Command takes it back apart to find the
    // handler.
    for (std::size_t i = 0; i < layout_.menu.size(); ++i) {
        const layout::MenuItem& item = layout_.menu[i];
        AppendMenuW(menu_, MF_STRING, static_cast<UINT_PTR>(controlid::MenuItem(i)),
                    utf::Utf8ToWide(item.caption).c_str());
        // An item without a handler still gets an empty entry, or all later items would call the
        // wrong handler.
        menuHandlers_.push_back(item.onClick.empty()
                                    ? nullptr
                                    : controller_.HandlerFor(item.name, "OnClick", item.onClick));
    }
}

Win32Form::~Win32Form() {
    // An owned window is destroyed along with its owner and may be gone already; WM_NCDESTROY has
    // then set window_ to null.
    if (IsWindow(window_)) DestroyWindow(window_);
    // The icon and the font come after the window, whose controls use them without owning them.
    if (folderIcon_ != nullptr) DestroyIcon(folderIcon_);
    if (font_ != nullptr) DeleteObject(font_);
}

int Win32Form::Scaled(int value) const {
    return layout::Scale(value, dpi_);
}

// Makes the client area exactly the layout's size at the current density. The position is left
// alone, so ChangeDpi can call this after moving the window.
void Win32Form::SizeClientArea() {
    const LONG style = GetWindowLongW(window_, GWL_STYLE);
    const LONG exStyle = GetWindowLongW(window_, GWL_EXSTYLE);
    RECT frame{0, 0, Scaled(layout_.clientWidth), Scaled(layout_.clientHeight)};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(style), menu_ != nullptr,
                       static_cast<DWORD>(exStyle));
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar may take more or less room than the estimate; correct by
    // what the client area really got.
    RECT client{};
    GetClientRect(window_, &client);
    // AdjustWindowRectEx reckons with a menu bar of one row. If 300 were wanted and a wrapped menu
    // leaves 280, `missing` is 20 and the window grows by that; a negative value shrinks it.
    const int missing = Scaled(layout_.clientHeight) - (client.bottom - client.top);
    if (missing != 0) {
        SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left,
                     frame.bottom - frame.top + missing,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// For a folder field this is the text part only: left 10, width 200 and a button of 20 give 10 to
// 190 before scaling, and the button takes 190 to 210. Left and width are scaled separately and
// then added, and the button's code adds them the same way, so rounding leaves no gap between the
// two.
RECT Win32Form::Box(const layout::Control& control) const {
    RECT box{Scaled(control.left), Scaled(control.top),
             Scaled(control.left) + Scaled(control.width),
             Scaled(control.top) + Scaled(control.height)};
    // The folder button sits inside the field's width, at its right end.
    if (control.kind == layout::Kind::DirectoryEdit) box.right -= Scaled(control.buttonWidth);
    return box;
}

void Win32Form::ChangeDpi(int dpi, const RECT& suggested) {
    // Moved to a screen of another density: the font, every control and the
    // client area follow it, and the frame goes where the system suggests.
    dpi_ = dpi;
    // The old font is still in use by the controls, so it is deleted only after the loop has given
    // each of them the new one.
    HFONT old = font_;
    font_ = GuiFont(dpi_);
    for (const BuiltControl& built : controls_) {
        const RECT box = Box(*built.control);
        SetWindowPos(built.handle, nullptr, box.left, box.top, box.right - box.left,
                     box.bottom - box.top, SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(built.handle, WM_SETFONT, reinterpret_cast<WPARAM>(FontOrStock(font_)), TRUE);
        if (built.folderButton != nullptr) {
            // The right edge of the whole field, from which Box has taken the button's share.
            const int right = Scaled(built.control->left) + Scaled(built.control->width);
            SetWindowPos(built.folderButton, nullptr, box.right, box.top, right - box.right,
                         box.bottom - box.top, SWP_NOZORDER | SWP_NOACTIVATE);
            SendMessageW(built.folderButton, WM_SETFONT,
                         reinterpret_cast<WPARAM>(FontOrStock(font_)), TRUE);
        }
    }
    if (toolTips_ != nullptr) SendMessageW(toolTips_, TTM_SETMAXTIPWIDTH, 0, Scaled(400));
    if (old != nullptr) DeleteObject(old);
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The suggestion keeps the old proportions of frame and client area;
    // the client area is exactly the layout's at the new density.
    SizeClientArea();
}

void Win32Form::CreateControls() {
    controls_.reserve(layout_.controls.size());
    for (std::size_t i = 0; i < layout_.controls.size(); ++i) {
        const layout::Control& control = layout_.controls[i];
        if (control.kind == layout::Kind::MainMenu || control.kind == layout::Kind::MenuItem)
            continue;
        BuiltControl built;
        // Points into layout_.controls, which therefore must not change while the form exists.
        built.control = &control;
        if (!control.onClick.empty()) {
            // Handlers are asked for while the window is built, by the names the layout gives, and
            // not when the click comes.
            built.onClick = controller_.HandlerFor(control.name, "OnClick", control.onClick);
        }
        if (!control.onChange.empty()) {
            built.onChange = controller_.HandlerFor(control.name, "OnChange", control.onChange);
        }
        const WindowKind kind = KindOf(control);
        const RECT box = Box(control);
        // The identifier comes from the index in the layout, while Command uses the same number as
        // an index into controls_. The two must stay in step.
        built.handle = CreateWindowExW(
            kind.exStyle, kind.windowClass, utf::Utf8ToWide(control.caption).c_str(), kind.style,
            box.left, box.top, box.right - box.left, box.bottom - box.top, window_,
            ChildId(controlid::Control(i)), GetModuleHandleW(nullptr), nullptr);
        SendMessageW(built.handle, WM_SETFONT, reinterpret_cast<WPARAM>(FontOrStock(font_)), FALSE);

        if (control.kind == layout::Kind::CheckBox) {
            // The last state known to the form. SetChecked and Command compare against it to tell
            // a real change from a repeated setting.
            built.checked = control.checked;
            SendMessageW(built.handle, BM_SETCHECK, control.checked ? BST_CHECKED : BST_UNCHECKED,
                         0);
        }
        if (control.kind == layout::Kind::DirectoryEdit) AddFolderButton(built, i, box);
        controls_.push_back(std::move(built));
    }
}

void Win32Form::AddFolderButton(BuiltControl& field, std::size_t index, const RECT& fieldBox) {
    const layout::Control& control = *field.control;
    SendMessageW(field.handle, EM_SETLIMITTEXT, 0, 0);  // 0: as long as the system allows
    // One icon, loaded for the first folder field, serves all folder buttons; the destructor frees
    // it.
    if (folderIcon_ == nullptr) folderIcon_ = FolderIcon();
    // The button's text is its name for screen readers; with a picture on it the text is
    // not drawn.
    const std::wstring buttonText =
        folderIcon_ || control.buttonName.empty() ? utf::Utf8ToWide(control.buttonName) : L"...";
    // No WS_TABSTOP: Tab goes from field to field, and FolderFieldProc offers the button's action
    // on the keyboard. The button fills what Box left free at the right end of the field.
    field.folderButton = CreateWindowExW(
        0, L"BUTTON", buttonText.c_str(),
        WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | (folderIcon_ ? BS_ICON : 0), fieldBox.right,
        fieldBox.top, Scaled(control.left) + Scaled(control.width) - fieldBox.right,
        fieldBox.bottom - fieldBox.top, window_, ChildId(controlid::FolderButton(index)),
        GetModuleHandleW(nullptr), nullptr);
    SendMessageW(field.folderButton, WM_SETFONT, reinterpret_cast<WPARAM>(FontOrStock(font_)),
                 FALSE);
    if (folderIcon_ != nullptr) {
        SendMessageW(field.folderButton, BM_SETIMAGE, IMAGE_ICON,
                     reinterpret_cast<LPARAM>(folderIcon_));
    }
    // Lets FolderFieldProc see the field's keys before the edit control does. The form goes along
    // as reference data, and the control's identifier tells the subclass apart when it is removed.
    SetWindowSubclass(field.handle, FolderFieldProc,
                      static_cast<UINT_PTR>(controlid::Control(index)),
                      reinterpret_cast<DWORD_PTR>(this));
}

void Win32Form::ArrangeTabOrder() {
    // The dialog manager moves the focus through the z-order, so the
    // focusable controls are stacked in tab order.
    HWND previous = HWND_TOP;
    // SetWindowPos places a window behind the one named. For the order A, B, C, A goes to the top,
    // B behind A and C behind B.
    for (const layout::Control* control : layout_.TabOrder()) {
        const HWND handle = Control(control->name);
        SetWindowPos(handle, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = handle;
    }
    // Screen readers name a field after the label just before it in the
    // z-order; labels take no focus, so this leaves the Tab order alone.
    for (const BuiltControl& built : controls_) {
        if (built.control->focusControl.empty()) continue;
        const HWND named = Control(built.control->focusControl);
        // Going behind the window just above the field puts the label between the two: X, field
        // becomes X, label, field. With nothing above, the label goes to the top, which is also
        // just before the field.
        const HWND above = GetWindow(named, GW_HWNDPREV);
        SetWindowPos(built.handle, above != nullptr ? above : HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

// The tip window is owned by the form's window and is destroyed with it.
void Win32Form::AddToolTips() {
    toolTips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    // The form works without tips, so a refusal is no error.
    if (toolTips_ == nullptr) return;
    const auto add = [&](HWND control, const std::string& text) {
        if (control == nullptr || text.empty()) return;
        std::wstring wide = utf::Utf8ToWide(text);
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // TTF_IDISHWND says that uId is a window handle; TTF_SUBCLASS lets the tip window watch
        // the mouse over that control itself, so no mouse messages need to be passed on to it.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(control);
        // The tip control copies the text while it handles the message, so the local string need
        // only last until SendMessageW returns.
        tool.lpszText = wide.data();
        SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    };
    // Once a maximum width is set, long tips wrap onto several lines instead of running across the
    // screen.
    SendMessageW(toolTips_, TTM_SETMAXTIPWIDTH, 0, Scaled(400));
    for (const BuiltControl& built : controls_) {
        add(built.handle, built.control->hint);
        add(built.folderButton, built.control->buttonName);
    }
}

// Alt+Down or F4 in a folder field does what its button does, so the
// keyboard reaches the dialog while the button stays out of the Tab order.
LRESULT CALLBACK Win32Form::FolderFieldProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR id, DWORD_PTR form) {
    // A subclass has to be removed before its window is gone, and this is the last message the
    // window gets.
    if (message == WM_NCDESTROY) RemoveWindowSubclass(edit, FolderFieldProc, id);
    const bool altDown = message == WM_SYSKEYDOWN && wParam == VK_DOWN;
    // GetKeyState is negative while a key is held down, so F4 counts only without Alt, Ctrl and
    // Shift. Combinations such as Alt+F4 keep their usual meaning.
    const bool f4 = message == WM_KEYDOWN && wParam == VK_F4 && GetKeyState(VK_MENU) >= 0 &&
                    GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_SHIFT) >= 0;
    if (altDown || f4) {
        auto* self = reinterpret_cast<Win32Form*>(form);
        for (const BuiltControl& built : self->controls_) {
            if (built.handle == edit) self->controller_.ChooseFolder(built.control->name);
        }
        // The key is used up here; the edit control does not see it.
        return 0;
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

// Names must match exactly, including case. An unknown name throws and is never passed over, so
// callers need not check the result.
Win32Form::BuiltControl& Win32Form::Find(std::string_view name) {
    const auto found = std::find_if(controls_.begin(), controls_.end(),
                                    [&](const auto& built) { return built.control->name == name; });
    if (found == controls_.end()) {
        throw layout::LayoutError("layout \"" + layout_.name + "\" has no control " +
                                  std::string(name));
    }
    return *found;
}

const Win32Form::BuiltControl& Win32Form::Find(std::string_view name) const {
    // The other overload only searches and changes nothing, so casting const away does no harm;
    // the result is const again.
    return const_cast<Win32Form*>(this)->Find(name);
}

HWND Win32Form::Control(std::string_view name) const {
    return Find(name).handle;
}

std::string Win32Form::Text(std::string_view name) const {
    return utf::WideToUtf8(WindowText(Control(name)));
}

// The edit control notifies its parent before SetWindowTextW returns, so by way of Command and
// TextChanged the field's onChange has already run when this method comes back, provided the text
// is different.
void Win32Form::SetText(std::string_view name, const std::string& text) {
    // A folder field reports the change itself (EN_CHANGE), once built.
    SetWindowTextW(Control(name), utf::Utf8ToWide(text).c_str());
}

bool Win32Form::Checked(std::string_view name) const {
    return SendMessageW(Control(name), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Form::SetChecked(std::string_view name, bool checked) {
    BuiltControl& built = Find(name);
    // Setting the state sends no notification; the box's click event fires
    // for any change all the same.
    SendMessageW(built.handle, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (built.checked == checked) return;
    // Stored before the handler runs: a handler that sets the same state again then returns at the
    // check above and does not call itself without end.
    built.checked = checked;
    if (built_ && built.onClick) built.onClick();
}

void Win32Form::SetCaption(const std::string& caption) {
    SetWindowTextW(window_, utf::Utf8ToWide(caption).c_str());
}

layout::Rect Win32Form::Frame() const {
    RECT frame{};
    GetWindowRect(window_, &frame);
    // In screen coordinates, with the right and bottom edges turned into width and height.
    return {frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
}

layout::Rect Win32Form::ScreenArea() const {
    // The work area (the screen less the taskbar and docked bars) of the
    // monitor the window is on; an owned window (Options) goes where its
    // owner is, as Windows places a dialog.
    const HWND owner = GetWindow(window_, GW_OWNER);
    const HMONITOR monitor =
        MonitorFromWindow(owner != nullptr ? owner : window_, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) {
        // Without monitor data the whole primary screen has to do.
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    const RECT& work = info.rcWork;
    // On a second monitor to the right of the first, left may be 1920 and not 0, so a position has
    // to be reckoned from left and top. They can also be negative.
    return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

// Only the position is taken from `frame`; the size remains what SizeClientArea made it.
void Win32Form::ShowAt(const layout::Rect& frame) {
    SetWindowPos(window_, nullptr, frame.left, frame.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window_, SW_SHOW);
}

std::optional<std::string> Win32Form::PickFolder(const FolderDialogStart& start) {
    return ChooseFolder(window_, start);
}

void Win32Form::Hide() {
    ShowWindow(window_, SW_HIDE);
}

// Tests the ranges from the highest down, as each is open at its upper end: 3002 is menu item 2,
// 2005 the folder button of control 5, and 1003 control 3 itself.
void Win32Form::Command(int id, int code) {
    if (id >= controlid::kFirstMenuItem) {
        const auto index = static_cast<std::size_t>(id - controlid::kFirstMenuItem);
        // Code 0 marks a choice from the menu; an accelerator key would come with 1.
        if (code == 0 && index < menuHandlers_.size() && menuHandlers_[index]) {
            menuHandlers_[index]();
        }
        return;
    }
    if (id >= controlid::kFirstFolderButton) {
        const auto index = static_cast<std::size_t>(id - controlid::kFirstFolderButton);
        if (code == BN_CLICKED && index < controls_.size()) {
            controller_.ChooseFolder(controls_[index].control->name);
        }
        return;
    }
    if (id < controlid::kFirstControl) return;  // Enter and Escape mean nothing here
    const auto index = static_cast<std::size_t>(id - controlid::kFirstControl);
    // This also passes over a control that notifies during its own creation, before CreateControls
    // has added it to the list.
    if (index >= controls_.size()) return;
    BuiltControl& built = controls_[index];
    switch (built.control->kind) {
        case layout::Kind::Button:
            if (code == BN_CLICKED && built.onClick) built.onClick();
            break;
        case layout::Kind::CheckBox:
            if (code == BN_CLICKED) {
                // The box has already toggled itself.
                const bool checked = SendMessageW(built.handle, BM_GETCHECK, 0, 0) == BST_CHECKED;
                // The same comparison as in SetChecked, so the handler runs once for each change,
                // whether the user or the program made it.
                if (checked != built.checked) {
                    built.checked = checked;
                    if (built.onClick) built.onClick();
                }
            }
            break;
        case layout::Kind::DirectoryEdit:
            if (code == EN_CHANGE) TextChanged(built);
            break;
        default:
            break;
    }
}

void Win32Form::TextChanged(BuiltControl& built) {
    if (!built_) return;  // no events while the window is being built
    std::wstring text = WindowText(built.handle);
    // The edit reports every setting of its text; only a different text is
    // a change.
    if (text == built.shownText) return;
    // Remembered before the handler runs, so a handler that writes the same text back does not set
    // off another round.
    built.shownText = std::move(text);
    if (built.onChange) built.onChange();
}

// A control that has been disabled since cannot take the focus, so the first in tab order gets it.
// Null if the layout has none.
HWND Win32Form::FocusTarget() const {
    if (lastFocus_ != nullptr && IsWindowEnabled(lastFocus_)) return lastFocus_;
    const auto order = layout_.TabOrder();
    return order.empty() ? nullptr : Control(order.front()->name);
}

LRESULT CALLBACK Win32Form::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The first message that carries the creation parameters. window_ is set here because
    // HandleMessage needs it while CreateWindowExW has not yet returned.
    if (message == WM_NCCREATE) {
        form = static_cast<Win32Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    // Some messages arrive even before WM_NCCREATE, when no form is stored yet.
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return form->HandleMessage(message, wParam, lParam);
}

LRESULT Win32Form::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        // Only passes the wish on. DefWindowProcW would destroy the window, so it is not called,
        // and with no callback the window stays open.
        case WM_CLOSE:
            if (closeRequested_) closeRequested_();
            return 0;
        case WM_DPICHANGED:
            // The high word holds the new density, and lParam points to the frame the system
            // suggests for it.
            if (lParam != 0) ChangeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_ACTIVATE:
            // Like a dialog: the control that had the focus gets it back when
            // the window is active again.
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus != nullptr && IsChild(window_, focus)) lastFocus_ = focus;
            }
            // DefWindowProcW still has to see this: on activation it gives the focus to the window
            // itself, which leads to WM_SETFOCUS below.
            break;
        case WM_SETFOCUS:
            // The window itself takes no input: the focus goes on to the
            // control that last had it, or to the first in tab order.
            if (HWND target = FocusTarget()) SetFocus(target);
            return 0;
        case WM_NCDESTROY: {
            // Kept aside because window_ is cleared before the default handling, which still needs
            // the handle. The cleared window_ keeps the destructor from destroying the window
            // again.
            HWND destroyed = window_;
            SetWindowLongPtrW(destroyed, GWLP_USERDATA, 0);
            window_ = nullptr;
            return DefWindowProcW(destroyed, message, wParam, lParam);
        }
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}
