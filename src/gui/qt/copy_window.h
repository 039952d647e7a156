#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "copyjob/copy_progress.h"
#include "copyjob/launcher.h"
#include "copyjob/progress_channel.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSocketNotifier;

// The copy tool's own window, as a console window is on Windows: titled with
// the tool's path, it shows the copy as the tool reports it and offers Stop.
// It blocks input to the other windows, which keep painting.
class CopyWindow : public QWidget {
public:
    CopyWindow(const RunningTool& tool, QWidget* over);
    ~CopyWindow() override;

    // Runs the event loop until the tool has ended and its last words are in.
    void RunUntilEnded();

    // Asks the tool to stop; for a run that deletes, asks the user first.
    void Stop();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    // Where the window opens: cascaded from `over`, inside its screen.
    void PlaceOnScreen(const QWidget* over);
    void ReadProgress();
    void ReadOutput();
    void CheckEnded();
    void Refresh();

    RunningTool tool_;
    bool hasChannel_;
    bool runDeletes_;
    CopyProgress progress_;
    ProgressParser parser_;
    QStringDecoder outputDecoder_{QStringDecoder::Utf8};
    QElapsedTimer clock_;
    double endedAfter_ = -1;
    bool stopAsked_ = false;
    std::size_t failuresShown_ = 0;
    std::size_t summaryShown_ = 0;
    QEventLoop loop_;
    QTimer ticker_;
    QSocketNotifier* progressNotifier_ = nullptr;
    QSocketNotifier* outputNotifier_ = nullptr;

    QLabel* currentFile_ = nullptr;
    QLabel* counts_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* times_ = nullptr;
    QLabel* failuresTitle_ = nullptr;
    QListWidget* failures_ = nullptr;
    QPlainTextEdit* output_ = nullptr;
    QPushButton* stopButton_ = nullptr;
};

// Opens a copy window for each copy the program runs and closes it once the
// result message has been dismissed.
class QtCopyMonitor : public ToolMonitor {
public:
    // `over`: the window the copy window opens above.
    explicit QtCopyMonitor(QWidget* over) : over_(over) {}
    ~QtCopyMonitor() override;

    void Watch(const RunningTool& tool) override;
    void ResultDismissed() override;

private:
    QPointer<QWidget> over_;
    std::unique_ptr<CopyWindow> window_;
};
