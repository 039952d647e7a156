#include "gui/qt/program.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "gui/qt/copy_window.h"
#include "gui/qt/message_box_qt.h"
#include "gui/qt/window_roles.h"
#include "settings/settings.h"
#include "state/program_state.h"

namespace {

// While the application object connects to the window system, Qt's own
// complaints are held back: when no window system can be used, Qt ends the
// process with a message meant for packagers. The user is told plainly
// instead, and the program ends with exit code 1.
class WindowSystemCheck {
public:
    WindowSystemCheck() { previous_ = qInstallMessageHandler(&WindowSystemCheck::Handle); }
    ~WindowSystemCheck() { qInstallMessageHandler(previous_); }
    WindowSystemCheck(const WindowSystemCheck&) = delete;
    WindowSystemCheck& operator=(const WindowSystemCheck&) = delete;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtFatalMsg) {
            if (QByteArray(context.category ? context.category : "").startsWith("qt.qpa")) {
                if (text.contains("could not connect to display")) noDisplay_ = true;
                return;
            }
            if (previous_ != nullptr) {
                previous_(type, context, text);
            } else {
                std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
            }
            return;
        }
        const bool noDisplaySet = qEnvironmentVariableIsEmpty("DISPLAY") &&
                                  qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                                  qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
        if (noDisplay_ || noDisplaySet) {
            std::fputs(
                "ferrydock: no display found; Ferrydock needs a graphical desktop "
                "(DISPLAY or WAYLAND_DISPLAY).\n",
                stderr);
        } else {
            const QByteArray plugin = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                                          ? QByteArray("the default one")
                                          : "\"" + qgetenv("QT_QPA_PLATFORM") + "\"";
            std::fprintf(stderr,
                         "ferrydock: the window system cannot be used: Qt's platform plugin "
                         "(%s) could not be loaded.\n",
                         plugin.constData());
        }
        std::fflush(stderr);
        std::_Exit(1);
    }

    static inline QtMessageHandler previous_ = nullptr;
    static inline bool noDisplay_ = false;
};

}  // namespace

namespace {

// Every window and message of the program carries its icon.
QIcon ProgramIcon() {
    QIcon icon;
    for (const char* size : {"16", "48", "256"}) {
        icon.addFile(QString(":/icons/ferrydock-%1.png").arg(size));
    }
    return icon;
}

}  // namespace

QtWindows::QtWindows(WindowContext& context) : form1(context), form2(context) {
    QApplication::setWindowIcon(ProgramIcon());
    main = std::make_unique<TForm1>(form1);
    options = new TForm2(form2, main.get());
    new EnterPressesFocusedButton(main.get());
    PresentPlainWindowsAsWindows();
    form1.SetOptionsWindow(form2);
    form1.Start();
}

int RunFerrydock(int argc, char** argv, const std::function<void(TForm1&)>& whenShown) {
    // The switches are read from the command line as it was given. Qt sees
    // only the program's name: every other argument is the program's to
    // ignore, Qt's own options ("-platform", "-style", ...) included.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};

    // The platform and the application object.
    std::optional<WindowSystemCheck> check(std::in_place);
    QApplication application(qtArgc, qtArgv);
    check.reset();
    // Ties the windows to share/applications/ferrydock.desktop and its icon.
    QGuiApplication::setDesktopFileName("ferrydock");

    // The three options, the command-line switches and the settings.
    ProgramState& state = AppState();
    SettingsFile settings;
    StartCore(state, settings, arguments);

    // The main window, then the Options window.
    QtMessageSink messages;
    WindowContext context{state, settings, messages, [] { std::exit(0); }, {}};
    std::unique_ptr<QtWindows> windows;
    try {
        windows = std::make_unique<QtWindows>(context);
    } catch (const layout::LayoutError& error) {
        // A build without its layouts is broken; say so where it is seen.
        std::fprintf(stderr, "ferrydock: %s\n", error.what());
        QMessageBox::critical(nullptr, kProgramCaption, QString::fromUtf8(error.what()));
        return 1;
    }
    messages.SetOwner(windows->main.get());
    QtCopyMonitor copyMonitor(windows->main.get());
    context.copyMonitor = &copyMonitor;

    windows->form1.Show();
    // Told only once the main window is up, so nothing waits before it.
    QTimer::singleShot(0, windows->main.get(), [&] { ShowStartupNotice(settings, messages); });
    if (whenShown) whenShown(*windows->main);

    // "Exit" never comes back here: it ends the program itself.
    application.exec();
    return 0;
}
