#pragma once

#include <QAbstractListModel>
#include <QStringDecoder>
#include <QStringList>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controllers/copy_window_view.h"
#include "copyjob/launcher.h"
#include "gui/qt/launcher_entry.h"

class QAbstractButton;
class QDialog;
class QLabel;
class QListView;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QWidget;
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

// The copy window's controls, drawn as its controller says, and the
// running tool's controls as the controller asks them. The window that
// holds them forwards the user's doings to the controller.
class CopyWindowWidgets : public CopyWindowView, public CopyToolControl {
public:
    static constexpr int kOutputLines = 5000;

    // Built into `window`; `tool` is none for a tool that never started.
    CopyWindowWidgets(QDialog& window, RunningTool* tool);

    void Draw(const CopyWindowState& state) override;
    void AddFailures(const std::vector<std::string>& rows) override;
    void AddSummary(const std::vector<std::string>& lines) override;
    void AddOutput(std::string_view bytes, bool sideMatter) override;
    bool AskStopAnyway(const std::string& question) override;
    void Announce(const std::string& sentence) override;
    void Notify(const std::string& summary, const std::string& body) override;
    bool IsActive() const override;

    void Stop() override;
    void Pause(bool countsPauses) override;
    void Resume() override;

    // Draws the tool's output, if more has come, from `latest`.
    void ShowToolOutput(const std::function<std::string()>& latest);
    // Puts the failed items on the clipboard: the selected ones, or all.
    void CopyFailures(bool all);

    QAbstractButton* outputSwitch_ = nullptr;  // shows the tool's output
    QPushButton* copyButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* logButton_ = nullptr;
    QPushButton* folderButton_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;

private:
    QWidget* BuildButtons(QDialog* self);

    QDialog& window_;
    RunningTool* tool_;
    CopyPhase drawnPhase_ = CopyPhase::Running;
    bool channelDrawn_ = false;
    QStringDecoder outputDecoder_{QStringDecoder::Utf8};
    bool toolTextStale_ = false;
    LauncherEntry launcherEntry_;

    QLabel* currentFile_ = nullptr;
    QLabel* counts_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* times_ = nullptr;
    Announcement* announcement_ = nullptr;
    QLabel* outcome_ = nullptr;
    QLabel* failuresTitle_ = nullptr;
    FailureList* failureRows_ = nullptr;
    QListView* failures_ = nullptr;
    QPlainTextEdit* output_ = nullptr;
    QPlainTextEdit* toolText_ = nullptr;
    QWidget* switches_ = nullptr;
    QStackedWidget* details_ = nullptr;
};
