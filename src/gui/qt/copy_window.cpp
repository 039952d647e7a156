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
#include "layouts/layout.h"

namespace {

constexpr int kBarSteps = 1000;
// How long a window manager takes to frame a new window, at most, as a rule.
constexpr int kFrameSettleMilliseconds = 250;
constexpr int kTickMilliseconds = 100;
constexpr int kCascade = 48;
// Another tool may write without end; the window keeps its latest lines.
constexpr int kOutputLines = 5000;

QPointer<QWidget> awaitingResult;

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

CopyWindow::CopyWindow(RunningTool& tool, QWidget* over)
    : CopyWindow(&tool, tool.Command(), over) {}

CopyWindow::CopyWindow(const std::string& reason, QWidget* over)
    : CopyWindow(nullptr, ToolCommand{}, over) {
    controller_->CouldNotStart(reason, Now());
}

CopyWindow::CopyWindow(RunningTool* tool, const ToolCommand& command, QWidget* over)
    : QDialog(nullptr, Qt::Window),
      tool_(tool),
      control_(tool),
      over_(over),
      reader_(tool != nullptr ? std::make_unique<ToolReader>(tool->ProgressFd(), tool->OutputFd())
                              : nullptr) {
    clock_.start();
    setObjectName("CopyWindow");
    // Read aloud as what it is, not as a bare path.
    setAccessibleName("Ferrydock copy window");
    setAccessibleDescription("The copy tool " + Text(command.program) + " at work");
    setAttribute(Qt::WA_DeleteOnClose, false);
    setSizeGripEnabled(true);
    BuildControls();
    controller_ = std::make_unique<CopyWindowController>(*this, control_, command.folders,
                                                         command.options, Now());
    resize(640, 460);
    PlaceOnScreen(over);
    awaitingResult = this;

    ticker_.setInterval(kTickMilliseconds);
    connect(&ticker_, &QTimer::timeout, this, [this] { Tick(); });
}

CopyWindow::~CopyWindow() {
    if (over_ != nullptr) over_->setEnabled(true);
}

QWidget* CopyWindow::AwaitingResult() {
    return awaitingResult;
}

void CopyWindow::PlaceOnScreen(const QWidget* over) {
    // Cascaded, as a new console window would be: the main window's caption
    // stays in sight; and wholly on the main window's screen.
    const QScreen* shownOn = over != nullptr ? over->screen() : screen();
    const QRect area = shownOn != nullptr ? shownOn->availableGeometry() : QRect();
    const QRect main = over != nullptr ? over->frameGeometry() : area;
    // Placed by its outer frame, the window manager's title bar included: a
    // window not yet shown has no frame of its own, and the main window's is
    // the one it will get.
    const QMargins frame = over != nullptr ? QMargins(over->geometry().left() - main.left(),
                                                      over->geometry().top() - main.top(),
                                                      main.right() - over->geometry().right(),
                                                      main.bottom() - over->geometry().bottom())
                                           : QMargins();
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
    currentFile_->setAccessibleName("Current file");
    counts_ = new QLabel(this);
    counts_->setObjectName("Counts");
    counts_->setAccessibleName("Files and bytes copied");
    bar_ = new QProgressBar(this);
    bar_->setObjectName("Bar");
    bar_->setAccessibleName("Copy progress");
    bar_->setRange(0, 0);  // busy until the totals are known
    times_ = new QLabel(this);
    times_->setObjectName("Times");
    times_->setAccessibleName("Time and speed");
    timeLeft_ = new Announcement(this);
    outcome_ = new QLabel(this);
    outcome_->setObjectName("Outcome");
    outcome_->setAccessibleName("How the copy ended");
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
    failures_->setAccessibleDescription("Each item that could not be copied, with the reason");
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

    const auto textPane = [this](const char* name, const QString& description) {
        auto* pane = new QPlainTextEdit(this);
        pane->setObjectName(name);
        pane->setReadOnly(true);
        pane->setLineWrapMode(QPlainTextEdit::NoWrap);
        pane->setMaximumBlockCount(kOutputLines);
        pane->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        pane->setAccessibleDescription(description);
        return pane;
    };
    output_ = textPane("Output", "The copy tool's closing summary");
    toolText_ = textPane("ToolOutput", "Everything the copy tool printed");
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
    tabs_->setAccessibleName("Summary and output");
    tabs_->setAccessibleDescription("The copy tool's summary, and everything it printed");
    tabs_->addTab(output_, "Summary");
    tabs_->addTab(toolText_, "Copy tool's output");
    for (QWidget* channelOnly :
         {static_cast<QWidget*>(counts_), static_cast<QWidget*>(bar_),
          static_cast<QWidget*>(failuresTitle_), static_cast<QWidget*>(failures_),
          static_cast<QWidget*>(currentFile_)}) {
        channelOnly->hide();
    }
    tabs_->tabBar()->hide();
    output_->setAccessibleName("Output of the copy tool");
    tabs_->tabBar()->setAccessibleName("Summary or output");
    // Reached by Tab through its panes; a tab bar of its own in the focus
    // chain would keep a focused look while the focus is elsewhere.
    tabs_->tabBar()->setFocusPolicy(Qt::NoFocus);
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { ShowToolOutput(); });
    column->addWidget(tabs_, 3);
    failuresTitle_->setText("No failed items");
    column->addWidget(BuildButtons());
    stopButton_->setFocus();
}

