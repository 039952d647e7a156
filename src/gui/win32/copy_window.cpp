/*
 * Shows one copy while it runs and keeps the window up afterwards for reading. The constructors
 * build the window and its controls from a table, then the controller that decides what is shown
 * and, when there is a tool to follow, a watch over its feed. RunUntilEnded pumps messages while a
 * timer gives the watch its turns; button presses and closing travel through WindowProc to the
 * controller, which answers by calling the overrides that draw, ask or act on the tool. The main
 * window is disabled at the start of a run and enabled again by ResultDismissed or the destructor.
 * Win32CopyMonitor holds one window at a time.
 */
#include "gui/win32/copy_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "base/utf.h"
#include "gui/win32/copy_window_ids.h"
#include "state/program_state.h"

namespace {

// SetTimer, KillTimer and the WM_TIMER case must agree on this value.
constexpr UINT_PTR kTurnTimer = 1;
constexpr int kClientWidth = 640;
constexpr int kClientHeight = 470;
constexpr int kCascade = 48;
// The bar counts in thousandths of the whole: Draw multiplies the controller's fraction by this.
constexpr int kBarSteps = 1000;
// The output box keeps the latest of the tool's words; the saved report
// and the log keep all of them.
constexpr int kOutputChars = 256 * 1024;

// One row of the table below: CreateControls makes a child window of it, in row order, which is
// also the Tab order of the rows that have WS_TABSTOP.
struct Place {
    int id;
    const wchar_t* windowClass;
    DWORD style;
    int left, top, width, height;
    const wchar_t* caption;
};

// SS_NOPREFIX shows an ampersand in a file name as it is instead of underlining the next letter,
// and SS_LEFTNOWORDWRAP keeps the text on one line.
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_LEFTNOWORDWRAP;
// LBS_NOINTEGRALHEIGHT keeps the list at exactly the height in the table; a list box otherwise
// shrinks to a whole number of rows.
constexpr DWORD kList =
    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// In pixels at 96 dots an inch, scaled to the screen's density.
const Place kPlaces[] = {
    {copywindowid::kCurrentFile, L"Static", kLabel | SS_PATHELLIPSIS, 12, 12, 616, 20, L""},
    {copywindowid::kCounts, L"Static", kLabel, 12, 36, 616, 20, L""},
    {copywindowid::kBar, PROGRESS_CLASSW, WS_CHILD | WS_VISIBLE, 12, 60, 616, 20, L""},
    {copywindowid::kTimes, L"Static", kLabel, 12, 88, 616, 20, L""},
    {copywindowid::kOutcome, L"Static", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 12, 112, 616, 36, L""},
    {copywindowid::kFailuresTitle, L"Static", kLabel, 12, 152, 616, 18, L""},
    {copywindowid::kFailures, L"ListBox", kList, 12, 172, 616, 84, L"Failed items"},
    {copywindowid::kSummary, L"ListBox", kList, 12, 262, 616, 64, L"Summary"},
    {copywindowid::kOutput, L"Edit",
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY |
         ES_AUTOVSCROLL,
     12, 332, 616, 86, L""},
    {copywindowid::kOpenLog, L"Button", kButton, 12, 430, 100, 28, L"Open &log"},
    {copywindowid::kOpenFolder, L"Button", kButton, 118, 430, 110, 28, L"Open &folder"},
    {copywindowid::kPause, L"Button", kButton, 346, 430, 90, 28, L"&Pause"},
    {copywindowid::kStop, L"Button", kButton, 442, 430, 90, 28, L"&Stop"},
    {copywindowid::kClose, L"Button", kButton, 538, 430, 90, 28, L"Close"},
};

std::wstring Wide(const std::string& text) {
    return utf::Utf8ToWide(text);
}

// Line ends as an edit box wants them.
std::wstring EditText(std::string_view bytes) {
    // Carriage returns are dropped and one is put before each line feed, so both "a\nb" and
    // "a\r\nb" come out as "a\r\nb". This also holds when a pair is split between two calls. A
    // carriage return without a line feed disappears, and the text on both sides of it joins up.
    std::wstring text;
    for (const wchar_t c : utf::Utf8ToWide(bytes)) {
        if (c == L'\r') continue;
        if (c == L'\n') text += L'\r';
        text += c;
    }
    return text;
}

// The density of the whole screen, not of one monitor. The fallback of 96 means scale one to one,
// so a failed query still gives a usable window.
int Dpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// Setting a text repaints the control even when it is the same, which would flicker with repeated
// drawing. The comparison sees at most 1023 characters, so a longer text never counts as unchanged
// and is set on every call.
void SetTextIfChanged(HWND control, const std::wstring& text) {
    wchar_t shown[1024] = {};
    GetWindowTextW(control, shown, static_cast<int>(std::size(shown)));
    if (text != shown) SetWindowTextW(control, text.c_str());
}

// The static local runs the registration on the first call only; a second RegisterClassExW under
// the same name would fail. The class starts with the default procedure, and the constructor puts
// WindowProc into each window once it exists.
void RegisterClassOnce() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // A class brush given as a system colour has to be the colour's index plus one, so that
        // index 0 differs from no brush.
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        windowClass.lpszClassName = kCopyWindowClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
}

}  // namespace

