#include "gui/qt/copy_window.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSizeGrip>
#include <QUrl>
#include <algorithm>

#include "gui/qt/window_view_qt.h"
#include "layouts/layout.h"
#include "settings/window_size.h"
#include "state/program_state.h"

namespace {

// How long a window manager takes to frame a new window, at most, as a rule.
constexpr int kFrameSettleMilliseconds = 250;
constexpr int kCascade = 48;

QPointer<QWidget> awaitingResult;

QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CopyWindow::CopyWindow(RunningTool& tool, QWidget* over)
    : CopyWindow(&tool, tool.Command(), over) {}

CopyWindow::CopyWindow(const std::string& reason, QWidget* over)
    : CopyWindow(nullptr, ToolCommand{}, over) {
    controller_->CouldNotStart(reason, Now());
}

CopyWindow::CopyWindow(RunningTool* tool, const ToolCommand& command, QWidget* over)
    : QDialog(nullptr, Qt::Window),
      over_(over),
      feed_(tool != nullptr ? tool->OpenFeed() : nullptr),
      widgets_(*this, tool) {
    clock_.start();
    setObjectName("CopyWindow");
    // No accessible name of its own: a screen reader reads the title, which
    // says how far the copy has come, whether it is paused and how it ended.
    setAccessibleDescription("The copy tool " + Text(command.program) + " at work");
    setAttribute(Qt::WA_DeleteOnClose, false);
    setSizeGripEnabled(true);
    if (auto* grip = findChild<QSizeGrip*>()) grip->setAccessibleName("Resize the window");
    controller_ = std::make_unique<CopyWindowController>(widgets_, widgets_, command.folders,
                                                         command.options, Now());
    if (feed_) watch_ = std::make_unique<CopyWatch>(*controller_, *feed_);
    ConnectButtons();
    resize(640, 460);
    if (const std::optional<WindowSize> size = LoadCopyWindowSize(UsesSettingsFile())) {
        resize(size->width, size->height);
    }
    PlaceOnScreen(over);
    awaitingResult = this;

    ticker_.setInterval(CopyWatch::kTurn);
    connect(&ticker_, &QTimer::timeout, this, [this] { Tick(); });
}

CopyWindow::~CopyWindow() {
    RememberSize();
    if (over_ != nullptr) over_->setEnabled(true);
}

bool CopyWindow::UsesSettingsFile() {
    return AppState().UseIniFile != tsFalse;
}

void CopyWindow::RememberSize() {
    if (sizeRemembered_ || !frameChecked_) return;  // never shown: nothing chosen
    sizeRemembered_ = true;
    SaveCopyWindowSize(UsesSettingsFile(), {width(), height()});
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

void CopyWindow::ConnectButtons() {
    const auto on = [this](QPushButton* button, auto action) {
        connect(button, &QPushButton::clicked, this, action);
    };
    on(widgets_.copyButton_, [this] { widgets_.CopyFailures(true); });
    on(widgets_.saveButton_, [this] { SaveReport(); });
    on(widgets_.logButton_, [this] {
        Open(QFileInfo(Text(controller_->LogFile())).absoluteFilePath(), "the log file");
    });
    on(widgets_.folderButton_,
       [this] { Open(Text(controller_->Destination()), "the destination folder"); });
    on(widgets_.pauseButton_, [this] { controller_->PausePressed(Now()); });
    on(widgets_.stopButton_, [this] { controller_->StopPressed(Now()); });
    on(widgets_.closeButton_, [this] { close(); });
    connect(widgets_.outputSwitch_, &QAbstractButton::toggled, this, [this] { ShowToolOutput(); });
}

void CopyWindow::ShowToolOutput() {
    widgets_.ShowToolOutput(
        [this] { return controller_->LatestOutput(CopyWindowWidgets::kOutputLines); });
}

double CopyWindow::Now() const {
    return static_cast<double>(clock_.elapsed()) / 1000.0;
}

void CopyWindow::RunUntilEnded() {
    if (watch_) watch_->AwaitFirstWords();
    // The main window keeps painting and takes no input while the copy runs,
    // nor is it closed from its title bar.
    if (over_ != nullptr) {
        overFocus_ = over_->focusWidget();
        over_->setEnabled(false);
        over_->installEventFilter(this);
    }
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
    if (watch_->Turn(Now())) {
        ShowToolOutput();
        loop_.quit();
        return;
    }
    // The tool's output is drawn while it is looked at.
    if (widgets_.outputSwitch_->isChecked()) ShowToolOutput();
}

void CopyWindow::ResultDismissed() {
    if (awaitingResult == this) awaitingResult = nullptr;
    if (over_ != nullptr) {
        over_->removeEventFilter(this);
        over_->setEnabled(true);
        if (overFocus_ != nullptr) overFocus_->setFocus(Qt::OtherFocusReason);
    }
    controller_->ResultDismissed();
    widgets_.closeButton_->setFocus();
}

void CopyWindow::Open(const QString& path, const QString& what) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
    QMessageBox::warning(this, kProgramCaption,
                         QString(kProgramCaption) + " could not open " + what + ":\n" + path +
                             "\n\nNo program to open it with was found.");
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
            this, kProgramCaption,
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

bool CopyWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == over_ && event->type() == QEvent::Close && awaitingResult == this) {
        event->ignore();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CopyWindow::closeEvent(QCloseEvent* event) {
    // While the tool runs, closing the window means Stop, and asks as Stop
    // does; it stays until the result message has been dismissed.
    if (!controller_->CloseRequested(Now())) {
        event->ignore();
        return;
    }
    event->accept();
    RememberSize();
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