QWidget* CopyWindow::BuildButtons() {
    auto* row = new QWidget(this);
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    const auto add = [&](const char* name, const QString& caption, const QString& description,
                         auto action) {
        auto* button = new QPushButton(caption, row);
        button->setObjectName(name);
        button->setAccessibleDescription(description);
        // Enter presses the button that has the focus, and only that one.
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
        return button;
    };
    copyButton_ = add("CopyButton", "Copy list", "Copies the failed items to the clipboard",
                      [this] { CopyFailures(); });
    saveButton_ = add("SaveButton", "Save report...",
                      "Saves the outcome, the failed items, the summary and the output to a file",
                      [this] { SaveReport(); });
    logButton_ = add("OpenLogButton", "Open log", "Opens the copy tool's log file", [this] {
        Open(QFileInfo(Text(controller_->LogFile())).absoluteFilePath(), "the log file");
    });
    folderButton_ = add(
        "OpenFolderButton", "Open destination folder", "Opens the folder the files were copied to",
        [this] { Open(Text(controller_->Destination()), "the destination folder"); });
    buttons->addStretch(1);
    pauseButton_ = add("PauseButton", "Pause", "Holds the copy where it is, or lets it go on",
                       [this] { controller_->PausePressed(Now()); });
    stopButton_ = add("StopButton", "Stop",
                      "Stops the copy cleanly; what was copied stays, no partial file is left",
                      [this] { controller_->StopPressed(Now()); });
    closeButton_ = add("CloseButton", "Close", "Closes this window", [this] { close(); });
    for (QPushButton* atTheEnd :
         {copyButton_, saveButton_, logButton_, folderButton_, closeButton_}) {
        atTheEnd->hide();
    }
    return row;
}

double CopyWindow::Now() const {
    return static_cast<double>(clock_.elapsed()) / 1000.0;
}

void CopyWindow::RunUntilEnded() {
    // A tool that speaks the channel introduces itself at once, so its
    // window opens as it stays.
    if (reader_) reader_->WaitForAny(std::chrono::milliseconds(500));
    // The main window keeps painting and takes no input while the copy runs.
    if (over_ != nullptr) over_->setEnabled(false);
    Tick();
    show();
    raise();
    activateWindow();
    if (!controller_->Ended()) {
        ticker_.start();
        loop_.exec();
        ticker_.stop();
    }
}

