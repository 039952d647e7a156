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

#include "controllers/copy_window_controller.h"
#include "copyjob/launcher.h"
#include "copyjob/tool_monitor.h"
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

// The copy tool's own window, as a console window is on Windows: it shows
// the copy as its controller tells it and forwards Stop, Pause and closing.
// While the tool runs the main window keeps painting and takes no input;
// once the result message has been dismissed the window stays, with the
// failed items, the summary and the tool's output, until the user closes it.
class CopyWindow : public QDialog, public CopyWindowView {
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

    // CopyWindowView
    void Draw(const CopyWindowState& state) override;
    void AddFailures(const std::vector<std::string>& rows) override;
    void AddSummary(const std::vector<std::string>& lines) override;
    void AddOutput(std::string_view bytes) override;
    bool AskStopAnyway(const std::string& question) override;
    void Announce(const std::string& sentence) override;
    void Notify(const std::string& summary, const std::string& body) override;
    bool IsActive() const override { return isActiveWindow(); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // Relays the controller's requests to the running tool.
    class ToolControl : public CopyToolControl {
    public:
        explicit ToolControl(RunningTool* tool) : tool_(tool) {}
        void Stop() override {
            if (tool_ != nullptr) tool_->Stop();
        }
        void Pause() override {
            if (tool_ != nullptr) tool_->Pause();
        }
        void Resume() override {
            if (tool_ != nullptr) tool_->Resume();
        }

    private:
        RunningTool* tool_;
    };

    CopyWindow(RunningTool* tool, const ToolCommand& command, QWidget* over);
    void BuildControls();
    QWidget* BuildButtons();
    void Tick();
    void TakeWhatArrived();
    void ShowToolOutput();
    void Open(const QString& path, const QString& what);
    // Where the window opens: cascaded from `over`, inside its screen.
    void PlaceOnScreen(const QWidget* over);
    double Now() const;
    void CopyFailures();
    void SaveReport();

    RunningTool* tool_;
    ToolControl control_;
    QPointer<QWidget> over_;
    std::unique_ptr<ToolReader> reader_;
    QElapsedTimer clock_;
    std::unique_ptr<CopyWindowController> controller_;
    CopyPhase drawnPhase_ = CopyPhase::Running;
    bool channelDrawn_ = false;
    QStringDecoder outputDecoder_{QStringDecoder::Utf8};
    bool toolTextStale_ = false;
    bool frameChecked_ = false;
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
    QPushButton* pauseButton_ = nullptr;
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

    WatchedEnd Watch(RunningTool& tool) override;
    void CouldNotStart(const std::string& reason) override;
    void ResultDismissed() override;

private:
    QPointer<QWidget> over_;
    std::unique_ptr<CopyWindow> window_;
};
