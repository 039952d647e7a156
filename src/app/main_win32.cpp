// The Windows program: the start-up order, the two windows and the event loop.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <memory>

#include "app/startup.h"
#include "state/program_state.h"
#include "state/switches.h"
#include "windows/layout.h"
#include "windows/utf16_win32.h"
#include "windows/win32/form1.h"
#include "windows/win32/form2.h"
#include "windows/win32/message_box_win32.h"

// The program's two windows, alive from start-up to the end.
TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;

namespace {

// The arguments after the program's own name, split by the program's rule
// rather than the C runtime's.
std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> all = SplitCommandLine(WideToUtf8(GetCommandLineW()));
    if (!all.empty()) all.erase(all.begin());
    return all;
}

int RunEventLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // The dialog manager gives both windows Tab and Space handling.
        HWND root = GetAncestor(message.hwnd, GA_ROOT);
        if ((root == Form1->Handle() || root == Form2->Handle()) &&
            IsDialogMessageW(root, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ProgramState& state = AppState();
    StartCore(state, CommandLineArguments());

    // The folder dialog is a COM object and wants a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    TaskDialogSink messages;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    try {
        form1 = std::make_unique<TForm1>(state, messages);
        Form1 = form1.get();
        Form1->SetCaption(kVersionCaption);
        Form1->SetText("DirectoryEdit1", state.Source);
        Form1->SetText("DirectoryEdit2", state.Destination);

        form2 = std::make_unique<TForm2>(state, Form1->Handle());
        Form2 = form2.get();
        Form1->SetOptionsWindow(Form2);
        Form2->ApplyStartupState();
    } catch (const layout::LayoutError& error) {
        // A window without its layout cannot be made; say which and stop.
        MessageBoxW(nullptr, Utf8ToWide(error.what()).c_str(), Utf8ToWide(kProgramCaption).c_str(),
                    MB_OK | MB_ICONERROR);
        return 1;
    }
    messages.SetFallbackOwner(Form1->Handle());

    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    Form1->CentreOn(screen);
    Form1->Show();
    ShowStartupNotice(state, messages);

    const int exitCode = RunEventLoop();
    Form2 = nullptr;
    Form1 = nullptr;
    return exitCode;
}