void CopyWindow::Tick() {
    if (controller_->Ended()) return;
    TakeWhatArrived();
    if (const std::optional<std::int32_t> status = tool_->Status()) {
        // The tool has ended: whatever it wrote is waiting in the pipes.
        reader_->Finish();
        TakeWhatArrived();
        controller_->ToolEnded(*status, Now());
        loop_.quit();
        return;
    }
    controller_->Tick(Now());
}

void CopyWindow::TakeWhatArrived() {
    ToolReader::Batch batch = reader_->Take();
    controller_->Arrived(batch.records, batch.output);
}

void CopyWindow::AddOutput(std::string_view bytes) {
    if (controller_ && controller_->Progress().SpeaksChannel().value_or(false)) {
        // Our own tool's output is a side matter: drawn when it is looked at.
        toolTextStale_ = true;
        if (toolText_->isVisible()) ShowToolOutput();
        return;
    }
    const QString text = outputDecoder_.decode(QByteArrayView(bytes.data(), bytes.size()));
    output_->moveCursor(QTextCursor::End);
    output_->insertPlainText(text);
    output_->moveCursor(QTextCursor::End);
}

void CopyWindow::ShowToolOutput() {
    if (!toolTextStale_) return;
    toolTextStale_ = false;
    toolText_->setPlainText(Text(controller_->LatestOutput(kOutputLines)));
    toolText_->moveCursor(QTextCursor::End);
}

void CopyWindow::Draw(const CopyWindowState& state) {
    setWindowTitle(Text(state.title));
    times_->setText(Text(state.times));
    if (state.channelShown != channelDrawn_) {
        // Until the tool speaks the channel it tells its own story in its
        // output; there are no numbers for a bar.
        channelDrawn_ = state.channelShown;
        for (QWidget* channelOnly :
             {static_cast<QWidget*>(counts_), static_cast<QWidget*>(bar_),
              static_cast<QWidget*>(failuresTitle_), static_cast<QWidget*>(failures_)}) {
            channelOnly->setVisible(state.channelShown);
        }
        tabs_->tabBar()->setVisible(state.channelShown);
        output_->setAccessibleName(state.channelShown ? "Summary" : "Output of the copy tool");
        output_->setPlaceholderText(
            state.channelShown ? "The summary appears here when the copy ends." : "");
    }
    // No blank line is left where nothing is being done.
    const QString current = Text(state.currentFile);
    currentFile_->setVisible(state.channelShown && !current.isEmpty());
    currentFile_->setToolTip(current);
    currentFile_->setText(
        currentFile_->fontMetrics().elidedText(current, Qt::ElideMiddle, currentFile_->width()));
    counts_->setText(Text(state.counts));
    if (state.fraction) {
        bar_->setRange(0, kBarSteps);
        bar_->setValue(static_cast<int>(*state.fraction * kBarSteps));
    }
    failuresTitle_->setText(Text(state.failuresTitle));
    pauseButton_->setText(Text(state.pauseCaption));
    pauseButton_->setEnabled(state.canPause);
    stopButton_->setEnabled(state.canStop);
    // Pause holds our own tool only where it can be held: a watched one.
    pauseButton_->setVisible(state.phase == CopyPhase::Running || state.phase == CopyPhase::Paused);
    closeButton_->setEnabled(state.canClose);
    if (state.phase == drawnPhase_) return;

    const bool wasEnded = drawnPhase_ == CopyPhase::Ended;
    drawnPhase_ = state.phase;
    if (state.phase == CopyPhase::Ended && !wasEnded) {
        ShowToolOutput();
        stopButton_->hide();
        timeLeft_->hide();  // nothing is left; not told again when the window comes back
        for (QPushButton* atTheEnd : {copyButton_, saveButton_, closeButton_}) atTheEnd->show();
        copyButton_->setVisible(state.channelShown);
        const QString log = Text(controller_ ? controller_->LogFile() : std::string());
        logButton_->setVisible(!log.isEmpty() && QFileInfo::exists(log));
        const QString destination = Text(controller_ ? controller_->Destination() : std::string());
        folderButton_->setVisible(!destination.isEmpty() && QFileInfo(destination).isDir());
        closeButton_->setFocus();
        outcome_->setText(Text(state.outcome));
        outcome_->setVisible(!outcome_->text().isEmpty());
        // The summary from its header.
        output_->moveCursor(QTextCursor::Start);
        output_->ensureCursorVisible();
        QAccessibleEvent announce(outcome_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&announce);
    }
}

