#include "gui/qt/copy_window.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>

#include "layouts/layout.h"

namespace {

constexpr int kBarSteps = 1000;
constexpr int kTickMilliseconds = 100;
constexpr int kCascade = 48;
// Another tool may write without end; the window keeps its latest lines.
constexpr int kOutputLines = 5000;

QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Reads what is waiting on a non-blocking descriptor. False at its end.
template <typename Consume>
bool ReadAvailable(int fd, Consume consume) {
    char buffer[16384];
    while (true) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            consume(std::string_view(buffer, static_cast<std::size_t>(got)));
        } else if (got == 0) {
            return false;
        } else if (errno != EINTR) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }
}

}  // namespace

CopyWindow::CopyWindow(const RunningTool& tool, QWidget* over)
    : QWidget(nullptr, Qt::Window),
      tool_(tool),
      hasChannel_(tool.progressFd >= 0),
      runDeletes_(RunDeletes(tool.options)),
      parser_([this](const ProgressRecord& record) { progress_.Apply(record); }) {
    setObjectName("CopyWindow");
    setWindowTitle(Text(tool_.program));
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
    BuildControls();
    resize(640, hasChannel_ ? 460 : 420);
    PlaceOnScreen(over);

    if (tool_.progressFd >= 0) {
        progressNotifier_ = new QSocketNotifier(tool_.progressFd, QSocketNotifier::Read, this);
        connect(progressNotifier_, &QSocketNotifier::activated, this, [this] { ReadProgress(); });
    }
    if (tool_.outputFd >= 0) {
        outputNotifier_ = new QSocketNotifier(tool_.outputFd, QSocketNotifier::Read, this);
        connect(outputNotifier_, &QSocketNotifier::activated, this, [this] { ReadOutput(); });
    }
    ticker_.setInterval(kTickMilliseconds);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        CheckEnded();
        Refresh();
    });
    clock_.start();
}

CopyWindow::~CopyWindow() = default;