// Goes by the class name alone. If the name cannot be read, the buffer stays empty and the answer
// is no.
bool IsCopyWindow(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return std::wstring_view(name) == kCopyWindowClass;
}

Win32CopyWindow::Win32CopyWindow(RunningTool& tool, HWND over)
    : Win32CopyWindow(&tool, tool.Command(), over) {}

// With no tool there is neither a feed nor a watch, so Turn has nothing to do and Stop, Pause and
// Resume have no effect. The controller exists once the delegated constructor is done, so it can
// be told the reason here.
Win32CopyWindow::Win32CopyWindow(const std::string& reason, HWND over)
    : Win32CopyWindow(nullptr, ToolCommand{}, over) {
    controller_->CouldNotStart(reason, Now());
}

Win32CopyWindow::Win32CopyWindow(RunningTool* tool, const ToolCommand& command, HWND over)
    : tool_(tool), over_(over), feed_(tool != nullptr ? tool->OpenFeed() : nullptr) {
    RegisterClassOnce();
    const int dpi = Dpi();
    // The table measures the client area, so the frame is worked out around it: at 144 dots an
    // inch 640 by 470 becomes 960 by 705, and AdjustWindowRectEx adds borders and caption to that.
    RECT frame{0, 0, MulDiv(kClientWidth, dpi, 96), MulDiv(kClientHeight, dpi, 96)};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    POINT at{CW_USEDEFAULT, CW_USEDEFAULT};
    if (over_ != nullptr) {
        // Cascaded from the main window, as a new console window would be,
        // and wholly on its screen.
        RECT main{};
        GetWindowRect(over_, &main);
        MONITORINFO screen{};
        screen.cbSize = sizeof screen;
        GetMonitorInfoW(MonitorFromWindow(over_, MONITOR_DEFAULTTONEAREST), &screen);
        const RECT& area = screen.rcWork;
        // With a work area from 0 to 1920 and a window 1000 wide, a main window at 100 gives 148,
        // while one at 1500 would give 1548 and is held at 920. The area's left and top edges are
        // applied last, so a window larger than the area still shows its caption and its left
        // side.
        at.x = std::max(area.left, std::min<LONG>(main.left + kCascade, area.right - width));
        at.y = std::max(area.top, std::min<LONG>(main.top + kCascade, area.bottom - height));
    }
    // The window has no owner, so it gets a taskbar button of its own, which Notify flashes. It is
    // created hidden; RunUntilEnded shows it.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kCopyWindowClass, Wide(kProgramCaption).c_str(),
                              style, at.x, at.y, width, height, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    // The object is stored before the procedure is swapped, so WindowProc finds it from its first
    // message on.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
    // The controls come before the controller, which is given this object to draw on: Draw looks
    // each control up by its identifier.
    CreateControls();
    controller_ = std::make_unique<CopyWindowController>(*this, *this, command.folders,
                                                         command.options, Now());
    // The watch refers to the controller and the feed. It is declared after both in the class and
    // so is destroyed before them; keep that order.
    if (feed_) watch_ = std::make_unique<CopyWatch>(*controller_, *feed_);
}

