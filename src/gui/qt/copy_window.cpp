#include "gui/qt/copy_window.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>

#include "gui/qt/window_roles.h"
#include "gui/qt/window_view_qt.h"
#include "layouts/layout.h"

namespace {

constexpr int kBarSteps = 1000;
// How long a window manager takes to frame a new window, at most, as a rule.
constexpr int kFrameSettleMilliseconds = 250;
constexpr int kTickMilliseconds = 100;
constexpr int kCascade = 48;
// Another tool may write without end; the window keeps its latest lines,
// and the saved report the latest megabytes.
constexpr int kOutputLines = 5000;
constexpr std::size_t kKeptOutputBytes = 16u << 20;

QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

int FailureList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FailureList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
        return rows_[index.row()];
    }
    return {};
}

void FailureList::Append(QStringList rows) {
    if (rows.isEmpty()) return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.append(std::move(rows));
    endInsertRows();
}

CopyWindow::CopyWindow(const RunningTool& tool, QWidget* over)
    : QDialog(nullptr, Qt::Window),
      tool_(tool),
      reader_(std::make_unique<ToolReader>(tool.progressFd, tool.outputFd)) {
    clock_.start();
    setObjectName("CopyWindow");
    setWindowTitle(Text(tool_.program));
    // Read aloud as what it is, not as a bare path.
    setAccessibleName("Ferrydock copy window");
    setAccessibleDescription("The copy tool " + Text(tool_.program) + " at work");
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setSizeGripEnabled(true);
    BuildControls();
    resize(640, 460);
    PlaceOnScreen(over);

    ticker_.setInterval(kTickMilliseconds);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        CheckEnded();
        Refresh();
    });
}

CopyWindow::~CopyWindow() = default;

void CopyWindow::PlaceOnScreen(const QWidget* over) {
    // Cascaded, as a new console window would be: the main window's caption
    // stays in sight; and wholly on the main window's screen.
    const QScreen* shownOn = over != nullptr ? over->screen() : screen();
    const QRect area = shownOn != nullptr ? shownOn->availableGeometry() : QRect();
    const QRect main = over != nullptr ? over->frameGeometry() : area;
    // Placed by its outer frame, the window manager's title bar included: a
    // window not yet shown has no frame of its own, and the main window's is
    // the one it will get.
    const QMargins frame = over != nullptr ? FrameMargins(*over) : QMargins();
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const layout::Rect placed = layout::PlaceWindow(
        over != nullptr ? layout::Position::MainFormCascade : layout::Position::ScreenCenter,
        {0, 0, width() + frameWidth, height() + frameHeight},
        {area.x(), area.y(), area.width(), area.height()},
        {main.x(), main.y(), main.width(), main.height()}, kCascade);
    resize(std::max(placed.width - frameWidth, minimumSizeHint().width()),
           std::max(placed.height - frameHeight, minimumSizeHint().height()));
    move(placed.left, placed.top);
}

void CopyWindow::BuildControls() {
    auto* column = new QVBoxLayout(this);
    currentFile_ = new QLabel(this);
    currentFile_->setObjectName("CurrentFile");
    currentFile_->setTextFormat(Qt::PlainText);
    counts_ = new QLabel(this);
    counts_->setObjectName("Counts");
    bar_ = new QProgressBar(this);
    bar_->setObjectName("Bar");
    bar_->setAccessibleName("Copy progress");
    bar_->setRange(0, 0);  // busy until the totals are known
    times_ = new QLabel(this);
    times_->setObjectName("Times");
    timeLeft_ = new Announcement(this);
    outcome_ = new QLabel(this);
    outcome_->setObjectName("Outcome");
    outcome_->setTextFormat(Qt::PlainText);
    outcome_->setWordWrap(true);
    outcome_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outcome_->hide();
    failuresTitle_ = new QLabel(this);
    failuresTitle_->setObjectName("FailuresTitle");
    failureRows_ = new FailureList(this);
    failures_ = new QListView(this);
    failures_->setObjectName("Failures");
    failures_->setAccessibleName("Failed items");
    failures_->setModel(failureRows_);
    failures_->setUniformItemSizes(true);
    failures_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    failures_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    failuresTitle_->setBuddy(failures_);
    auto* copySelected = new QAction(failures_);
    copySelected->setShortcut(QKeySequence::Copy);
    copySelected->setShortcutContext(Qt::WidgetShortcut);
    connect(copySelected, &QAction::triggered, this, [this] { CopyFailures(); });
    failures_->addAction(copySelected);

    output_ = new QPlainTextEdit(this);
    output_->setObjectName("Output");
    output_->setReadOnly(true);
    output_->setLineWrapMode(QPlainTextEdit::NoWrap);
    output_->setMaximumBlockCount(kOutputLines);
    output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    toolText_ = new QPlainTextEdit(this);
    toolText_->setObjectName("ToolOutput");
    toolText_->setReadOnly(true);
    toolText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    toolText_->setMaximumBlockCount(kOutputLines);
    toolText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    toolText_->setAccessibleName("Output of the copy tool");

    column->addWidget(currentFile_);
    column->addWidget(counts_);
    column->addWidget(bar_);
    column->addWidget(times_);
    column->addWidget(outcome_);
    column->addWidget(failuresTitle_);
    column->addWidget(failures_, 2);
    // The summary first; what the tool printed besides is one tab away.
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("Details");
    tabs_->addTab(output_, "Summary");
    tabs_->addTab(toolText_, "Copy tool's output");
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { ShowToolOutput(); });
    column->addWidget(tabs_, 3);
    failuresTitle_->setText("No failed items");
    SetChannelShown(false);
    column->addWidget(BuildButtons());
    stopButton_->setFocus();
    Refresh();
}