void CopyWindow::PlaceOnScreen(const QWidget* over) {
    // Cascaded, as a new console window would be: the main window's caption
    // stays in sight; and wholly on the main window's screen.
    const QScreen* shownOn = over != nullptr ? over->screen() : screen();
    const QRect area = shownOn != nullptr ? shownOn->availableGeometry() : QRect();
    const QRect main = over != nullptr ? over->frameGeometry() : area;
    const layout::Rect placed = layout::PlaceWindow(
        over != nullptr ? layout::Position::MainFormCascade : layout::Position::ScreenCenter,
        {0, 0, width(), height()}, {area.x(), area.y(), area.width(), area.height()},
        {main.x(), main.y(), main.width(), main.height()}, kCascade);
    resize(std::max(placed.width, minimumSizeHint().width()),
           std::max(placed.height, minimumSizeHint().height()));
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
    bar_->setRange(0, 0);  // busy until the totals are known
    times_ = new QLabel(this);
    times_->setObjectName("Times");
    failuresTitle_ = new QLabel(this);
    failuresTitle_->setObjectName("FailuresTitle");
    failures_ = new QListWidget(this);
    failures_->setObjectName("Failures");
    failures_->setAccessibleName("Failed items");
    output_ = new QPlainTextEdit(this);
    output_->setObjectName("Output");
    output_->setReadOnly(true);
    output_->setLineWrapMode(QPlainTextEdit::NoWrap);
    output_->setMaximumBlockCount(kOutputLines);
    output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    output_->setAccessibleName(hasChannel_ ? "Summary" : "Output of the copy tool");
    if (hasChannel_) output_->setPlaceholderText("The summary appears here when the copy ends.");
    stopButton_ = new QPushButton("Stop", this);
    stopButton_->setObjectName("StopButton");
    connect(stopButton_, &QPushButton::clicked, this, [this] { Stop(); });

    if (hasChannel_) {
        column->addWidget(currentFile_);
        column->addWidget(counts_);
        column->addWidget(bar_);
        column->addWidget(times_);
        column->addWidget(failuresTitle_);
        column->addWidget(failures_, 2);
        column->addWidget(output_, 3);
        failuresTitle_->setText("No failed items");
    } else {
        // Another tool tells its own story; there are no numbers for a bar.
        column->addWidget(times_);
        column->addWidget(output_, 1);
        for (QWidget* unused : {static_cast<QWidget*>(currentFile_), static_cast<QWidget*>(counts_),
                                static_cast<QWidget*>(bar_), static_cast<QWidget*>(failuresTitle_),
                                static_cast<QWidget*>(failures_)}) {
            unused->hide();
        }
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(stopButton_);
    column->addLayout(buttons);
    stopButton_->setFocus();
    Refresh();
}

void CopyWindow::RunUntilEnded() {
    show();
    raise();
    activateWindow();
    ticker_.start();
    CheckEnded();
    if (endedAfter_ < 0) loop_.exec();
    ticker_.stop();
    // The tool has ended: whatever it wrote is waiting in the pipes.
    ReadProgress();
    ReadOutput();
    Refresh();
}

void CopyWindow::CheckEnded() {
    if (endedAfter_ >= 0 || !ToolHasEnded(tool_)) return;
    endedAfter_ = static_cast<double>(clock_.elapsed()) / 1000.0;
    stopButton_->setEnabled(false);
    loop_.quit();
}

void CopyWindow::ReadProgress() {
    if (progressNotifier_ == nullptr || !progressNotifier_->isEnabled()) return;
    if (!ReadAvailable(tool_.progressFd, [this](std::string_view bytes) { parser_.Feed(bytes); })) {
        progressNotifier_->setEnabled(false);
    }
}

void CopyWindow::ReadOutput() {
    if (outputNotifier_ == nullptr || !outputNotifier_->isEnabled()) return;
    QString text;
    const bool open = ReadAvailable(tool_.outputFd, [&](std::string_view bytes) {
        text += outputDecoder_.decode(QByteArrayView(bytes.data(), bytes.size()));
    });
    if (!text.isEmpty()) {
        output_->moveCursor(QTextCursor::End);
        output_->insertPlainText(text);
        output_->moveCursor(QTextCursor::End);
    }
    if (!open) outputNotifier_->setEnabled(false);
}

void CopyWindow::Refresh() {
    const bool ended = endedAfter_ >= 0;
    const double elapsed = ended ? endedAfter_ : static_cast<double>(clock_.elapsed()) / 1000.0;
    QString times = Text(progress_.TimesText(elapsed));
    if (stopAsked_ && !ended) times += " - stopping...";
    if (ended) times += stopAsked_ ? " - stopped" : " - finished";
    times_->setText(times);
    if (!hasChannel_) return;

    const QString current = ended ? QString()
                            : progress_.CurrentFile().empty()
                                ? "Looking for files to copy..."
                                : "Copying " + Text(progress_.CurrentFile());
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

    const auto& failures = progress_.Failures();
    for (; failuresShown_ < failures.size(); ++failuresShown_) {
        failures_->addItem(Text(CopyProgress::FailureText(failures[failuresShown_])));
        failures_->scrollToBottom();
    }
    if (!failures.empty()) {
        failuresTitle_->setText(QString("Failed items: %1").arg(failures.size()));
    }
    const auto& summary = progress_.Summary();
    for (; summaryShown_ < summary.size(); ++summaryShown_) {
        output_->appendPlainText(Text(summary[summaryShown_]));
    }
}

void CopyWindow::Stop() {
    if (endedAfter_ >= 0) return;
    if (StopNeedsConfirmation(runDeletes_, hasChannel_, progress_)) {
        const auto answer = QMessageBox::question(
            this, "Stop the copy?",
            "This run removes files from the destination. Stopping before it ends may leave "
            "some files neither where they were nor where they belong.\n\nStop anyway?",
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        CheckEnded();
        if (answer != QMessageBox::Yes || endedAfter_ >= 0) return;
    }
    stopAsked_ = true;
    AskToolToStop(tool_);
    Refresh();
}

void CopyWindow::closeEvent(QCloseEvent* event) {
    // The window stays until the result message has been dismissed;
    // closing it while the tool runs means Stop.
    event->ignore();
    Stop();
}

void CopyWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Stop();
        return;
    }
    QWidget::keyPressEvent(event);
}

QtCopyMonitor::~QtCopyMonitor() = default;

void QtCopyMonitor::Watch(const RunningTool& tool) {
    window_ = std::make_unique<CopyWindow>(tool, over_);
    window_->RunUntilEnded();
}

void QtCopyMonitor::ResultDismissed() {
    window_.reset();
}