Win32CopyWindow::~Win32CopyWindow() {
    // Enabled before this window goes: Windows hands the activation on when an active window is
    // destroyed and passes over a disabled one, so another program would come to the front.
    if (over_ != nullptr) EnableWindow(over_, TRUE);
    // The controller draws no more once the window is gone.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    // With the pointer cleared above, the messages DestroyWindow sends get default handling and do
    // not reach an object that is being taken apart.
    DestroyWindow(window_);
    // The controls use the font without owning it, so it is deleted only after they are gone.
    if (font_ != nullptr) DeleteObject(font_);
}

void Win32CopyWindow::CreateControls() {
    const int dpi = Dpi();
    const auto scaled = [dpi](int value) { return MulDiv(value, dpi, 96); };
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // If the metrics cannot be read, font_ stays null and the controls keep the font they are
    // created with.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    for (const Place& place : kPlaces) {
        // For a child window the menu parameter carries the identifier, by which Item finds it and
        // WM_COMMAND names it.
        const HWND control =
            CreateWindowExW(0, place.windowClass, place.caption, place.style, scaled(place.left),
                            scaled(place.top), scaled(place.width), scaled(place.height), window_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)),
                            GetModuleHandleW(nullptr), nullptr);
        if (font_ != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
    }
    SendMessageW(Item(copywindowid::kBar), PBM_SETRANGE32, 0, kBarSteps);
    // Zero lifts the edit box's default limit, which is far below kOutputChars and would cut off
    // what AddOutput appends. The bound is kept there instead.
    SendMessageW(Item(copywindowid::kOutput), EM_SETLIMITTEXT, 0, 0);
}

