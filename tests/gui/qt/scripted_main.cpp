// The real program with a driver for tests and the start-up benchmark; never
// installed.
//
//   FERRYDOCK_TEST_ACTIONS="CheckBox1,Button2"  once the main window is shown,
//       clicks its named controls or menu commands in order; "close" closes it
//   FERRYDOCK_REPORT_SHOWN=1  when the main window is first on screen, prints
//       the wall-clock time in microseconds and closes it
#include <QAbstractButton>
#include <QAction>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/qt/program.h"

namespace {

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

void RunActions(TForm1& form1, const std::string& actions) {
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

}  // namespace

int main(int argc, char** argv) {
    return RunFerrydock(argc, argv, [](TForm1& form1) {
        if (const char* report = std::getenv("FERRYDOCK_REPORT_SHOWN"); report && *report == '1') {
            form1.windowHandle()->installEventFilter(new ShownReporter(form1));
        }
        if (const char* actions = std::getenv("FERRYDOCK_TEST_ACTIONS")) {
            QTimer::singleShot(0, &form1,
                               [&form1, text = std::string(actions)] { RunActions(form1, text); });
        }
    });
}
