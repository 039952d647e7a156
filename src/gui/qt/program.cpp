#include "gui/qt/program.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "gui/qt/copy_window.h"
#include "gui/qt/message_box_qt.h"
#include "state/program_state.h"

QtWindows::QtWindows(WindowContext& context)
    : form1(context),
      form2(context),
      main(std::make_unique<TForm1>(form1)),
      options(new TForm2(form2, main.get())) {
    form1.SetOptionsWindow(form2);
    form1.Start();
}

int RunFerrydock(int argc, char** argv, const std::function<void(TForm1&)>& whenShown) {
    // QApplication takes its own options out of argv; the switches are read
    // from the command line as it was given.
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    // The platform and the application object.
    QApplication application(argc, argv);
    // Ties the windows to share/applications/ferrydock.desktop and its icon.
    QGuiApplication::setDesktopFileName("ferrydock");

    // The three options, the command-line switches and the settings.
    ProgramState& state = AppState();
    StartCore(state, arguments);

    // The main window, then the Options window.
    QtMessageSink messages;
    WindowContext context{state, messages, [] { std::exit(0); }, {}};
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
    QTimer::singleShot(0, windows->main.get(), [&] { ShowStartupNotice(state, messages); });
    if (whenShown) whenShown(*windows->main);

    // "Exit" never comes back here: it ends the program itself.
    application.exec();
    return 0;
}