void CopyWindow::SetChannelShown(bool shown) {
    // Until then the tool tells its own story in its output; there are no
    // numbers for a bar.
    channelShown_ = shown;
    for (QWidget* channelOnly :
         {static_cast<QWidget*>(currentFile_), static_cast<QWidget*>(counts_),
          static_cast<QWidget*>(bar_), static_cast<QWidget*>(failuresTitle_),
          static_cast<QWidget*>(failures_)}) {
        channelOnly->setVisible(shown);
    }
    tabs_->tabBar()->setVisible(shown);
    tabs_->setCurrentWidget(output_);
    output_->setAccessibleName(shown ? "Summary" : "Output of the copy tool");
    output_->setPlaceholderText(shown ? "The summary appears here when the copy ends." : "");
}

QWidget* CopyWindow::BuildButtons() {
    auto* row = new QWidget(this);
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    const auto add = [&](const char* name, const QString& caption, auto action) {
        auto* button = new QPushButton(caption, row);
        button->setObjectName(name);
        // Enter presses the button that has the focus, and only that one.
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
        return button;
    };
    copyButton_ = add("CopyButton", "Copy list", [this] { CopyFailures(); });
    saveButton_ = add("SaveButton", "Save report...", [this] { SaveReport(); });
    logButton_ = add("OpenLogButton", "Open log", [this] {
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QFileInfo(Text(LogFileOf(tool_.options))).absoluteFilePath()));
    });
    folderButton_ = add("OpenFolderButton", "Open destination folder", [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(Text(tool_.folders.at(1))));
    });
    buttons->addStretch(1);
    stopButton_ = add("StopButton", "Stop", [this] { Stop(); });
    closeButton_ = add("CloseButton", "Close", [this] { close(); });
    for (QPushButton* atTheEnd :
         {copyButton_, saveButton_, logButton_, folderButton_, closeButton_}) {
        atTheEnd->hide();
    }
    return row;
}

void CopyWindow::RunUntilEnded() {
    // A tool that speaks the channel introduces itself at once, so its
    // window opens as it stays.
    reader_->WaitForAny(std::chrono::milliseconds(500));
    TakeWhatArrived();
    show();
    raise();
    activateWindow();
    ticker_.start();
    CheckEnded();
    if (endedAfter_ < 0) loop_.exec();
    ticker_.stop();
    // The tool has ended: whatever it wrote is waiting in the pipes.
    reader_->Finish();
    ShowEnd();
}

double CopyWindow::Elapsed() const {
    return endedAfter_ >= 0 ? endedAfter_ : static_cast<double>(clock_.elapsed()) / 1000.0;
}

void CopyWindow::CheckEnded() {
    if (endedAfter_ >= 0 || !ToolHasEnded(tool_)) return;
    endedAfter_ = static_cast<double>(clock_.elapsed()) / 1000.0;
    stopButton_->setEnabled(false);
    loop_.quit();
}

void CopyWindow::TakeWhatArrived() {
    ToolReader::Batch batch = reader_->Take();
    for (const ProgressRecord& record : batch.records) progress_.Apply(record);
    if (!batch.output.empty()) progress_.OutputSeen();
    if (!channelShown_ && progress_.SpeaksChannel().value_or(false)) SetChannelShown(true);
    if (batch.output.empty()) return;
    toolOutput_ += batch.output;
    if (toolOutput_.size() > kKeptOutputBytes) {
        toolOutput_.erase(0, toolOutput_.size() - kKeptOutputBytes);
    }
    if (channelShown_) {
        // Our own tool's output is a side matter: drawn when it is looked at.
        toolTextStale_ = true;
        if (toolText_->isVisible()) ShowToolOutput();
        return;
    }
    const QString text = outputDecoder_.decode(QByteArrayView(batch.output));
    output_->moveCursor(QTextCursor::End);
    output_->insertPlainText(text);
    output_->moveCursor(QTextCursor::End);
}