void CopyWindow::AddFailures(const std::vector<std::string>& rows) {
    // One batch a turn, and the list follows the end only where the user
    // left it at the end.
    QScrollBar* scroll = failures_->verticalScrollBar();
    const bool atEnd = scroll->value() == scroll->maximum();
    QStringList added;
    added.reserve(static_cast<qsizetype>(rows.size()));
    for (const std::string& row : rows) added.append(Text(row));
    failureRows_->Append(std::move(added));
    if (atEnd) failures_->scrollToBottom();
}

void CopyWindow::AddSummary(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) output_->appendPlainText(Text(line));
}

bool CopyWindow::AskStopAnyway(const std::string& question) {
    const auto answer = QMessageBox::question(this, "Stop the copy?", Text(question),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // The tool went on meanwhile; it may have ended.
    Tick();
    return answer == QMessageBox::Yes;
}

void CopyWindow::Announce(const std::string& sentence) {
    // The bar carries the last sentence told, for a reader that looks at it.
    bar_->setAccessibleDescription(Text(sentence));
    timeLeft_->Announce(Text(sentence));
}

void CopyWindow::Notify(const std::string& summary, const std::string& body) {
    QDBusMessage notify = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                         "/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "Notify");
    notify << QString("Ferrydock") << 0u << QString("ferrydock") << Text(summary) << Text(body)
           << QStringList() << QVariantMap{{"desktop-entry", QString("ferrydock")}} << -1;
    // Sent without waiting: a desktop without the service loses nothing.
    QDBusConnection::sessionBus().send(notify);
}

void CopyWindow::ResultDismissed() {
    if (awaitingResult == this) awaitingResult = nullptr;
    if (over_ != nullptr) over_->setEnabled(true);
    controller_->ResultDismissed();
    closeButton_->setFocus();
}

void CopyWindow::Open(const QString& path, const QString& what) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
    QMessageBox::warning(this, "Ferrydock",
                         "Ferrydock could not open " + what + ":\n" + path +
                             "\n\nNo program to open it with was found.");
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
    const std::string report = controller_->ReportText(Now());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(report.data(), static_cast<qint64>(report.size())) !=
            static_cast<qint64>(report.size()) ||
        !file.commit()) {
        QMessageBox::warning(
            this, "Ferrydock",
            "The report could not be saved to " + path + ": " + file.errorString());
    }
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
    // While the tool runs, closing the window means Stop, and asks as Stop
    // does; it stays until the result message has been dismissed.
    if (!controller_->CloseRequested(Now())) {
        event->ignore();
        return;
    }
    event->accept();
    // Back to the main window, to the control the user left.
    if (over_ != nullptr) {
        over_->raise();
        over_->activateWindow();
    }
}

void CopyWindow::reject() {
    // Escape: Stop while the copy runs, Close once it is over.
    close();
}

QtCopyMonitor::~QtCopyMonitor() = default;

WatchedEnd QtCopyMonitor::Watch(RunningTool& tool) {
    window_ = std::make_unique<CopyWindow>(tool, over_);
    window_->RunUntilEnded();
    return window_->End();
}

void QtCopyMonitor::CouldNotStart(const std::string& reason) {
    window_ = std::make_unique<CopyWindow>(reason, over_);
    window_->RunUntilEnded();
}

void QtCopyMonitor::ResultDismissed() {
    if (window_) window_->ResultDismissed();
}
