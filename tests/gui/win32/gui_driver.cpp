// Drives the real Ferrydock.exe through the Win32 API, the way a user would:
// it starts the program in a sandbox folder with a prepared settings file,
// finds both windows and their controls by their layout names, presses
// buttons and menu commands, reads and closes the result messages, and looks
// at the settings file and the exit code afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "base/utf.h"
#include "gui/win32/control_ids.h"
#include "gui/win32/copy_window_ids.h"
#include "gui/win32/system_function.h"
#include "helpers/recorded_arguments.h"
#include "layouts/layout.h"
#include "state/program_state.h"

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);

// Polls until `ready` gives a non-null answer or patience runs out.
template <typename Result>
Result WaitFor(const std::function<Result()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        if (Result result = ready()) return result;
        if (std::chrono::steady_clock::now() > deadline) return Result{};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Texts of another process's windows travel through WM_GETTEXT, which the
// system carries across processes.
std::string TextOf(HWND window) {
    wchar_t buffer[4096] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, ARRAYSIZE(buffer), reinterpret_cast<LPARAM>(buffer),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    return utf::WideToUtf8(std::wstring(buffer, copied));
}

std::string ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, ARRAYSIZE(name));
    return utf::WideToUtf8(name);
}

RECT ClientRectOf(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return client;
}

