// Ferrydock with the Qt front end: the start-up steps in their order, the
// event loop, and the two ways out, both with exit code 0.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "state/program_state.h"
#include "windows/layout.h"
#include "windows/qt/message_box_qt.h"
#include "windows/qt/start_windows.h"

namespace {

// FERRYDOCK_REPORT_SHOWN=1: when the main window is first on screen, print
// the wall-clock time in microseconds and close it, so bench/startup_bench.sh
// can time start-up from outside.
class ShownReporter : public QObject {
public:
    explicit ShownReporter(TForm1& form1) : form1_(form1) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !reported_ &&
            static_cast<QWindow*>(watched)->isExposed()) {
            reported_ = true;
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("shown-at-us %lld\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
            std::fflush(stdout);
            QTimer::singleShot(0, &form1_, [this] { form1_.close(); });
        }
        return false;
    }

private:
    TForm1& form1_;
    bool reported_ = false;
};

// FERRYDOCK_TEST_ACTIONS="CheckBox1,Button2": once the main window is shown,
// clicks the main window's named controls or menu commands in order; "close" closes it. Lets
// tests drive both ways out of the real program and check its exit code.
void RunTestActions(TForm1& form1, const std::string& actions) {
    std::size_t start = 0;
    while (start <= actions.size()) {
        const std::size_t comma = std::min(actions.find(',', start), actions.size());
        const QString name = QString::fromStdString(actions.substr(start, comma - start));
        start = comma + 1;
        if (name == "close") {
            form1.close();
        } else if (auto* button = form1.centralWidget()->findChild<QAbstractButton*>(name)) {
            button->click();
        } else if (auto* command = form1.menuBar()->findChild<QAction*>(name)) {
            command->trigger();
        } else {
            std::fprintf(stderr, "ferrydock: no control \"%s\" to click\n", qPrintable(name));
        }
    }
}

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

int main(int argc, char** argv) {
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
    StartCore(state, arguments);

    // The main window, then the Options window.
    QtMessageSink messages;
    FormContext context{state, messages, [] { std::exit(0); }, {}};
    std::unique_ptr<TForm1> form1;
    try {
        form1 = StartWindows(context);
    } catch (const layout::LayoutError& error) {
        // A build without its layouts is broken; say so where it is seen.
        std::fprintf(stderr, "ferrydock: %s\n", error.what());
        QMessageBox::critical(nullptr, kProgramCaption, QString::fromUtf8(error.what()));
        return 1;
    }
    messages.SetOwner(form1.get());

    ShowMainWindow(*form1);
    // Told only once the main window is up, so nothing waits before it.
    QTimer::singleShot(0, form1.get(), [&] { ShowStartupNotice(state, messages); });

    ShownReporter reporter(*form1);
    if (const char* report = std::getenv("FERRYDOCK_REPORT_SHOWN"); report && *report == '1') {
        form1->windowHandle()->installEventFilter(&reporter);
    }
    if (const char* actions = std::getenv("FERRYDOCK_TEST_ACTIONS")) {
        QTimer::singleShot(0, form1.get(),
                           [&form1, text = std::string(actions)] { RunTestActions(*form1, text); });
    }

    // "Exit" never comes back here: it ends the program itself.
    application.exec();
    return 0;
}
