#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "controllers/copy_watch.h"
#include "controllers/copy_window_controller.h"
#include "copyjob/launcher.h"
#include "copyjob/tool_monitor.h"
#include "gui/qt/copy_window_widgets.h"

// The copy tool's own window, as a console window is on Windows: it shows
// the copy as its controller tells it and forwards Stop, Pause and closing.
// While the tool runs the main window keeps painting and takes no input;
// once the result message has been dismissed the window stays, with the
// failed items, the summary and the tool's output, until the user closes it.
class CopyWindow : public QDialog {
public:
    CopyWindow(RunningTool& tool, QWidget* over);
    // For a tool that never started: the window tells why.
    CopyWindow(const std::string& reason, QWidget* over);
    ~CopyWindow() override;

    // Runs the event loop until the tool has ended and its last words are in.
    void RunUntilEnded();
    // The result message is gone: the window stays for reading.
    void ResultDismissed();
    WatchedEnd End() const { return controller_->End(); }

    // The copy window whose result message is due or shown, if any: the
    // message's owner.
    static QWidget* AwaitingResult();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    CopyWindow(RunningTool* tool, const ToolCommand& command, QWidget* over);
    void ConnectButtons();
    void Tick();
    void ShowToolOutput();
    void Open(const QString& path, const QString& what);
    // Where the window opens: cascaded from `over`, inside its screen.
    void PlaceOnScreen(const QWidget* over);
    double Now() const;
    void SaveReport();
    // The size the user left the window at, for the next copy window.
    void RememberSize();
    static bool UsesSettingsFile();

    QPointer<QWidget> over_;
    // The control of the main window the user left for the copy: disabling
    // the main window takes its focus away, so it is given back.
    QPointer<QWidget> overFocus_;
    std::unique_ptr<ToolFeed> feed_;
    QElapsedTimer clock_;
    CopyWindowWidgets widgets_;
    std::unique_ptr<CopyWindowController> controller_;
    std::unique_ptr<CopyWatch> watch_;
    bool frameChecked_ = false;
    bool sizeRemembered_ = false;
    QEventLoop loop_;
    QTimer ticker_;
};

// Opens a copy window for each copy the program runs; the window of the
// last copy stays open for reading until the user closes it or starts the
// next copy.
class QtCopyMonitor : public ToolMonitor {
public:
    // `over`: the window the copy window opens above.
    explicit QtCopyMonitor(QWidget* over) : over_(over) {}
    ~QtCopyMonitor() override;

    WatchedEnd Watch(RunningTool& tool) override;
    void CouldNotStart(const std::string& reason) override;
    void ResultDismissed() override;

private:
    QPointer<QWidget> over_;
    std::unique_ptr<CopyWindow> window_;
};
