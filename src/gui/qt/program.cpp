#include "gui/qt/program.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "gui/qt/copy_window.h"
#include "gui/qt/message_box_qt.h"
#include "gui/qt/window_roles.h"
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

QtApplication::QtApplication(int argc, char** argv)
    // The switches are read from the command line as it was given. Qt sees
    // only the program's name: every other argument is the program's to
    // ignore, Qt's own options ("-platform", "-style", ...) included.
    : arguments_(argv + 1, argv + argc), qtArgv_{argv[0], nullptr} {
    std::optional<WindowSystemCheck> check(std::in_place);
    application_.emplace(qtArgc_, qtArgv_);
    check.reset();
    // Ties the windows to share/applications/ferrydock.desktop and its icon.
    QGuiApplication::setDesktopFileName("ferrydock");
}

QtApplication::~QtApplication() = default;

QtFrontEnd::QtFrontEnd() = default;
QtFrontEnd::~QtFrontEnd() = default;

void QtFrontEnd::EndProgram() {
    std::exit(0);
}

void QtFrontEnd::MakeWindows(Form1Controller& mainController, Form2Controller& optionsController) {
    QApplication::setWindowIcon(ProgramIcon());
    main = std::make_unique<TForm1>(mainController);
    options = new TForm2(optionsController, main.get());
    new EnterPressesFocusedButton(main.get());
    PresentPlainWindowsAsWindows();
    messages_.SetOwner(main.get());
}

ToolMonitor* QtFrontEnd::CopyMonitor() {
    copyMonitor_ = std::make_unique<QtCopyMonitor>(main.get());
    return copyMonitor_.get();
}

void QtFrontEnd::ShowLayoutError(const std::string& reason) {
    main.reset();  // a window half made has nothing to show
    std::fprintf(stderr, "ferrydock: %s\n", reason.c_str());
    QMessageBox::critical(nullptr, kProgramCaption, QString::fromStdString(reason));
}

void QtFrontEnd::AfterShown(std::function<void()> step) {
    QTimer::singleShot(0, main.get(), std::move(step));
}

int QtFrontEnd::RunEventLoop() {
    QApplication::exec();
    // The windows go before the controllers they call.
    copyMonitor_.reset();
    main.reset();
    return 0;
}
