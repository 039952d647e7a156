// The Windows program: the start-up order, the two windows and the event loop.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <memory>

#include "app/startup.h"
#include "base/utf.h"
#include "controllers/form1_controller.h"
#include "controllers/form2_controller.h"
#include "gui/win32/form.h"
#include "gui/win32/message_box_win32.h"
#include "settings/settings.h"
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

int RunEventLoop(const Win32Form& form1, const Win32Form& form2) {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // The dialog manager gives both windows Tab and Space handling.
        HWND root = GetAncestor(message.hwnd, GA_ROOT);
        if ((root == form1.Handle() || root == form2.Handle()) &&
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
    SettingsFile settings;
    StartCore(state, settings, CommandLineArguments());

    // The folder dialog is a COM object and wants a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    TaskDialogSink messages;
    // "Exit" ends the program at once: no further event is handled.
    WindowContext context{state, settings, messages, [] { ExitProcess(0); }, {}};
    std::unique_ptr<Form1Controller> controller1;
    std::unique_ptr<Form2Controller> controller2;
    std::unique_ptr<Win32Form> form1;
    std::unique_ptr<Win32Form> form2;
    try {
        controller1 = std::make_unique<Form1Controller>(context);
        controller2 = std::make_unique<Form2Controller>(context);
        // Closing the main window ends the event loop; nothing is saved.
        form1 = std::make_unique<Win32Form>(*controller1, nullptr, [&form1] {
            DestroyWindow(form1->Handle());
            PostQuitMessage(0);
        });
        form2 = std::make_unique<Win32Form>(*controller2, form1->Handle(),
                                            [&controller2] { controller2->CloseRequested(); });
        controller1->SetOptionsWindow(*controller2);
        controller1->Start();
    } catch (const layout::LayoutError& error) {
        // A window without its layout cannot be made; say which and stop.
        MessageBoxW(nullptr, utf::Utf8ToWide(error.what()).c_str(),
                    utf::Utf8ToWide(kProgramCaption).c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
    messages.SetFallbackOwner(form1->Handle());

    controller1->Show();
    ShowStartupNotice(settings, messages);
    return RunEventLoop(*form1, *form2);
}