void CopyWindow::ShowToolOutput() {
    if (!toolTextStale_) return;
    toolTextStale_ = false;
    // The latest lines only, as the view would keep them.
    std::size_t start = toolOutput_.size();
    for (int lines = 0; start > 0 && lines <= kOutputLines; --start) {
        if (toolOutput_[start - 1] == '\n') ++lines;
    }
    if (start > 0) ++start;
    toolText_->setPlainText(QString::fromUtf8(toolOutput_.data() + start,
                                              static_cast<qsizetype>(toolOutput_.size() - start)));
    toolText_->moveCursor(QTextCursor::End);
}

void CopyWindow::ShowEnd() {
    TakeWhatArrived();
    ShowToolOutput();
    progress_.ToolEnded(ToolEndStatus(tool_).value_or(-1));
    Refresh();
    stopButton_->hide();
    timeLeft_->hide();  // nothing is left; not told again when the window comes back
    for (QPushButton* atTheEnd : {copyButton_, saveButton_, closeButton_}) atTheEnd->show();
    copyButton_->setVisible(channelShown_);
    const QString log = Text(LogFileOf(tool_.options));
    logButton_->setVisible(!log.isEmpty() && QFileInfo::exists(log));
    folderButton_->setVisible(tool_.folders.size() > 1 &&
                              QFileInfo(Text(tool_.folders[1])).isDir());
    // Until the result message is dismissed the window only shows.
    closeButton_->setEnabled(false);
    closeButton_->setFocus();
    outcome_->setText(Text(progress_.OutcomeText()));
    outcome_->setVisible(!outcome_->text().isEmpty());
    QAccessibleEvent announce(outcome_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&announce);
    NotifyDesktop();
}

void CopyWindow::ResultDismissed() {
    resultDismissed_ = true;
    closeButton_->setEnabled(true);
    // Modality only changes while the window is hidden; it keeps its place.
    const QPoint place = pos();
    hide();
    setWindowModality(Qt::NonModal);
    move(place);
    show();
    closeButton_->setFocus();
}

void CopyWindow::NotifyDesktop() {
    if (!ShouldNotifyEnd(endedAfter_, isActiveWindow())) return;
    const QString summary = progress_.GetOutcome() == CopyProgress::Outcome::Finished
                                ? "Ferrydock: the copy has ended"
                                : "Ferrydock: the copy did not finish";
    const QString body =
        Text(channelShown_ ? progress_.OutcomeText() + "\n" + progress_.CountsText()
                           : progress_.OutcomeText());
    QDBusMessage notify = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                         "/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "Notify");
    notify << QString("Ferrydock") << 0u << QString("ferrydock") << summary << body << QStringList()
           << QVariantMap{{"desktop-entry", QString("ferrydock")}} << -1;
    // Sent without waiting: a desktop without the service loses nothing.
    QDBusConnection::sessionBus().send(notify);
}

void CopyWindow::Refresh() {
    TakeWhatArrived();
    const bool ended = endedAfter_ >= 0;
    const double elapsed = Elapsed();
    progress_.Sample(elapsed);
    QString times = Text(progress_.TimesText(elapsed));
    const bool stopping = progress_.StopWasAsked();
    if (stopping && !ended) times += " - stopping...";
    if (ended) {
        switch (progress_.GetOutcome()) {
            case CopyProgress::Outcome::Stopped:
                times += " - stopped";
                break;
            case CopyProgress::Outcome::Failed:
                times += " - failed";
                break;
            default:
                times += " - finished";
        }
    }
    times_->setText(times);
    setWindowTitle(Text(progress_.TitleText(tool_.program)));
    if (!channelShown_) return;

    const QString current = ended ? QString()
                            : progress_.CurrentFile().empty()
                                ? "Looking for files to copy..."
                                : "Copying " + Text(VisibleText(progress_.CurrentFile()));
    currentFile_->setToolTip(current);
    currentFile_->setText(
        currentFile_->fontMetrics().elidedText(current, Qt::ElideMiddle, currentFile_->width()));
    counts_->setText(Text(progress_.CountsText()));
    if (const std::optional<double> fraction = progress_.Fraction()) {
        bar_->setRange(0, kBarSteps);
        bar_->setValue(static_cast<int>(*fraction * kBarSteps));
    } else if (ended) {
        bar_->setRange(0, kBarSteps);  // no totals came: stop the busy bar
    }
    // The time left is told to screen readers in whole minutes, at most once
    // a minute, and only to a user who is in this window; the bar carries the
    // last sentence told, for a reader that looks at the bar.
    if (!ended) {
        if (const std::optional<std::string> sentence =
                announcer_.Next(elapsed, progress_.SecondsLeft(elapsed));
            sentence && isActiveWindow()) {
            bar_->setAccessibleDescription(Text(*sentence));
            timeLeft_->Announce(Text(*sentence));
        }
    }

    const auto& failures = progress_.Failures();
    if (failuresShown_ < failures.size()) {
        // One batch a turn, and the list follows the end only where the
        // user left it at the end.
        QScrollBar* scroll = failures_->verticalScrollBar();
        const bool atEnd = scroll->value() == scroll->maximum();
        QStringList rows;
        rows.reserve(static_cast<qsizetype>(failures.size() - failuresShown_));
        for (; failuresShown_ < failures.size(); ++failuresShown_) {
            rows.append(Text(CopyProgress::FailureText(failures[failuresShown_])));
        }
        failureRows_->Append(std::move(rows));
        if (atEnd) failures_->scrollToBottom();
        failuresTitle_->setText(QString("Failed items: %1").arg(failures.size()));
    }
    const auto& summary = progress_.Summary();
    for (; summaryShown_ < summary.size(); ++summaryShown_) {
        output_->appendPlainText(Text(summary[summaryShown_]));
    }
}

