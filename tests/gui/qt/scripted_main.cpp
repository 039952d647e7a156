// The real program with a driver for tests and the start-up benchmark; never
// installed.
//
//   FERRYDOCK_TEST_ACTIONS="CheckBox1,Button2"  once the main window is shown,
//       carries out these steps in order, each on its own turn of the event
//       loop, so steps after the copy button run while the copy does:
//         <name>      clicks the named control or menu command of any window
//         close       closes the main window
//         close-copy  closes the copy window; Escape presses Escape in it
//         wait:<ms>   lets that much time pass before the next step
//         titled:<text>  waits until the copy window's title holds the text
//                     (at most 20 s)
//         moved       waits until the copy window's bar stands between its
//                     ends (at most 20 s)
//         until:<path>  waits until the file exists (at most 20 s): the
//                     test's sign to go on
//         focus       waits until the main window is active again with a
//                     control focused (at most 5 s), prints that control's name
//         settled     waits until no message is open and the copy window,
//                     if one is shown, can be closed (at most 20 s)
//         done:<n>    waits until the copy window counts n files done (at
//                     most 20 s)
//         report      prints what the copy window shows, one fact a line
//         ok          waits for a message box, reports, prints the box's text
//                     and presses OK
//         answer:Yes  waits for a question, prints its text and presses Yes
//                     (or No)
//         save:<path> presses the copy window's Save button and saves there
//   Whatever the program asks the desktop to open is printed ("opened"),
//   not opened.
//         maximize:<window>  asks the window system to maximise the named
//                     window (Form1, Form2, CopyWindow), as its title bar would
//         size:<window>      prints the named window's size and whether it is
//                     maximised
//         shot:<window>:<path>  saves to <path> (PNG) what the screen shows of
//                     the named window, with the window manager's frame,
//                     or of all the program's windows ("all")
//   FERRYDOCK_REPORT_SHOWN=1  when the main window is first on screen, prints
//       the wall-clock time in microseconds and closes it
//
// Every line printed starts with the milliseconds since the driver started.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "gui/qt/program.h"

namespace {

QElapsedTimer clock_;

void Print(const QString& kind, const QString& text = {}) {
    QString line = text;
    line.replace('\\', "\\\\").replace('\n', "\\n");
    std::printf("%lld\t%s\t%s\n", static_cast<long long>(clock_.elapsed()), qPrintable(kind),
                line.toUtf8().constData());
    std::fflush(stdout);
}

class ShownReporter : public QObject {
public:
    explicit ShownReporter(TForm1& form1) : QObject(&form1), form1_(form1) {}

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

QWidget* CopyWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == "CopyWindow" && window->isVisible()) return window;
    }
    return nullptr;
}

void Report(TForm1& form1) {
    const QRect main = form1.frameGeometry();
    Print("main",
          QString("%1 %2 %3 %4").arg(main.x()).arg(main.y()).arg(main.width()).arg(main.height()));
    QWidget* copy = CopyWindow();
    if (copy == nullptr) {
        Print("no-copy-window");
        return;
    }
    const QRect area = copy->screen()->availableGeometry();
    Print("screen",
          QString("%1 %2 %3 %4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()));
    const QRect frame = copy->frameGeometry();
    Print("copy-geometry", QString("%1 %2 %3 %4")
                               .arg(frame.x())
                               .arg(frame.y())
                               .arg(frame.width())
                               .arg(frame.height()));
    Print("title", copy->windowTitle());
    // Whether the copy holds the main window: it paints but takes no input.
    Print("modal", form1.isEnabled() ? "no" : "yes");
    for (const char* name : {"CurrentFile", "Counts", "Times", "FailuresTitle"}) {
        if (auto* label = copy->findChild<QLabel*>(name); label && label->isVisible()) {
            Print(name, label->toolTip().isEmpty() ? label->text() : label->toolTip());
        }
    }
    if (auto* bar = copy->findChild<QProgressBar*>("Bar")) {
        Print("bar", bar->isVisible() ? QString("%1 %2").arg(bar->value()).arg(bar->maximum())
                                      : QString("hidden"));
    }
    if (auto* outcome = copy->findChild<QLabel*>("Outcome"); outcome && outcome->isVisible()) {
        Print("Outcome", outcome->text());
    }
    if (auto* failures = copy->findChild<QListView*>("Failures"); failures && failures->model()) {
        const QAbstractItemModel* rows = failures->model();
        for (int i = 0; i < rows->rowCount(); ++i) {
            Print("failure", rows->data(rows->index(i, 0)).toString());
        }
        Print("failures-scroll", QString::number(failures->verticalScrollBar()->maximum()));
    }
    if (auto* output = copy->findChild<QPlainTextEdit*>("Output")) {
        Print("output", output->toPlainText());
    }
    if (auto* tool = copy->findChild<QPlainTextEdit*>("ToolOutput");
        tool && copy->findChild<QWidget*>("Details")) {
        Print("tool-output", tool->toPlainText());
    }
    QStringList buttons;
    for (auto* button : copy->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->isEnabled()) buttons << button->objectName();
    }
    Print("buttons", buttons.join(' '));
}

// Waits for a message box without holding up the event loop, then presses
// `answer` in it.
void AnswerThen(TForm1& form1, QMessageBox::StandardButton answer, std::function<void()> next) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->button(answer) == nullptr) {
        QTimer::singleShot(20, &form1, [&form1, answer, next] { AnswerThen(form1, answer, next); });
        return;
    }
    if (answer == QMessageBox::Ok) {
        Print("message-shown");
        Report(form1);  // what stands beside the message
        Print("message", box->text());
        Print("message-parent", box->parentWidget() ? box->parentWidget()->objectName() : "none");
        // Where the window system places it: over its transient parent.
        const QWindow* over =
            box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
        const QWidget* copy = CopyWindow();
        Print("message-over", over == nullptr                                   ? "none"
                              : copy != nullptr && over == copy->windowHandle() ? "CopyWindow"
                              : over == form1.windowHandle()                    ? "Form1"
                                                                                : "another window");
    } else {
        Print("question", box->text());
    }
    next();  // the steps after it wait on this box's own loop
    box->button(answer)->click();
}

