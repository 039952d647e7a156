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
//         report      prints what the copy window shows, one fact a line
//         ok          waits for a message box, reports, prints the box's text
//                     and presses OK
//         answer:Yes  waits for a question, prints its text and presses Yes
//                     (or No)
//         maximize:<window>  asks the window system to maximise the named
//                     window (Form1, Form2, CopyWindow), as its title bar would
//         size:<window>      prints the named window's size and whether it is
//                     maximised
//   FERRYDOCK_REPORT_SHOWN=1  when the main window is first on screen, prints
//       the wall-clock time in microseconds and closes it
//
// Every line printed starts with the milliseconds since the driver started.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/qt/program.h"

namespace {

QElapsedTimer clock_;

void Print(const QString& kind, const QString& text = {}) {
    QString line = text;
    line.replace('\n', "\\n");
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
    Print("modal", copy->isModal() ? "yes" : "no");
    for (const char* name : {"CurrentFile", "Counts", "Times", "FailuresTitle"}) {
        if (auto* label = copy->findChild<QLabel*>(name); label && label->isVisible()) {
            Print(name, label->toolTip().isEmpty() ? label->text() : label->toolTip());
        }
    }
    if (auto* bar = copy->findChild<QProgressBar*>("Bar")) {
        Print("bar", bar->isVisible() ? QString("%1 %2").arg(bar->value()).arg(bar->maximum())
                                      : QString("hidden"));
    }
    if (auto* failures = copy->findChild<QListWidget*>("Failures")) {
        for (int i = 0; i < failures->count(); ++i) Print("failure", failures->item(i)->text());
    }
    if (auto* output = copy->findChild<QPlainTextEdit*>("Output")) {
        Print("output", output->toPlainText());
    }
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
        Report(form1);  // what stands beside the message
        Print("message", box->text());
        Print("message-parent", box->parentWidget() ? box->parentWidget()->objectName() : "none");
    } else {
        Print("question", box->text());
    }
    next();  // the steps after it wait on this box's own loop
    box->button(answer)->click();
}

QWidget* Window(const QString& name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name) return window;
    }
    return nullptr;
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

void RunStep(TForm1& form1, std::shared_ptr<const QStringList> steps, int index) {
    if (index >= steps->size()) return;
    const QString step = steps->at(index);
    const auto next = [&form1, steps, index] { RunStep(form1, steps, index + 1); };
    if (step.startsWith("wait:")) {
        QTimer::singleShot(step.mid(5).toInt(), &form1, next);
        return;
    }
    if (step == "ok" || step.startsWith("answer:")) {
        const auto answer = step == "ok"           ? QMessageBox::Ok
                            : step == "answer:Yes" ? QMessageBox::Yes
                                                   : QMessageBox::No;
        AnswerThen(form1, answer, [&form1, next] { QTimer::singleShot(0, &form1, next); });
        return;
    }
    // Queued first: a step that opens a modal loop must not hold up the rest.
    QTimer::singleShot(0, &form1, next);
    Print("step", step);
    if (step == "close") {
        form1.close();
    } else if (step == "report") {
        Report(form1);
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

}  // namespace

int main(int argc, char** argv) {
    clock_.start();
    return RunFerrydock(argc, argv, [](TForm1& form1) {
        if (const char* report = std::getenv("FERRYDOCK_REPORT_SHOWN"); report && *report == '1') {
            form1.windowHandle()->installEventFilter(new ShownReporter(form1));
        }
        if (const char* actions = std::getenv("FERRYDOCK_TEST_ACTIONS")) {
            auto steps = std::make_shared<const QStringList>(
                QString::fromUtf8(actions).split(',', Qt::SkipEmptyParts));
            QTimer::singleShot(0, &form1, [&form1, steps] { RunStep(form1, steps, 0); });
        }
    });
}
