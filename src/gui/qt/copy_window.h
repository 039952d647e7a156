#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "copyjob/copy_progress.h"
#include "copyjob/launcher.h"
#include "copyjob/time_left_announcer.h"
#include "copyjob/tool_reader.h"

class QLabel;
class QListView;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class Announcement;

// The failed items, added a batch at a time: a list of any length costs
// the window no more than the rows it draws.
class FailureList : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void Append(QStringList rows);
    const QStringList& Rows() const { return rows_; }

private:
    QStringList rows_;
};

// The copy tool's own window, as a console window is on Windows: titled with
// the tool's path, it shows the copy as the tool reports it and offers Stop.
// While the tool runs it blocks input to the other windows, which keep
// painting; once the result message has been dismissed it stays, with the
// failed items, the summary and the tool's output, until the user closes it.
class CopyWindow : public QDialog {
public:
    CopyWindow(const RunningTool& tool, QWidget* over);
    ~CopyWindow() override;

    // Runs the event loop until the tool has ended and its last words are in.
    void RunUntilEnded();
    // The result message is gone: the window stays for reading, no longer modal.
    void ResultDismissed();

    // Asks the tool to stop; for a run that deletes, asks the user first.
    void Stop();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildControls();
    // Shown once the tool has introduced itself on the progress channel:
    // the numbers, the bar, the failed items and the summary beside the
    // tool's output.
    void SetChannelShown(bool shown);
    QWidget* BuildButtons();
    void TakeWhatArrived();
    void ShowToolOutput();
    // Where the window opens: cascaded from `over`, inside its screen.
    void PlaceOnScreen(const QWidget* over);
    void CheckEnded();
    void Refresh();
    void ShowEnd();
    void NotifyDesktop();
    double Elapsed() const;
    void CopyFailures();
    void SaveReport();

    RunningTool tool_;
    CopyProgress progress_;
    bool channelShown_ = false;
    std::unique_ptr<ToolReader> reader_;
    QStringDecoder outputDecoder_{QStringDecoder::Utf8};
    std::string toolOutput_;  // kept for the saved report
    bool toolTextStale_ = false;
    QElapsedTimer clock_;
    double endedAfter_ = -1;
    bool resultDismissed_ = false;
    bool frameChecked_ = false;
    std::size_t failuresShown_ = 0;
    std::size_t summaryShown_ = 0;
    TimeLeftAnnouncer announcer_;
    QEventLoop loop_;
    QTimer ticker_;

    QLabel* currentFile_ = nullptr;
    QLabel* counts_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* times_ = nullptr;
    Announcement* timeLeft_ = nullptr;
    QLabel* outcome_ = nullptr;
    QLabel* failuresTitle_ = nullptr;
    FailureList* failureRows_ = nullptr;
    QListView* failures_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QPlainTextEdit* output_ = nullptr;
    QPlainTextEdit* toolText_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* logButton_ = nullptr;
    QPushButton* folderButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
};

// Opens a copy window for each copy the program runs; the window of the
// last copy stays open for reading until the user closes it or starts the
// next copy.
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