// Presses Save in the copy window and, once the file dialog is up, saves
// to `path`.
void SaveTo(const QString& path) {
    QTimer::singleShot(50, [path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            SaveTo(path);
            return;
        }
        // Typed into the name field, as a user would: selectFile() races the
        // dialog's own first selection while it is still reading the folder.
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
            name->setText(path);
        } else {
            dialog->selectFile(path);
        }
        QMetaObject::invokeMethod(dialog, "accept");
    });
    if (QWidget* copy = CopyWindow()) {
        if (auto* save = copy->findChild<QAbstractButton*>("SaveButton")) save->click();
    }
}

// Stands in for the desktop's handler of file addresses.
class OpenedReporter : public QObject {
    Q_OBJECT
public slots:
    void Open(const QUrl& url) { Print("opened", url.toLocalFile()); }
};

QWidget* Window(const QString& name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name) return window;
    }
    return nullptr;
}

// From the screen itself, so the window manager's frame and whatever
// stands over the windows are in the picture, as a user sees them. Taken
// only once every window in it is on screen and drawn: a window is mapped
// and first painted a while after show(), and a picture taken before that
// holds what lay beneath, on a bare Xvfb the black of its empty screen.
void ShotThen(const QString& which, const QString& path, std::function<void()> next,
              int tries = 0) {
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && (which == "all" || window->objectName() == which)) {
            windows << window;
        }
    }
    const bool shown =
        !windows.isEmpty() && std::all_of(windows.begin(), windows.end(), [](QWidget* window) {
            return window != nullptr && window->windowHandle() &&
                   window->windowHandle()->isExposed();
        });
    if (!shown && tries < 250) {
        QTimer::singleShot(20,
                           [which, path, next, tries] { ShotThen(which, path, next, tries + 1); });
        return;
    }
    for (QWidget* window : windows) {
        if (window != nullptr) window->repaint();  // drawn now, not on a later turn
    }
    // The window manager frames and settles a new window in its own time;
    // the frames are measured once it has.
    QTimer::singleShot(300, [windows, path, next] {
        QRect area;
        for (QWidget* window : windows) {
            if (window != nullptr) area |= window->frameGeometry();
        }
        QScreen* screen = QGuiApplication::primaryScreen();
        const QPixmap shot =
            area.isEmpty() || screen == nullptr
                ? QPixmap()
                : screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        Print("shot", !shot.isNull() && shot.save(path, "PNG") ? path : "(not saved) " + path);
        next();
    });
}

void Click(TForm1& form1, const QString& name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        if (auto* button = window->findChild<QAbstractButton*>(name)) {
            button->click();
            return;
        }
    }
    if (auto* command = form1.menuBar()->findChild<QAction*>(name)) {
        command->trigger();
        return;
    }
    std::fprintf(stderr, "ferrydock: no control \"%s\" to click\n", qPrintable(name));
}

template <typename Next>
void WaitForTitleThen(TForm1& form1, const QString& text, int triesLeft, Next next) {
    QWidget* window = CopyWindow();
    if (triesLeft == 0 || (window != nullptr && window->windowTitle().contains(text))) {
        next();
        return;
    }
    QTimer::singleShot(20, &form1, [&form1, text, triesLeft, next] {
        WaitForTitleThen(form1, text, triesLeft - 1, next);
    });
}

// Runs `next` once `ready` holds, or after `triesLeft` looks 20 ms apart.
void WaitForThen(TForm1& form1, int triesLeft, std::function<bool()> ready,
                 std::function<void()> next) {
    if (triesLeft == 0 || ready()) {
        next();
        return;
    }
    QTimer::singleShot(20, &form1, [&form1, triesLeft, ready, next] {
        WaitForThen(form1, triesLeft - 1, ready, next);
    });
}