// Seconds since this object was made, on a clock that changes to the system time do not move. The
// controller and the watch get their times from here, so they can be compared with each other.
double Win32CopyWindow::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void Win32CopyWindow::RunUntilEnded() {
    if (watch_) watch_->AwaitFirstWords();
    // The main window keeps painting and takes no input while the copy runs.
    if (over_ != nullptr) EnableWindow(over_, FALSE);
    // A first turn before the window is shown, so that what it draws is already there when the
    // window appears.
    Turn();
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    SetFocus(Item(copywindowid::kStop));
    // After the end Turn does nothing, so running_ would never be cleared and the loop below would
    // not return. The main window stays disabled here, until ResultDismissed.
    if (controller_->Ended()) return;
    SetTimer(window_, kTurnTimer, static_cast<UINT>(CopyWatch::kTurn.count()), nullptr);
    running_ = true;
    MSG message;
    while (running_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            // The program is ending: the loop above ours sees it too.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        // Gives the window the keys of a dialog: Tab, the Alt letters of the buttons, and Escape,
        // which arrives as IDCANCEL. Messages for other windows, such as the main window's
        // painting, go on to be dispatched.
        if (IsDialogMessageW(window_, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    KillTimer(window_, kTurnTimer);
}

// Runs on each timer tick and once before the loop. Clearing running_ ends the loop when the
// message being handled is done.
void Win32CopyWindow::Turn() {
    if (!watch_ || controller_->Ended()) return;
    if (watch_->Turn(Now())) running_ = false;
}

void Win32CopyWindow::ResultDismissed() {
    if (over_ != nullptr) EnableWindow(over_, TRUE);
    controller_->ResultDismissed();
    SetFocus(Item(copywindowid::kClose));
}

void Win32CopyWindow::CloseRequested() {
    // While the tool runs, closing means Stop, and asks as Stop does.
    if (!controller_->CloseRequested(Now())) return;
    // Hidden, not destroyed: the monitor owns this object, and destroying it here would pull it
    // away from under the message being handled.
    ShowWindow(window_, SW_HIDE);
    if (over_ != nullptr) SetForegroundWindow(over_);
}

// Hands a file or folder to the program the system has for it, and tells the user if that fails.
void Win32CopyWindow::Open(const std::string& path) {
    const std::wstring wide = Wide(path);
    wchar_t full[MAX_PATH * 4] = {};
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    // GetFullPathNameW returns 0 on failure and the size it needs when the buffer is too small. In
    // both cases the path is tried as it was given.
    const std::wstring target = length > 0 && length < std::size(full) ? full : wide;
    // ShellExecuteW reports success as a value above 32; the values up to that are error codes.
    if (reinterpret_cast<INT_PTR>(ShellExecuteW(window_, L"open", target.c_str(), nullptr, nullptr,
                                                SW_SHOWNORMAL)) > 32) {
        return;
    }
    MessageBoxW(window_, (Wide(kProgramCaption) + L" could not open " + target).c_str(),
                Wide(kProgramCaption).c_str(), MB_OK | MB_ICONWARNING);
}

void Win32CopyWindow::Command(int id) {
    switch (id) {
        case copywindowid::kPause:
            controller_->PausePressed(Now());
            break;
        case copywindowid::kStop:
            controller_->StopPressed(Now());
            break;
        case copywindowid::kClose:
        case IDCANCEL:  // Escape
            CloseRequested();
            break;
        case copywindowid::kOpenLog:
            Open(controller_->LogFile());
            break;
        case copywindowid::kOpenFolder:
            Open(controller_->Destination());
            break;
        default:
            break;
    }
}

LRESULT CALLBACK Win32CopyWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    auto* self = reinterpret_cast<Win32CopyWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // There is no object once the destructor has cleared the pointer.
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT Win32CopyWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == kTurnTimer) Turn();
            return 0;
        case WM_COMMAND:
            // Other notifications, such as those of the output box when its text changes, are not
            // presses and stop here.
            if (HIWORD(wParam) == BN_CLICKED || LOWORD(wParam) == IDCANCEL) {
                Command(LOWORD(wParam));
            }
            return 0;
        // Does not go to DefWindowProcW, which would destroy the window at once without asking the
        // controller.
        case WM_CLOSE:
            CloseRequested();
            return 0;
        default:
            return DefWindowProcW(window_, message, wParam, lParam);
    }
}

// Brings every control in line with `state`. It may be called at any rate, since unchanged texts
// and an unchanged bar mode are left alone.
void Win32CopyWindow::Draw(const CopyWindowState& state) {
    SetTextIfChanged(window_, Wide(state.title));
    SetTextIfChanged(Item(copywindowid::kCurrentFile), Wide(state.currentFile));
    SetTextIfChanged(Item(copywindowid::kCounts), Wide(state.counts));
    SetTextIfChanged(Item(copywindowid::kTimes), Wide(state.times));
    SetTextIfChanged(Item(copywindowid::kOutcome), Wide(state.outcome));
    SetTextIfChanged(Item(copywindowid::kFailuresTitle), Wide(state.failuresTitle));
    // Numbers only from a tool that tells them; of another, its own words.
    ShowWindow(Item(copywindowid::kCounts), state.channelShown ? SW_SHOWNA : SW_HIDE);
    const HWND bar = Item(copywindowid::kBar);
    // With no fraction the share done is unknown, and the bar runs as a marquee instead of showing
    // a position.
    const bool busy = !state.fraction.has_value();
    // Switched only when the mode changes: doing it on every draw would disturb the animation.
    // PBM_SETMARQUEE works only with the style set, so the style goes first.
    if (busy != marquee_) {
        const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
        SetWindowLongPtrW(bar, GWL_STYLE, busy ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
        SendMessageW(bar, PBM_SETMARQUEE, busy, 30);
        marquee_ = busy;
    }
    if (state.fraction) {
        // A fraction of 0.25 gives position 250; parts of a step are cut off.
        SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(*state.fraction * kBarSteps), 0);
    }
    // The ampersand gives the button its Alt letter. Whatever caption is not exactly "Resume"
    // shows as Pause.
    SetTextIfChanged(Item(copywindowid::kPause),
                     state.pauseCaption == "Resume" ? L"&Resume" : L"&Pause");
    EnableWindow(Item(copywindowid::kPause), state.canPause);
    EnableWindow(Item(copywindowid::kStop), state.canStop);
    EnableWindow(Item(copywindowid::kClose), state.canClose);
    EnableWindow(Item(copywindowid::kOpenLog), !state.logFile.empty());
    EnableWindow(Item(copywindowid::kOpenFolder), !state.destination.empty());
}