void CopyWindow::CopyFailures() {
    QStringList lines;
    const QModelIndexList selected = failures_->selectionModel()->selectedRows();
    if (selected.isEmpty() || sender() == copyButton_) {
        lines = failureRows_->Rows();
    } else {
        for (const QModelIndex& index : selected) lines << failureRows_->Rows().at(index.row());
    }
    QApplication::clipboard()->setText(lines.join('\n') + '\n');
}

void CopyWindow::SaveReport() {
    const QString path = QFileDialog::getSaveFileName(this, "Save the copy report",
                                                      QDir::home().filePath("ferrydock-report.txt"),
                                                      "Text files (*.txt);;All files (*)");
    if (path.isEmpty()) return;
    QSaveFile file(path);
    const std::string report = progress_.ReportText(Elapsed(), toolOutput_);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(report.data(), static_cast<qint64>(report.size())) !=
            static_cast<qint64>(report.size()) ||
        !file.commit()) {
        QMessageBox::warning(
            this, "Ferrydock",
            "The report could not be saved to " + path + ": " + file.errorString());
    }
}

void CopyWindow::Stop() {
    if (endedAfter_ >= 0) return;
    TakeWhatArrived();
    if (StopNeedsConfirmation(progress_)) {
        const QString what = channelShown_
                                 ? "This run removes files from the destination."
                                 : "Ferrydock cannot tell what this copy tool removes from the "
                                   "destination.";
        const auto answer = QMessageBox::question(
            this, "Stop the copy?",
            what +
                " Stopping before it ends may leave some files neither where they were nor "
                "where they belong.\n\nStop anyway?",
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        CheckEnded();
        if (answer != QMessageBox::Yes || endedAfter_ >= 0) return;
    }
    progress_.StopAsked();
    AskToolToStop(tool_);
    Refresh();
}

void CopyWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (frameChecked_) return;
    frameChecked_ = true;
    // Its own frame is known only once the window manager has framed it, a
    // moment after the first show; where it differs from the main window's
    // (a resizable window's grip bar), the window is moved in again.
    QTimer::singleShot(kFrameSettleMilliseconds, this, [this] {
        const QScreen* shownOn = screen();
        if (shownOn == nullptr) return;
        const QRect area = shownOn->availableGeometry();
        const QRect frame = frameGeometry();
        if (area.contains(frame)) return;
        const layout::Rect placed = layout::PlaceWindow(
            layout::Position::Default, {frame.x(), frame.y(), frame.width(), frame.height()},
            {area.x(), area.y(), area.width(), area.height()}, {}, 0);
        move(placed.left, placed.top);
    });
}

void CopyWindow::closeEvent(QCloseEvent* event) {
    // While the tool runs, closing the window means Stop; it stays until
    // the result message has been dismissed.
    if (resultDismissed_) {
        event->accept();
        return;
    }
    event->ignore();
    Stop();
}

void CopyWindow::reject() {
    // Escape: Stop while the copy runs, Close once it is over.
    if (resultDismissed_) {
        close();
    } else {
        Stop();
    }
}

QtCopyMonitor::~QtCopyMonitor() = default;

void QtCopyMonitor::Watch(const RunningTool& tool) {
    window_ = std::make_unique<CopyWindow>(tool, over_);
    window_->RunUntilEnded();
}

void QtCopyMonitor::ResultDismissed() {
    if (window_) window_->ResultDismissed();
}