void RunStep(TForm1& form1, std::shared_ptr<const QStringList> steps, int index) {
    if (index >= steps->size()) return;
    const QString step = steps->at(index);
    const auto next = [&form1, steps, index] { RunStep(form1, steps, index + 1); };
    if (step.startsWith("wait:")) {
        QTimer::singleShot(step.mid(5).toInt(), &form1, next);
        return;
    }
    if (step == "moved" || step.startsWith("until:") || step == "focus" || step == "settled" ||
        step.startsWith("done:")) {
        WaitForThen(
            form1, step == "focus" ? 250 : 1000,
            [&form1, step] {
                if (step.startsWith("until:")) return QFileInfo::exists(step.mid(6));
                // The window is activated before its focus is given back.
                if (step == "focus")
                    return form1.isActiveWindow() && QApplication::focusWidget() != nullptr;
                const QWidget* copy = CopyWindow();
                if (step == "settled") {
                    const auto* close = copy ? copy->findChild<QWidget*>("CloseButton") : nullptr;
                    return QApplication::activeModalWidget() == nullptr &&
                           (copy == nullptr || (close != nullptr && close->isEnabled()));
                }
                if (step.startsWith("done:")) {
                    const auto* counts = copy ? copy->findChild<QLabel*>("Counts") : nullptr;
                    return counts != nullptr &&
                           counts->text().section(' ', 0, 0).toInt() >= step.mid(5).toInt();
                }
                const auto* bar = copy ? copy->findChild<QProgressBar*>("Bar") : nullptr;
                return bar != nullptr && bar->value() > 0 && bar->value() < bar->maximum();
            },
            [&form1, step, next] {
                Print("step", step);
                if (step == "focus") {
                    const QWidget* focus = QApplication::focusWidget();
                    Print("focus", focus ? focus->objectName() : "none");
                }
                next();
            });
        return;
    }
    if (step.startsWith("titled:")) {
        // Until the copy window's title holds the text (at most 20 s): a
        // fixed wait is too short on a loaded machine or a sanitizer build.
        WaitForTitleThen(form1, step.mid(7), 1000, next);
        return;
    }
    if (step == "ok" || step.startsWith("answer:")) {
        const auto answer = step == "ok"           ? QMessageBox::Ok
                            : step == "answer:Yes" ? QMessageBox::Yes
                                                   : QMessageBox::No;
        AnswerThen(form1, answer, [&form1, next] { QTimer::singleShot(0, &form1, next); });
        return;
    }
    if (step.startsWith("shot:")) {
        Print("step", step);
        ShotThen(step.section(':', 1, 1), step.section(':', 2), next);
        return;
    }
    // Queued first: a step that opens a modal loop must not hold up the rest.
    QTimer::singleShot(0, &form1, next);
    Print("step", step);
    if (step == "close") {
        form1.close();
    } else if (step == "report") {
        Report(form1);
    } else if (step.startsWith("save:")) {
        const QString path = step.mid(5);
        // The dialog's own loop runs inside the click.
        QTimer::singleShot(0, &form1, [path] { SaveTo(path); });
    } else if (step.startsWith("maximize:")) {
        if (QWidget* window = Window(step.mid(9)); window && window->windowHandle()) {
            window->windowHandle()->setWindowStates(Qt::WindowMaximized);
        }
    } else if (step.startsWith("size:")) {
        if (QWidget* window = Window(step.mid(5))) {
            Print("size", QString("%1 %2 %3")
                              .arg(window->width())
                              .arg(window->height())
                              .arg(window->isMaximized() ? "maximized" : "normal"));
        }
    } else if (step == "close-copy") {
        if (QWidget* copy = CopyWindow()) copy->close();
    } else if (step == "Escape") {
        if (QWidget* copy = CopyWindow()) {
            // As typed: to the control with the focus, which passes it on.
            QWidget* focus = copy->focusWidget() != nullptr ? copy->focusWidget() : copy;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(focus, &press);
        }
    } else {
        Click(form1, step);
    }
}

// The program's own front end, with the driver started once the main window
// is shown, just before the event loop.
class ScriptedFrontEnd : public QtFrontEnd {
public:
    int RunEventLoop() override {
        StartDriver(*main);
        return QtFrontEnd::RunEventLoop();
    }

private:
    static void StartDriver(TForm1& form1) {
        if (const char* report = std::getenv("FERRYDOCK_REPORT_SHOWN"); report && *report == '1') {
            form1.windowHandle()->installEventFilter(new ShownReporter(form1));
        }
        if (const char* actions = std::getenv("FERRYDOCK_TEST_ACTIONS")) {
            // Qt wants no handler destroyed while it is registered.
            auto* opened = new OpenedReporter;
            opened->setParent(&form1);
            QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                             [] { QDesktopServices::unsetUrlHandler("file"); });
            QDesktopServices::setUrlHandler("file", opened, "Open");
            auto steps = std::make_shared<const QStringList>(
                QString::fromUtf8(actions).split(',', Qt::SkipEmptyParts));
            QTimer::singleShot(0, &form1, [&form1, steps] { RunStep(form1, steps, 0); });
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    clock_.start();
    QtApplication application(argc, argv);
    ScriptedFrontEnd frontEnd;
    return RunProgram(frontEnd, application.Arguments());
}

#include "scripted_main.moc"