// Rows are added at the end and never cleared, as each copy gets a new window. The list box keeps
// its own copy of the string, so the temporary may go after the call.
void Win32CopyWindow::AddFailures(const std::vector<std::string>& rows) {
    const HWND list = Item(copywindowid::kFailures);
    for (const std::string& row : rows) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(row).c_str()));
    }
}

void Win32CopyWindow::AddSummary(const std::vector<std::string>& lines) {
    const HWND list = Item(copywindowid::kSummary);
    for (const std::string& line : lines) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(line).c_str()));
    }
}

// The flag is not used: both kinds of output go into the one box, in the order they come.
void Win32CopyWindow::AddOutput(std::string_view bytes, bool) {
    const HWND box = Item(copywindowid::kOutput);
    const std::wstring text = EditText(bytes);
    int length = GetWindowTextLengthW(box);
    // Half the limit goes at once, so that trimming is rare. With 262000 characters shown and 500
    // to add, 262500 exceeds 262144: the first 131072 are removed, 130928 stay, and the box ends
    // at 131428. The cut may fall in the middle of a line.
    if (length + static_cast<int>(text.size()) > kOutputChars) {
        // The oldest goes first.
        SendMessageW(box, EM_SETSEL, 0, std::min(length, kOutputChars / 2));
        SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
        length = GetWindowTextLengthW(box);
    }
    // An empty selection at the very end makes the replacement an append. FALSE keeps it out of
    // the undo buffer.
    SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(length), length);
    SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

// No is the default button, so a stray Enter does not stop the copy. The message box runs its own
// message loop, in which the timer still fires, so the copy may end while the question is up.
bool Win32CopyWindow::AskStopAnyway(const std::string& question) {
    return MessageBoxW(window_, Wide(question).c_str(), Wide(kProgramCaption).c_str(),
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void Win32CopyWindow::Announce(const std::string&) {
    // Not told on Windows: the times line, which a screen reader reads on
    // demand, carries the time left.
}

void Win32CopyWindow::Notify(const std::string&, const std::string&) {
    // The taskbar button flashes until the user comes back to the window.
    FLASHWINFO flash{sizeof flash, window_, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&flash);
}

// A message box of this window counts as another window, so the answer is no while one is in
// front.
bool Win32CopyWindow::IsActive() const {
    return GetForegroundWindow() == window_;
}

// tool_ is null for a copy that never started, and this and the next two then do nothing.
void Win32CopyWindow::Stop() {
    if (tool_ != nullptr) tool_->Stop();
}

void Win32CopyWindow::Pause(bool countsPauses) {
    if (tool_ != nullptr) tool_->Pause(countsPauses);
}

void Win32CopyWindow::Resume() {
    if (tool_ != nullptr) tool_->Resume();
}

Win32CopyMonitor::~Win32CopyMonitor() = default;

// Blocks until the copy has ended, while the window's own loop keeps messages flowing. The window
// is kept after the return, so its contents can still be read.
WatchedEnd Win32CopyMonitor::Watch(RunningTool& tool) {
    window_.reset();  // the last copy's window goes as the next one opens
    window_ = std::make_unique<Win32CopyWindow>(tool, over_);
    window_->RunUntilEnded();
    return window_->End();
}

void Win32CopyMonitor::CouldNotStart(const std::string& reason) {
    window_.reset();
    window_ = std::make_unique<Win32CopyWindow>(reason, over_);
    window_->RunUntilEnded();
}

// There is no window before the first copy.
void Win32CopyMonitor::ResultDismissed() {
    if (window_) window_->ResultDismissed();
}