// A child's rectangle in its parent's client coordinates.
RECT PlaceOf(HWND child) {
    RECT place{};
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

RECT ScaledRect(int left, int top, int width, int height, int dpi) {
    using layout::Scale;
    return {Scale(left, dpi), Scale(top, dpi), Scale(left, dpi) + Scale(width, dpi),
            Scale(top, dpi) + Scale(height, dpi)};
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& r) {
    std::ostringstream text;
    text << '(' << r.left << ',' << r.top << ")-(" << r.right << ',' << r.bottom << ')';
    return text.str();
}

POINT CentreOf(const RECT& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

int DpiOf(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    if (const auto getDpi =
            FindSystemFunction<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow")) {
        if (const UINT dpi = getDpi(window)) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// The texts of all windows inside `window`, in z-order, depth first.
Strings ChildTexts(HWND window) {
    Strings texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM found) -> BOOL {
            reinterpret_cast<Strings*>(found)->push_back(TextOf(child));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// Where a control's caption, measured in the control's font, does not fit
// the room the control leaves for text (beside a check box's box, inside a
// button's edges); empty when it fits. A label that wraps loses its words out
// of sight, so every caption has to fit on one line. The program gives its
// controls the system's message font; a font handle belongs to its process,
// so the driver makes the same font from the system's description of it.
std::string CaptionOverflow(HWND control, layout::Kind kind) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        return "the system's message font is unknown";
    }
    const LOGFONTW& description = metrics.lfMessageFont;
    const HFONT measured = CreateFontIndirectW(&description);
    HDC screen = GetDC(nullptr);
    const HGDIOBJ previous = SelectObject(screen, measured);
    const std::wstring text = utf::Utf8ToWide(TextOf(control));
    SIZE needed{};
    GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &needed);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    DeleteObject(measured);

    RECT room = ClientRectOf(control);
    const int edgeX = GetSystemMetrics(SM_CXEDGE);
    const int edgeY = GetSystemMetrics(SM_CYEDGE);
    if (kind == layout::Kind::CheckBox) {
        room.left += GetSystemMetrics(SM_CXMENUCHECK) + edgeX;
    } else if (kind == layout::Kind::Button) {
        InflateRect(&room, -2 * edgeX, -2 * edgeY);
    }
    const SIZE has{room.right - room.left, room.bottom - room.top};
    if (needed.cx <= has.cx && needed.cy <= has.cy) return {};
    std::ostringstream why;
    why << '"' << utf::WideToUtf8(text) << "\" needs " << needed.cx << 'x' << needed.cy
        << " pixels in " << utf::WideToUtf8(description.lfFaceName) << " but has " << has.cx << 'x'
        << has.cy;
    return why.str();
}

// A message shown by the program: a task dialog, or a message box.
struct ShownMessage {
    HWND window = nullptr;
    std::string title;
    Strings texts;  // every text inside it; the content is one of them
    HWND owner = nullptr;
    bool Says(const std::string& text) const {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

// One run of Ferrydock.exe in the sandbox.
class Program {
public:
    Program(const fs::path& folder, const std::wstring& arguments,
            const fs::path& exe = fs::absolute(FERRYDOCK_EXE)) {
        std::wstring line = L"\"" + exe.wstring() + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           folder.wstring().c_str(), &startup, &process)) {
            process_ = process.hProcess;
            CloseHandle(process.hThread);
            id_ = process.dwProcessId;
        }
    }
    ~Program() {
        if (process_ == nullptr) return;
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 10000);
        CloseHandle(process_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return process_ != nullptr; }

    // A visible top-level window of the program of that class and title.
    HWND FindWindowOf(const std::string& windowClass, const std::string& title = {}) const {
        struct Search {
            DWORD id;
            std::string windowClass, title;
            HWND found = nullptr;
        } search{id_, windowClass, title};
        EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(parameter);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner != s.id || !IsWindowVisible(window)) return TRUE;
                if (ClassOf(window) != s.windowClass) return TRUE;
                if (!s.title.empty() && TextOf(window) != s.title) return TRUE;
                s.found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Waits until the program has handled every message posted to it before
    // this call: a marker posted behind them, a new text limit for one of
    // its folder fields, shows when its thread has come that far. The limit
    // is then put back as the program sets it.
    bool HandledSoFar() const {
        const HWND edit = AFolderField();
        if (edit == nullptr) return false;
        static WPARAM marker = 0x7FFF0000;
        const WPARAM limit = ++marker;
        PostMessageW(edit, EM_SETLIMITTEXT, limit, 0);
        const bool reached = WaitFor<bool>([&] {
            DWORD_PTR current = 0;
            return SendMessageTimeoutW(edit, EM_GETLIMITTEXT, 0, 0, SMTO_NORMAL, 5000, &current) !=
                       0 &&
                   current == limit;
        });
        PostMessageW(edit, EM_SETLIMITTEXT, 0, 0);
        return reached;
    }

    HWND WaitForWindow(const std::string& windowClass, const std::string& title = {}) const {
        return WaitFor<HWND>([&] { return FindWindowOf(windowClass, title); });
    }

    // Waits for a message window, reads it and closes it with its OK button.
    ShownMessage ReadAndCloseMessage() const {
        ShownMessage shown;
        shown.window = WaitForWindow("#32770");
        if (shown.window == nullptr) return shown;
        // Its texts are filled in as it is built; wait until they are there.
        WaitFor<bool>([&] { return !TextOf(shown.window).empty(); });
        HandledSoFar();
        shown.title = TextOf(shown.window);
        shown.texts = ChildTexts(shown.window);
        shown.owner = GetWindow(shown.window, GW_OWNER);
        HWND ok = FindWindowExW(shown.window, nullptr, L"Button", nullptr);
        while (ok != nullptr && GetDlgCtrlID(ok) != IDOK) {
            ok = FindWindowExW(shown.window, ok, L"Button", nullptr);
        }
        if (ok != nullptr) {
            PostMessageW(ok, BM_CLICK, 0, 0);
        } else {
            PostMessageW(shown.window, WM_CLOSE, 0, 0);
        }
        const HWND closed = shown.window;
        WaitFor<bool>([&] { return !IsWindow(closed) || !IsWindowVisible(closed); });
        return shown;
    }

    // The exit code once the program has ended, or nothing when it goes on.
    std::optional<DWORD> WaitForExit() const {
        if (WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }

    DWORD Thread(HWND window) const { return GetWindowThreadProcessId(window, nullptr); }

private:
    // An edit field in one of the program's windows.
    HWND AFolderField() const {
        struct Search {
            DWORD id;
            HWND found = nullptr;
        } search{id_};
        EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(parameter);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner != s.id) return TRUE;
                s.found = FindWindowExW(window, nullptr, L"Edit", nullptr);
                return s.found == nullptr;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// One of the program's windows with its layout, to find controls by name.
struct Window {
    HWND handle = nullptr;
    layout::Layout stored;

    HWND Control(const std::string& name) const {
        for (std::size_t i = 0; i < stored.controls.size(); ++i) {
            if (stored.controls[i].name == name) {
                return GetDlgItem(handle, controlid::Control(i));
            }
        }
        ADD_FAILURE() << "no control " << name << " in " << stored.name;
        return nullptr;
    }
    HWND FolderButton(const std::string& name) const {
        for (std::size_t i = 0; i < stored.controls.size(); ++i) {
            if (stored.controls[i].name == name) {
                return GetDlgItem(handle, controlid::FolderButton(i));
            }
        }
        return nullptr;
    }
    void Choose(const std::string& menuItem) const {
        for (std::size_t i = 0; i < stored.menu.size(); ++i) {
            if (stored.menu[i].name == menuItem) {
                PostMessageW(handle, WM_COMMAND, MAKEWPARAM(controlid::MenuItem(i), 0), 0);
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << menuItem;
    }
    void Press(const std::string& name) const { PostMessageW(Control(name), BM_CLICK, 0, 0); }
    bool Checked(const std::string& name) const {
        return SendMessageW(Control(name), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
};

HWND FocusOf(const Program& program, HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(program.Thread(window), &info);
    return info.hwndFocus;
}

// The name of the control that has the focus, by its place in the layout.
std::string FocusedName(const Program& program, const Window& window) {
    const HWND focus = FocusOf(program, window.handle);
    const int id = focus ? GetDlgCtrlID(focus) : 0;
    const auto index = static_cast<std::size_t>(id - controlid::kFirstControl);
    if (id < controlid::kFirstControl || index >= window.stored.controls.size()) return "?";
    return window.stored.controls[index].name;
}

// Presses Tab in the focused control, as the keyboard would deliver it.
std::string TabFrom(const Program& program, const Window& window) {
    const std::string before = FocusedName(program, window);
    const HWND focus = FocusOf(program, window.handle);
    PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0x000F0001);
    PostMessageW(focus, WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001u));
    std::string after;
    WaitFor<bool>([&] {
        after = FocusedName(program, window);
        return after != before;
    });
    return after;
}

void Type(HWND edit, const std::string& text) {
    for (const wchar_t c : utf::Utf8ToWide(text)) PostMessageW(edit, WM_CHAR, c, 1);
}

void SetFieldText(HWND edit, const std::string& text) {
    const std::wstring wide = utf::Utf8ToWide(text);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() /
                  ("ferrydock-gui-" + std::to_string(GetCurrentProcessId()) + "-" + test->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        record_ = folder_ / "arguments";
        tool_ = utf::WideToUtf8(fs::absolute(FAKE_COPYTOOL_PATH).wstring());
        SetEnvironmentVariableW(L"FAKE_COPYTOOL_RECORD", record_.wstring().c_str());
        SetEnvironmentVariableW(L"FAKE_COPYTOOL_EXIT", L"3");
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"FAKE_COPYTOOL_RECORD", nullptr);
        SetEnvironmentVariableW(L"FAKE_COPYTOOL_EXIT", nullptr);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // A settings file in the program's own format, every line ended by CR LF.
    std::string Settings(const std::string& source, const std::string& destination,
                         const std::string& createLogfile) const {
        return "[Robocopy]\r\nExecutable=" + tool_ +
               "\r\nCopyOptions=/E /XD \"Two Words\"\r\nLogOptions=/LOG:robocopy.log /NP\r\n"
               "Source=" +
               source + "\r\nDestination=" + destination + "\r\nCreateLogfile=" + createLogfile +
               "\r\n";
    }
    fs::path SettingsFile() const { return folder_ / kSettingsFileName; }

    Strings Received() const { return ReadRecordedArguments(record_); }

    // Starts the program and waits for its main window.
    Window StartMain(Program& program) {
        EXPECT_TRUE(program.Started()) << "Ferrydock.exe did not start";
        Window main{program.WaitForWindow("FerrydockForm", kVersionCaption),
                    layout::LoadLayout("Form1")};
        EXPECT_NE(main.handle, nullptr) << "no main window within " << kPatience.count() << " s";
        // The focus is set as the window becomes active.
        WaitFor<bool>([&] { return FocusOf(program, main.handle) != nullptr; });
        return main;
    }

    Window OpenOptions(const Program& program, const Window& main) {
        main.Choose("Options");
        Window options{program.WaitForWindow("FerrydockForm", "Options"),
                       layout::LoadLayout("Form2")};
        EXPECT_NE(options.handle, nullptr) << "the Options window did not show";
        return options;
    }

    // Every control of the layout at its scaled place, with its caption.
    static void ExpectBuiltFromLayout(const Window& window) {
        const int dpi = DpiOf(window.handle);
        const RECT client = ClientRectOf(window.handle);
        EXPECT_EQ(client.right, layout::Scale(window.stored.clientWidth, dpi))
            << window.stored.name;
        EXPECT_EQ(client.bottom, layout::Scale(window.stored.clientHeight, dpi))
            << window.stored.name;
        const LONG style = GetWindowLongW(window.handle, GWL_STYLE);
        const LONG wanted = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        EXPECT_EQ(style & wanted, wanted) << window.stored.name;
        EXPECT_EQ(style & WS_MAXIMIZEBOX, 0) << window.stored.name << " has a maximise box";
        EXPECT_EQ(style & WS_THICKFRAME, 0) << window.stored.name << " must not be resizable";

        for (const layout::Control& control : window.stored.controls) {
            const HWND handle = window.Control(control.name);
            ASSERT_NE(handle, nullptr) << control.name;
            RECT expected =
                ScaledRect(control.left, control.top, control.width, control.height, dpi);
            RECT actual = PlaceOf(handle);
            if (control.kind == layout::Kind::DirectoryEdit) {
                // The field and its folder button share the layout's width.
                const HWND button = window.FolderButton(control.name);
                ASSERT_NE(button, nullptr) << control.name;
                const RECT buttonPlace = PlaceOf(button);
                EXPECT_EQ(actual.right, buttonPlace.left) << control.name;
                EXPECT_EQ(buttonPlace.right - buttonPlace.left,
                          layout::Scale(control.buttonWidth, dpi))
                    << control.name;
                actual.right = buttonPlace.right;
                EXPECT_EQ(ClassOf(handle), "Edit") << control.name;
                // Screen readers read the button's text as its name.
                EXPECT_EQ(TextOf(button), control.buttonName) << control.name;
            } else {
                EXPECT_EQ(TextOf(handle), control.caption) << control.name;
                EXPECT_EQ(ClassOf(handle),
                          control.kind == layout::Kind::Label ? "Static" : "Button")
                    << control.name;
                EXPECT_EQ(CaptionOverflow(handle, control.kind), "") << control.name;
            }
            EXPECT_TRUE(SameRect(actual, expected)) << control.name << " at " << Describe(actual)
                                                    << ", expected " << Describe(expected);
            if (control.kind == layout::Kind::CheckBox && window.stored.name == "Form1") {
                EXPECT_EQ(window.Checked(control.name), control.checked) << control.name;
            }
        }
    }

    fs::path folder_, record_;
    std::string tool_;
};

}  // namespace

TEST_F(GuiTest, MainWindowShowsItsLayoutCentredWithTheLoadedFolders) {
    WriteFile(SettingsFile(), Settings("C:\\Quelle \xC3\xBC", R"(D:\Ziel)", "TRUE"));
    Program program(folder_, L"");
    const Window main = StartMain(program);
    ASSERT_NE(main.handle, nullptr);

    ExpectBuiltFromLayout(main);
    EXPECT_EQ(TextOf(main.Control("DirectoryEdit1")), "C:\\Quelle \xC3\xBC");
    EXPECT_EQ(TextOf(main.Control("DirectoryEdit2")), R"(D:\Ziel)");

    // Two direct commands on the menu bar, no sub-menus.
    const HMENU menu = GetMenu(main.handle);
    ASSERT_NE(menu, nullptr);
    // Wine keeps menus inside their process; Windows lets any process read them.
    const int items = GetMenuItemCount(menu);
    if (items == -1) {
        std::cout << "[   NOTE   ] the menu cannot be read from another process here\n";
    }
    for (int i = 0; i < items; ++i) {
        wchar_t caption[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), caption, ARRAYSIZE(caption), MF_BYPOSITION);
        EXPECT_EQ(utf::WideToUtf8(caption), i == 0 ? "Options" : "About");
        EXPECT_EQ(GetSubMenu(menu, i), nullptr);
    }
    if (items != -1) {
        EXPECT_EQ(items, 2);
    }

    RECT frame{};
    GetWindowRect(main.handle, &frame);
    const POINT centre = CentreOf(frame);
    EXPECT_NEAR(centre.x, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR(centre.y, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

    // The focus starts on the copy button; Tab goes round in the layout's order.
    EXPECT_EQ(FocusedName(program, main), "Button1");
    Strings visited;
    for (int i = 0; i < 5; ++i) visited.push_back(TabFrom(program, main));
    EXPECT_EQ(visited,
              (Strings{"Button2", "DirectoryEdit1", "DirectoryEdit2", "CheckBox1", "Button1"}));
}

TEST_F(GuiTest, CopyRunsTheToolWithTheFieldsAsShownAndReportsOnce) {
    WriteFile(SettingsFile(), Settings(R"(C:\Data)", R"(D:\Backup Copy\)", "FALSE"));
    Program program(folder_, L"");
    const Window main = StartMain(program);
    ASSERT_NE(main.handle, nullptr);

    main.Press("Button1");
    ShownMessage shown = program.ReadAndCloseMessage();
    ASSERT_NE(shown.window, nullptr) << "no result message";
    EXPECT_EQ(shown.title, "Ferrydock");
    EXPECT_TRUE(shown.Says("Copied files ok")) << testing::PrintToString(shown.texts);
    // It stands over the copy window, which stays for reading.
    EXPECT_EQ(shown.owner, program.FindWindowOf(utf::WideToUtf8(kCopyWindowClass)));
    // Logging is off in the settings, so only the copy options follow.
    EXPECT_EQ(Received(), (Strings{R"(C:\Data)", R"(D:\Backup Copy\)", "/E", "/XD", "Two Words"}));

    // Typing replaces the source keystroke by keystroke; the copy takes the
    // text as the field shows it.
    const HWND source = main.Control("DirectoryEdit1");
    SetFieldText(source, "");
    Type(source, "E:\\Neu \xC3\xA4");
    ASSERT_TRUE(WaitFor<bool>([&] { return TextOf(source) == "E:\\Neu \xC3\xA4"; }));
    main.Press("Button1");
    shown = program.ReadAndCloseMessage();
    EXPECT_TRUE(shown.Says("Copied files ok"));
    EXPECT_EQ(Received().at(0), "E:\\Neu \xC3\xA4");

    // Equal folder texts are refused without running the tool.
    fs::remove(record_);
    SetFieldText(main.Control("DirectoryEdit2"), "E:\\Neu \xC3\xA4");
    main.Press("Button1");
    shown = program.ReadAndCloseMessage();
    EXPECT_TRUE(shown.Says("Source and destination folders must be different."));
    EXPECT_FALSE(fs::exists(record_));

    // Only one message per press: nothing else is waiting.
    ASSERT_TRUE(program.HandledSoFar());
    EXPECT_EQ(program.FindWindowOf("#32770"), nullptr);
}

TEST_F(GuiTest, TheResultMessageOpensOverItsOwnerAndEscOrTheCloseBoxCloseIt) {
    WriteFile(SettingsFile(), Settings(R"(C:\Data)", R"(D:\Backup)", "FALSE"));
    Program program(folder_, L"");
    const Window main = StartMain(program);
    ASSERT_NE(main.handle, nullptr);
    // Away from the screen's middle, where a message centred on the screen
    // would open.
    SetWindowPos(main.handle, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(program.HandledSoFar());

    const struct {
        const char* way;
        std::function<void(HWND)> close;
    } cases[] = {
        {"Esc",
         [&](HWND message) {
             const HWND focus = FocusOf(program, message);
             const HWND target = focus ? focus : message;
             PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
             PostMessageW(target, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001u));
         }},
        {"the close box", [](HWND message) { PostMessageW(message, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    // The second message shows that later ones are placed too, not just the
    // program's first.
    for (const auto& c : cases) {
        main.Press("Button1");
        const HWND message = program.WaitForWindow("#32770");
        ASSERT_NE(message, nullptr) << "no result message";
        ASSERT_TRUE(WaitFor<bool>([&] { return !TextOf(message).empty(); }));
        // Owned by one of Ferrydock's windows (the copy window, where the copy
        // had one), and centred over it once it has taken its place.
        const HWND owner = GetWindow(message, GW_OWNER);
        wchar_t ownerClass[64] = L"";
        GetClassNameW(owner, ownerClass, 64);
        EXPECT_TRUE(owner == main.handle || std::wstring(ownerClass) == kCopyWindowClass)
            << c.way << ": owned by " << utf::WideToUtf8(ownerClass);
        RECT ownerPlace{}, messagePlace{};
        GetWindowRect(owner, &ownerPlace);
        const POINT over = CentreOf(ownerPlace);
        EXPECT_TRUE(WaitFor<bool>([&] {
            GetWindowRect(message, &messagePlace);
            const POINT at = CentreOf(messagePlace);
            return std::abs(at.x - over.x) <= 2 && std::abs(at.y - over.y) <= 2;
        })) << c.way
            << ": the message at " << Describe(messagePlace) << ", its owner at "
            << Describe(ownerPlace);

        c.close(message);
        EXPECT_TRUE(WaitFor<bool>([&] { return !IsWindow(message) || !IsWindowVisible(message); }))
            << c.way << " did not close the result message";
        if (IsWindow(message) && IsWindowVisible(message)) program.ReadAndCloseMessage();
    }
}

TEST_F(GuiTest, APlantedCopyToolIsNeverRunInTheSystemsPlace) {
    // A ROBOCOPY.EXE beside the program (both downloaded to one folder) or
    // in the folder it is started from: the default copy tool is still the
    // system's, which under Wine is a stub that always ends with 16.
    const fs::path app = folder_ / "app", work = folder_ / "work";
    fs::create_directories(app);
    fs::create_directories(work);
    fs::create_directories(folder_ / "src");
    fs::copy_file(fs::absolute(FERRYDOCK_EXE), app / "Ferrydock.exe");
    for (const fs::path& planted : {app / "ROBOCOPY.EXE", work / "robocopy.exe"}) {
        const std::string where = utf::WideToUtf8(planted.wstring());
        fs::copy_file(fs::absolute(FAKE_COPYTOOL_PATH), planted);
        {
            Program program(work, L"", app / "Ferrydock.exe");
            const Window main = StartMain(program);
            ASSERT_NE(main.handle, nullptr) << where;
            SetFieldText(main.Control("DirectoryEdit1"),
                         utf::WideToUtf8((folder_ / "src").wstring()));
            SetFieldText(main.Control("DirectoryEdit2"),
                         utf::WideToUtf8((folder_ / "dst").wstring()));
            main.Press("Button1");
            const ShownMessage shown = program.ReadAndCloseMessage();
            EXPECT_TRUE(shown.Says("FAILED: NO FILES COPIED!"))
                << where << ": " << testing::PrintToString(shown.texts);
            EXPECT_FALSE(fs::exists(record_)) << "the tool planted at " << where << " ran";
        }
        fs::remove(planted);
        fs::remove(record_);
    }
}

TEST_F(GuiTest, OptionsWindowTakesEffectAtOnceAndOnlyHides) {
    WriteFile(SettingsFile(), Settings(R"(C:\a)", R"(C:\b)", "FALSE"));
    Program program(folder_, L"");
    const Window main = StartMain(program);
    ASSERT_NE(main.handle, nullptr);

    const Window options = OpenOptions(program, main);
    ASSERT_NE(options.handle, nullptr);
    ExpectBuiltFromLayout(options);
    EXPECT_EQ(GetWindow(options.handle, GW_OWNER), main.handle);
    EXPECT_FALSE(options.Checked("CheckBox2")) << "CreateLogfile=FALSE unticks Create logfile?";
    EXPECT_FALSE(options.Checked("CheckBox1"));
    RECT mainFrame{}, optionsFrame{};
    GetWindowRect(main.handle, &mainFrame);
    GetWindowRect(options.handle, &optionsFrame);
    EXPECT_NEAR(CentreOf(optionsFrame).x, CentreOf(mainFrame).x, 1);
    EXPECT_NEAR(CentreOf(optionsFrame).y, CentreOf(mainFrame).y, 1);

    WaitFor<bool>([&] { return FocusOf(program, options.handle) != nullptr; });
    EXPECT_EQ(FocusedName(program, options), "Button1");
    EXPECT_EQ(TabFrom(program, options), "CheckBox2");
    EXPECT_EQ(TabFrom(program, options), "CheckBox1");
    EXPECT_EQ(TabFrom(program, options), "Button1");

    // Both boxes count for the next copy, without "Ok".
    options.Press("CheckBox2");
    options.Press("CheckBox1");
    ASSERT_TRUE(WaitFor<bool>([&] { return options.Checked("CheckBox1"); }));
    main.Press("Button1");
    ShownMessage shown = program.ReadAndCloseMessage();
    EXPECT_TRUE(shown.Says(
        "Copied files ok.\r\nFound extra files in destination\r\nthat are not in source folder."))
        << testing::PrintToString(shown.texts);
    EXPECT_EQ(Received(), (Strings{R"(C:\a)", R"(C:\b)", "/E", "/XD", "Two Words",
                                   "/LOG:robocopy.log", "/NP"}));

    // "Options" while shown neither moves it; "Ok" hides it, and it comes
    // back centred with the boxes as they were left.
    SetWindowPos(options.handle, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    main.Choose("Options");
    ASSERT_TRUE(program.HandledSoFar());
    RECT moved{};
    GetWindowRect(options.handle, &moved);
    EXPECT_EQ(moved.left, 5);
    options.Press("Button1");
    ASSERT_TRUE(WaitFor<bool>([&] { return !IsWindowVisible(options.handle); }));
    main.Choose("Options");
    ASSERT_TRUE(WaitFor<bool>([&] { return IsWindowVisible(options.handle) != FALSE; }));
    GetWindowRect(options.handle, &optionsFrame);
    EXPECT_NEAR(CentreOf(optionsFrame).x, CentreOf(mainFrame).x, 1);
    EXPECT_TRUE(options.Checked("CheckBox1"));
    EXPECT_TRUE(options.Checked("CheckBox2"));
    PostMessageW(options.handle, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor<bool>([&] { return !IsWindowVisible(options.handle); }));
    EXPECT_TRUE(IsWindow(options.handle)) << "closing the Options window only hides it";
}

TEST_F(GuiTest, ExitSavesTheFoldersAsShownAndEndsWithZero) {
    WriteFile(SettingsFile(), Settings(R"(C:\a)", R"(D:\old)", ""));
    Program program(folder_, L"");
    const Window main = StartMain(program);
    ASSERT_NE(main.handle, nullptr);

    SetFieldText(main.Control("DirectoryEdit2"), "D:\\neu \xC3\xBC\\");
    main.Press("Button2");
    EXPECT_EQ(program.WaitForExit(), std::optional<DWORD>(0));
    // CreateLogfile was present and empty: it stays empty.
    EXPECT_EQ(ReadFile(SettingsFile()), Settings(R"(C:\a)", "D:\\neu \xC3\xBC\\", ""));
}

TEST_F(GuiTest, WaysOutThatSaveNothing) {
    const struct {
        const char* name;
        const wchar_t* arguments;
        bool untickRemember;
        bool closeWindow;
    } cases[] = {
        {"Exit with the box unticked", L"", true, false},
        {"closing the main window", L"", false, true},
        {"Exit after -ini", L"-ini", false, false},
    };
    for (const auto& c : cases) {
        const std::string before = Settings(R"(C:\a)", R"(D:\b)", "TRUE");
        WriteFile(SettingsFile(), before);
        Program program(folder_, c.arguments);
        const Window main = StartMain(program);
        ASSERT_NE(main.handle, nullptr) << c.name;
        SetFieldText(main.Control("DirectoryEdit1"), R"(C:\changed)");
        if (c.untickRemember) {
            main.Press("CheckBox1");
            ASSERT_TRUE(WaitFor<bool>([&] { return !main.Checked("CheckBox1"); })) << c.name;
        }
        if (c.closeWindow) {
            PostMessageW(main.handle, WM_CLOSE, 0, 0);
        } else {
            main.Press("Button2");
        }
        EXPECT_EQ(program.WaitForExit(), std::optional<DWORD>(0)) << c.name;
        EXPECT_EQ(ReadFile(SettingsFile()), before) << c.name;
    }
}

TEST_F(GuiTest, DefaultCopyToolAndAbout) {
    // No settings file: the copy tool is the system's ROBOCOPY.EXE. Wine's
    // is a stub that always ends with 16.
    Program program(folder_, L"");
    const Window main = StartMain(program);
    ASSERT_NE(main.handle, nullptr);
    EXPECT_EQ(TextOf(main.Control("DirectoryEdit1")), "");

    main.Choose("About");
    ShownMessage shown = program.ReadAndCloseMessage();
    EXPECT_EQ(shown.title, "Ferrydock");
    const bool versionFirst = std::any_of(shown.texts.begin(), shown.texts.end(), [](auto& t) {
        return t.rfind("Ferrydock v1.10\r\n", 0) == 0;
    });
    EXPECT_TRUE(versionFirst) << testing::PrintToString(shown.texts);

    fs::create_directories(folder_ / "src");
    SetFieldText(main.Control("DirectoryEdit1"), utf::WideToUtf8((folder_ / "src").wstring()));
    SetFieldText(main.Control("DirectoryEdit2"), utf::WideToUtf8((folder_ / "dst").wstring()));
    main.Press("Button1");
    shown = program.ReadAndCloseMessage();
    EXPECT_TRUE(shown.Says("FAILED: NO FILES COPIED!")) << testing::PrintToString(shown.texts);
    EXPECT_FALSE(fs::exists(SettingsFile())) << "nothing is written before Exit";
}

TEST_F(GuiTest, FolderButtonChoosesAFolderOrLeavesTheTextOnCancel) {
    constexpr int kNameBox = 1152;  // the common file dialog's file name box
    const std::string start = utf::WideToUtf8(folder_.wstring());
    const std::string missing = start + "\\not there yet";
    fs::create_directories(folder_ / "pick me");
    WriteFile(SettingsFile(), Settings(start, missing, "TRUE"));
    Program program(folder_, L"");
    const Window main = StartMain(program);
    ASSERT_NE(main.handle, nullptr);

    // A field naming no folder: the dialog shows the text in its name box;
    // cancelling changes nothing.
    PostMessageW(main.FolderButton("DirectoryEdit2"), BM_CLICK, 0, 0);
    HWND dialog = program.WaitForWindow("#32770");
    ASSERT_NE(dialog, nullptr) << "no folder dialog";
    EXPECT_EQ(TextOf(GetDlgItem(dialog, kNameBox)), missing);
    PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor<bool>([&] { return !IsWindow(dialog); }));
    EXPECT_EQ(TextOf(main.Control("DirectoryEdit2")), missing);

    // A field naming a folder: the dialog starts there with an empty name
    // box, and the chosen folder's path replaces the text exactly.
    PostMessageW(main.FolderButton("DirectoryEdit1"), BM_CLICK, 0, 0);
    dialog = program.WaitForWindow("#32770");
    ASSERT_NE(dialog, nullptr) << "no folder dialog";
    EXPECT_EQ(TextOf(GetDlgItem(dialog, kNameBox)), "");
    SetFieldText(GetDlgItem(dialog, kNameBox), "pick me");
    PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    const std::string chosen = utf::WideToUtf8((folder_ / "pick me").wstring());
    EXPECT_TRUE(WaitFor<bool>([&] { return TextOf(main.Control("DirectoryEdit1")) == chosen; }))
        << TextOf(main.Control("DirectoryEdit1"));

    // The choice is the source of the next copy.
    main.Press("Button1");
    program.ReadAndCloseMessage();
    EXPECT_EQ(Received().at(0), chosen);
}

TEST_F(GuiTest, FolderBytesThatAreNotUtf8SurviveStartupAndExit) {
    const std::string source = "C:\\caf\xe9";
    const std::string destination = "D:\\d\xf6st";
    const std::string before = Settings(source, destination, "TRUE");
    WriteFile(SettingsFile(), before);
    Program program(folder_, L"");
    const Window main = StartMain(program);
    ASSERT_NE(main.handle, nullptr);
    EXPECT_EQ(TextOf(main.Control("DirectoryEdit1")), "C:\\caf\xef\xbf\xbd");

    main.Press("Button2");
    ASSERT_EQ(program.WaitForExit(), std::optional<DWORD>(0));
    EXPECT_EQ(ReadFile(SettingsFile()), before);
}

TEST_F(GuiTest, F4InAFieldOpensTheDialogInItsRelativeFolder) {
    constexpr int kNameBox = 1152;  // the common file dialog's file name box
    fs::create_directories(folder_ / "sub" / "inner");
    WriteFile(SettingsFile(), Settings("sub", "elsewhere", "TRUE"));
    Program program(folder_, L"");
    const Window main = StartMain(program);
    ASSERT_NE(main.handle, nullptr);

    const HWND field = main.Control("DirectoryEdit1");
    PostMessageW(field, WM_KEYDOWN, VK_F4, 0x003E0001);
    PostMessageW(field, WM_KEYUP, VK_F4, static_cast<LPARAM>(0xC03E0001u));
    const HWND dialog = program.WaitForWindow("#32770");
    ASSERT_NE(dialog, nullptr) << "F4 opened no folder dialog";
    EXPECT_EQ(TextOf(GetDlgItem(dialog, kNameBox)), "");
    // A name is found in the folder the dialog started in: "sub", taken
    // from the working folder.
    SetFieldText(GetDlgItem(dialog, kNameBox), "inner");
    PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    const std::string inner = utf::WideToUtf8((folder_ / "sub" / "inner").wstring());
    EXPECT_TRUE(WaitFor<bool>([&] { return TextOf(field) == inner; })) << TextOf(field);
}

namespace {

// The copy window over a stand-in for the system's copy tool that prints
// its documented lines. It shows the window, the main window's manners and
// Stop as the program carries them out; not the real tool's own answers.
class CopyWindowTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        tool_ = utf::WideToUtf8(fs::absolute(STANDIN_PATH).wstring());
        source_ = folder_ / "source";
        fs::create_directories(source_);
        for (int i = 0; i < 12; ++i) {
            WriteFile(source_ / ("file" + std::to_string(i) + ".txt"), "contents");
        }
        pids_ = folder_ / "pids";
    }
    void TearDown() override {
        for (const wchar_t* name :
             {L"STANDIN_DELAY_MS", L"STANDIN_REFUSE", L"STANDIN_CHILD_PID_FILE"}) {
            SetEnvironmentVariableW(name, nullptr);
        }
        GuiTest::TearDown();
    }
    // Starts the program, presses Copy and waits for the copy window.
    HWND StartCopy(Program& program, Window& main) {
        WriteFile(SettingsFile(),
                  Settings(utf::WideToUtf8(source_.wstring()),
                           utf::WideToUtf8((folder_ / "destination").wstring()), "FALSE"));
        main = StartMain(program);
        if (main.handle == nullptr) return nullptr;
        main.Press("Button1");
        return program.WaitForWindow(utf::WideToUtf8(kCopyWindowClass));
    }
    static std::string Item(HWND copy, int id) { return TextOf(GetDlgItem(copy, id)); }
    static bool Ended(HWND copy) { return Item(copy, copywindowid::kOutcome) != ""; }
    // How long the window took to answer the system, in milliseconds, or
    // `limit` and more when it did not answer within it.
    static ULONGLONG AnswerTime(HWND window, UINT limit) {
        const ULONGLONG began = GetTickCount64();
        DWORD_PTR ignored = 0;
        if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, limit, &ignored) == 0) {
            return limit + 1ull;
        }
        return GetTickCount64() - began;
    }
    std::vector<DWORD> Pids() const {
        std::ifstream in(pids_);
        std::vector<DWORD> pids;
        for (DWORD pid; in >> pid;) pids.push_back(pid);
        return pids;
    }

    fs::path source_, pids_;
};

}  // namespace

TEST_F(CopyWindowTest, ALongCopyIsWatchedInItsWindowWhileTheMainWindowAnswers) {
    SetEnvironmentVariableW(L"STANDIN_DELAY_MS", L"300");
    Program program(folder_, L"");
    Window main;
    const HWND copy = StartCopy(program, main);
    ASSERT_NE(copy, nullptr) << "no copy window";

    // Every moment of the run: the main window takes no input and answers
    // the system at once. A window that waits on the tool answers no check
    // until the run is over; one that does not may still be answered late
    // now and then on a loaded machine, when its process is not scheduled,
    // so a late answer is counted, and a hang (no answer in a second) fails.
    constexpr UINT kHung = 1000;
    constexpr ULONGLONG kAtOnce = 100;
    int checks = 0;
    int mainAtOnce = 0;
    int copyAtOnce = 0;
    while (checks < 1000) {
        const bool disabled = !IsWindowEnabled(main.handle);
        const ULONGLONG mainTook = AnswerTime(main.handle, kHung);
        const ULONGLONG copyTook = AnswerTime(copy, kHung);
        // Once the run has ended the result message is being made.
        if (Ended(copy)) break;
        EXPECT_TRUE(disabled) << "check " << checks;
        ASSERT_LE(mainTook, kHung) << "the main window did not answer, check " << checks;
        ASSERT_LE(copyTook, kHung) << "the copy window did not answer, check " << checks;
        mainAtOnce += mainTook <= kAtOnce ? 1 : 0;
        copyAtOnce += copyTook <= kAtOnce ? 1 : 0;
        ++checks;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Nine in ten answers within 100 ms, as from a window that is not hung.
    EXPECT_GE(mainAtOnce * 10, checks * 9) << mainAtOnce << " of " << checks;
    EXPECT_GE(copyAtOnce * 10, checks * 9) << copyAtOnce << " of " << checks;
    EXPECT_GT(checks, 10);  // the run was long enough to be watched
    const ShownMessage shown = program.ReadAndCloseMessage();
    ASSERT_NE(shown.window, nullptr) << "no result message";
    // The listing run counted ahead, so the outcome tells what was copied.
    EXPECT_EQ(Item(copy, copywindowid::kOutcome).rfind("The copy has ended: 12 files,", 0), 0u)
        << Item(copy, copywindowid::kOutcome);
    EXPECT_EQ(Item(copy, copywindowid::kCounts).rfind("12 of 12 files,", 0), 0u)
        << Item(copy, copywindowid::kCounts);
    const std::string output = TextOf(GetDlgItem(copy, copywindowid::kOutput));
    EXPECT_NE(output.find("file11.txt"), std::string::npos) << output;
    EXPECT_NE(output.find("Files :"), std::string::npos) << output;
    EXPECT_TRUE(WaitFor<bool>([&] { return IsWindowEnabled(main.handle) != FALSE; }));
    EXPECT_TRUE(WaitFor<bool>(
        [&] { return IsWindowEnabled(GetDlgItem(copy, copywindowid::kClose)) != FALSE; }));
}

TEST_F(CopyWindowTest, StopEndsTheToolAndWhatItStartedWithTheStopMessage) {
    SetEnvironmentVariableW(L"STANDIN_DELAY_MS", L"2000");
    SetEnvironmentVariableW(L"STANDIN_CHILD_PID_FILE", pids_.wstring().c_str());
    Program program(folder_, L"");
    Window main;
    const HWND copy = StartCopy(program, main);
    ASSERT_NE(copy, nullptr) << "no copy window";
    ASSERT_TRUE(WaitFor<bool>([&] { return Pids().size() == 2; }));

    // A run that removes nothing stops without a question.
    PostMessageW(GetDlgItem(copy, copywindowid::kStop), BM_CLICK, 0, 0);
    const ShownMessage shown = program.ReadAndCloseMessage();
    ASSERT_NE(shown.window, nullptr) << "no result message";
    ASSERT_FALSE(shown.texts.empty());
    EXPECT_TRUE(std::any_of(shown.texts.begin(), shown.texts.end(), [](const std::string& text) {
        return text.rfind("The copy was stopped at your request.\r\n", 0) == 0;
    })) << testing::PrintToString(shown.texts);
    EXPECT_EQ(Item(copy, copywindowid::kOutcome).rfind("Stopped at your request: ", 0), 0u)
        << Item(copy, copywindowid::kOutcome);
    for (const DWORD pid : Pids()) {
        const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (process == nullptr) continue;  // gone already
        EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0) << pid;
        CloseHandle(process);
    }
}

TEST_F(CopyWindowTest, ARefusedRunShowsTheToolsErrorLine) {
    SetEnvironmentVariableW(L"STANDIN_REFUSE", L"1");
    Program program(folder_, L"");
    Window main;
    const HWND copy = StartCopy(program, main);
    ASSERT_NE(copy, nullptr) << "no copy window";
    program.ReadAndCloseMessage();
    EXPECT_EQ(
        Item(copy, copywindowid::kOutcome)
            .rfind("The copy tool refused the run (exit code 16): ERROR : Invalid Parameter #3", 0),
        0u)
        << Item(copy, copywindowid::kOutcome);
}
