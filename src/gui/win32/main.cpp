// The Windows program: how its two windows are made, and its event loop.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "base/utf.h"
#include "gui/win32/copy_window.h"
#include "gui/win32/form.h"
#include "gui/win32/message_box_win32.h"
#include "state/program_state.h"
#include "state/switches.h"

namespace {

// The arguments after the program's own name, split by the program's rule
// rather than the C runtime's.
std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> all = SplitCommandLine(utf::WideToUtf8(GetCommandLineW()));
    if (!all.empty()) all.erase(all.begin());
    return all;
}

// The Win32 front end: native windows, task dialogs, and the system's own
// event loop.
class Win32FrontEnd : public FrontEnd {
public:
    MessageSink& Messages() override { return messages_; }

    // "Exit" ends the program at once: no further event is handled.
    void EndProgram() override { ExitProcess(0); }

    void MakeWindows(Form1Controller& main, Form2Controller& options) override {
        // Closing the main window ends the event loop; nothing is saved.
        form1_ = std::make_unique<Win32Form>(main, nullptr, [this] {
            DestroyWindow(form1_->Handle());
            PostQuitMessage(0);
        });
        form2_ = std::make_unique<Win32Form>(options, form1_->Handle(),
                                             [&options] { options.CloseRequested(); });
        messages_.SetFallbackOwner(form1_->Handle());
    }

    ToolMonitor* CopyMonitor() override {
        copyMonitor_ = std::make_unique<Win32CopyMonitor>(form1_->Handle());
        return copyMonitor_.get();
    }

    void ShowLayoutError(const std::string& reason) override {
        // A window without its layout cannot be made; say which and stop.
        MessageBoxW(nullptr, utf::Utf8ToWide(reason).c_str(),
                    utf::Utf8ToWide(kProgramCaption).c_str(), MB_OK | MB_ICONERROR);
    }

    void AfterShown(std::function<void()> step) override { step(); }

    int RunEventLoop() override {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            // The dialog manager gives both windows Tab and Space handling.
            HWND root = GetAncestor(message.hwnd, GA_ROOT);
            if ((root == form1_->Handle() || root == form2_->Handle() || IsCopyWindow(root)) &&
                IsDialogMessageW(root, &message)) {
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // The windows go before the controllers they call.
        copyMonitor_.reset();
        form2_.reset();
        form1_.reset();
        return 0;
    }

private:
    TaskDialogSink messages_;
    std::unique_ptr<Win32Form> form1_;
    std::unique_ptr<Win32Form> form2_;
    std::unique_ptr<Win32CopyMonitor> copyMonitor_;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The folder dialog is a COM object and wants a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    Win32FrontEnd frontEnd;
    return RunProgram(frontEnd, CommandLineArguments());
}
