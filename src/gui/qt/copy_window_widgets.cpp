/*
 * Builds the copy window's controls inside a given dialog and redraws them from whole state
 * snapshots, while Stop, Pause and Resume go straight on to the running tool. Draw sets the cheap
 * things on each call and keeps in drawnPhase_ and channelDrawn_ what is already on screen, so
 * larger changes happen only when the phase or the channel changes. Failed items, summary lines
 * and output are not part of that state: they come in through their own calls and are appended.
 * The tool's side output is only marked stale on arrival and fetched when ShowToolOutput is
 * called. The push buttons are made here but not connected here; whoever holds the widgets does
 * that.
 */
#include "gui/qt/copy_window_widgets.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

#include "gui/qt/window_roles.h"
#include "state/program_state.h"

namespace {

// The bar's resolution: one step is a tenth of a percent, so it moves more smoothly than the whole
// percentage written on it.
constexpr int kBarSteps = 1000;
// Another tool may write without end; the window keeps its latest lines.
constexpr int kOutputLines = CopyWindowWidgets::kOutputLines;

// Reads the text as UTF-8 by its length, so a zero byte inside does not cut it short. Bytes that
// are not valid UTF-8, as file names may hold, come out as replacement characters rather than
// failing.
QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The list is flat: a valid parent is one of its rows, and rows have no children.
int FailureList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FailureList::data(const QModelIndex& index, int role) const {
    // An index can outlive or miss the rows it was made for, so it is checked before it is used to
    // look one up.
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
        return rows_[index.row()];
    }
    return {};
}

// Adds a batch at the end and tells the view about the new rows alone. The range given to
// beginInsertRows includes its last row: with 3 rows present and 2 added it is 3 to 4. An empty
// batch would give a last row before the first, so it returns early. The rows may change only
// between the begin and end calls, or the view's idea of the list no longer fits.
void FailureList::Append(QStringList rows) {
    if (rows.isEmpty()) return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.append(std::move(rows));
    endInsertRows();
}

// The controls are children of the window, which deletes them; the pointers kept here own nothing.
// The tool is not owned either and may be null. The order of creation matters further down: the
// panes must exist before the switches that show them, and the buttons before one of them gets the
// focus.
CopyWindowWidgets::CopyWindowWidgets(QDialog& window, RunningTool* tool)
    : window_(window), tool_(tool) {
    QDialog* const self = &window;
    auto* column = new QVBoxLayout(self);
    currentFile_ = new QLabel(self);
    currentFile_->setObjectName("CurrentFile");
    // Left to itself a label guesses whether its text is markup, and a path may contain characters
    // that look like it.
    currentFile_->setTextFormat(Qt::PlainText);
    // A long path is elided to the window's width; it neither wraps nor
    // widens the window.
    currentFile_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    currentFile_->setAccessibleDescription("What the copy is doing");
    // The line keeps its place when it goes: nothing below it jumps.
    QSizePolicy keepsPlace = currentFile_->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    currentFile_->setSizePolicy(keepsPlace);
    // The live texts are named by what they say, so a screen reader reads
    // their words; the description says what they are.
    counts_ = new QLabel(self);
    counts_->setObjectName("Counts");
    counts_->setAccessibleDescription("Files and bytes copied");
    bar_ = new QProgressBar(self);
    bar_->setObjectName("Bar");
    bar_->setAccessibleName("Copy progress");
    bar_->setRange(0, 0);  // busy until the totals are known
    times_ = new QLabel(self);
    times_->setObjectName("Times");
    times_->setAccessibleDescription("Time and speed");
    announcement_ = new Announcement(self);
    outcome_ = new QLabel(self);
    outcome_->setObjectName("Outcome");
    // Selectable, so it takes the focus, and says what it holds.
    outcome_->setAccessibleDescription("How the copy ended");
    outcome_->setTextFormat(Qt::PlainText);
    outcome_->setWordWrap(true);
    outcome_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outcome_->hide();
    failuresTitle_ = new QLabel(self);
    failuresTitle_->setObjectName("FailuresTitle");
    failureRows_ = new FailureList(self);
    failures_ = new QListView(self);
    failures_->setObjectName("Failures");
    failures_->setAccessibleName("Failed items");
    failures_->setAccessibleDescription("Each item that could not be copied, with the reason");
    failures_->setModel(failureRows_);
    // The view may measure one row and take it for all, so a very long list is laid out without
    // asking for each row's size.
    failures_->setUniformItemSizes(true);
    failures_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    failures_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    failures_->viewport()->setAccessibleName("Failed items");
    failuresTitle_->setBuddy(failures_);
    auto* copySelected = new QAction(failures_);
    copySelected->setShortcut(QKeySequence::Copy);
    // Only while the list itself has the focus, so the same shortcut in the text panes still
    // copies their own selection.
    copySelected->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copySelected, &QAction::triggered, self, [this] { CopyFailures(false); });
    failures_->addAction(copySelected);

    const auto textPane = [self](const char* name, const QString& description) {
        auto* pane = new QPlainTextEdit(self);
        pane->setObjectName(name);
        pane->setReadOnly(true);
        // Reached with Tab and read with the arrow keys, as any text.
        pane->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        pane->setFocusPolicy(Qt::StrongFocus);
        pane->setTabChangesFocus(true);
        pane->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Once the pane is full, each new line drops the oldest one, which bounds the memory a
        // talkative tool can take.
        pane->setMaximumBlockCount(kOutputLines);
        pane->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        pane->setAccessibleDescription(description);
        return pane;
    };
    output_ = textPane("Output", "The copy tool's closing summary");
    toolText_ = textPane("ToolOutput", "Everything the copy tool printed");
    toolText_->setAccessibleName("All the copy tool printed");
    toolText_->viewport()->setAccessibleName("All the copy tool printed");

    column->addWidget(currentFile_);
    column->addWidget(counts_);
    column->addWidget(bar_);
    column->addWidget(times_);
    column->addWidget(outcome_);
    column->addWidget(failuresTitle_);
    column->addWidget(failures_, 2);
    // The summary first; what the tool printed besides is one button away.
    // Two radio buttons over a stack rather than tabs: Qt tells screen
    // readers a current tab has the focus wherever the focus is.
    details_ = new QStackedWidget(self);
    details_->setObjectName("Details");
    details_->addWidget(output_);
    details_->addWidget(toolText_);
    switches_ = new QWidget(self);
    switches_->setAccessibleName("Summary or output");
    auto* switchRow = new QHBoxLayout(switches_);
    switchRow->setContentsMargins(0, 0, 0, 0);
    auto* shown = new QButtonGroup(switches_);
    const auto addSwitch = [&](const char* name, const QString& caption, const QString& description,
                               QWidget* pane) {
        auto* button = new QRadioButton(caption, switches_);
        button->setObjectName(name);
        button->setAccessibleDescription(description);
        shown->addButton(button);
        switchRow->addWidget(button);
        // Changing the choice toggles both buttons, one off and one on; only the one going on
        // picks the pane. The pane is captured by value because the slot runs long after this
        // helper has returned.
        QObject::connect(button, &QRadioButton::toggled, details_, [this, pane](bool on) {
            if (on) details_->setCurrentWidget(pane);
        });
        return button;
    };
    // Checked after the connection is made, so this already brings the summary pane to the front
    // through the same slot a user's click takes.
    addSwitch("SummarySwitch", "S&ummary", "Shows the copy tool's closing summary", output_)
        ->setChecked(true);
    outputSwitch_ = addSwitch("OutputSwitch", "Copy tool's &output",
                              "Shows everything the copy tool printed", toolText_);
    switchRow->addStretch(1);
    // Hidden to match channelDrawn_, which starts false: Draw shows the channel's controls only
    // when it sees that value change. The line for the current file is the exception, as Draw
    // decides on it every time.
    for (QWidget* channelOnly :
         {static_cast<QWidget*>(counts_), static_cast<QWidget*>(bar_),
          static_cast<QWidget*>(failuresTitle_), static_cast<QWidget*>(failures_),
          static_cast<QWidget*>(currentFile_), switches_}) {
        channelOnly->hide();
    }
    output_->setAccessibleName("Output of the copy tool");
    column->addWidget(switches_);
    // The failed items and this pane share the spare height about 2 to 3. While the list is hidden
    // it takes no room and the pane gets it all.
    column->addWidget(details_, 3);
    failuresTitle_->setText("No failed items");
    column->addWidget(BuildButtons(self));
    stopButton_->setFocus();
}

// Makes the row of buttons and leaves it to the caller to place. The stretch in the middle keeps
// those that open or save something at the left and those that act on the copy or the window at
// the right.
QWidget* CopyWindowWidgets::BuildButtons(QDialog* self) {
    auto* row = new QWidget(self);
    row->setAccessibleName("Actions");
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    const auto add = [&](const char* name, const QString& caption, const QString& description) {
        auto* button = new QPushButton(caption, row);
        button->setObjectName(name);
        button->setAccessibleDescription(description);
        // Enter presses the button that has the focus, and only that one.
        button->setAutoDefault(true);
        buttons->addWidget(button);
        return button;
    };
    copyButton_ = add("CopyButton", "Copy l&ist", "Copies the failed items to the clipboard");
    saveButton_ = add("SaveButton", "Save &report...",
                      "Saves the outcome, the failed items, the summary and the output to a file");
    logButton_ = add("OpenLogButton", "Open &log", "Opens the copy tool's log file");
    folderButton_ = add("OpenFolderButton", "Open &destination folder",
                        "Opens the folder the files were copied to");
    buttons->addStretch(1);
    pauseButton_ = add("PauseButton", "&Pause", "Holds the copy where it is, or lets it go on");
    stopButton_ = add("StopButton", "&Stop",
                      "Stops the copy cleanly; what was copied stays, no partial file is left");
    closeButton_ = add("CloseButton", "&Close", "Closes this window");
    // These have a use only once the copy has ended; Draw brings them out on that change of phase.
    for (QPushButton* atTheEnd :
         {copyButton_, saveButton_, logButton_, folderButton_, closeButton_}) {
        atTheEnd->hide();
    }
    return row;
}

bool CopyWindowWidgets::IsActive() const {
    return window_.isActiveWindow();
}

void CopyWindowWidgets::Stop() {
    // Without a tool, as when it never started, the three controls do nothing.
    if (tool_ != nullptr) tool_->Stop();
}

void CopyWindowWidgets::Pause(bool countsPauses) {
    if (tool_ != nullptr) tool_->Pause(countsPauses);
}

void CopyWindowWidgets::Resume() {
    if (tool_ != nullptr) tool_->Resume();
}

// Takes output in pieces as they arrive, cut at any byte. The decoder keeps its state between
// calls: if one piece ends with the first byte of a two-byte character, nothing is shown for it
// until the next piece brings the second.
void CopyWindowWidgets::AddOutput(std::string_view bytes, bool sideMatter) {
    if (sideMatter) {
        // Drawn when it is looked at.
        toolTextStale_ = true;
        return;
    }
    const QString text =
        outputDecoder_.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Text is inserted at the cursor, which the user may have moved by clicking or with the arrow
    // keys, so it goes to the end first. Inserting rather than appending matters too: appending
    // would start a new line at each piece, even in mid-line. The second move keeps the newest
    // text in sight.
    output_->moveCursor(QTextCursor::End);
    output_->insertPlainText(text);
    output_->moveCursor(QTextCursor::End);
}

// Replaces the whole pane with the latest text, and asks for that text only if side output has
// come since the last time. Calling it often therefore costs little.
void CopyWindowWidgets::ShowToolOutput(const std::function<std::string()>& latest) {
    if (!toolTextStale_) return;
    toolTextStale_ = false;
    toolText_->setPlainText(Text(latest()));
    toolText_->moveCursor(QTextCursor::End);
}

void CopyWindowWidgets::Draw(const CopyWindowState& state) {
    // Compared first, so that screen readers hear of a new name only when there is one and not at
    // every redraw.
    if (const QString title = Text(state.title); window_.windowTitle() != title) {
        window_.setWindowTitle(title);
        // The window is read by its title, but Qt tells no reader it changed.
        QAccessibleEvent renamed(&window_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    launcherEntry_.Show(state);
    times_->setText(Text(state.times));
    // Done only on a change. The output pane changes its role here: without the channel it holds
    // what the tool prints, with it the closing summary, so its name and placeholder follow.
    if (state.channelShown != channelDrawn_) {
        // Until the tool speaks the channel it tells its own story in its
        // output; there are no numbers for a bar.
        channelDrawn_ = state.channelShown;
        for (QWidget* channelOnly :
             {static_cast<QWidget*>(counts_), static_cast<QWidget*>(bar_),
              static_cast<QWidget*>(failuresTitle_), static_cast<QWidget*>(failures_)}) {
            channelOnly->setVisible(state.channelShown);
        }
        switches_->setVisible(state.channelShown);
        // Named apart from the switch that shows it.
        const QString paneName = state.channelShown ? "Closing summary" : "Output of the copy tool";
        output_->setAccessibleName(paneName);
        output_->viewport()->setAccessibleName(paneName);
        output_->setPlaceholderText(
            state.channelShown ? "The summary appears here when the copy ends." : "");
    }
    // No blank line is left where nothing is being done.
    const QString current = Text(state.currentFile);
    currentFile_->setVisible(state.channelShown && !current.isEmpty());
    currentFile_->setToolTip(current);
    // The whole of it for a screen reader, however it is elided on screen.
    if (currentFile_->accessibleName() != current) currentFile_->setAccessibleName(current);
    // Cut in the middle, so both the start of the path and the file name stay readable. The width
    // is read anew at each call, so a resized window gets a fitting text at the next redraw.
    currentFile_->setText(
        currentFile_->fontMetrics().elidedText(current, Qt::ElideMiddle, currentFile_->width()));
    counts_->setText(Text(state.counts));
    // Without a fraction the bar stays as it was: busy from the start, or at its last value. The
    // first fraction gives it a real range; 0.4567 then becomes step 456, as the conversion drops
    // the rest.
    if (state.fraction) {
        bar_->setRange(0, kBarSteps);
        bar_->setValue(static_cast<int>(*state.fraction * kBarSteps));
    }
    // The title's percentage, not one of the bar's own rounding.
    bar_->setFormat(state.percent ? QString("%1%").arg(*state.percent) : QString());
    if (const QString about = Text(state.barDescription); bar_->accessibleDescription() != about) {
        bar_->setAccessibleDescription(about);
    }
    copyButton_->setEnabled(state.canCopyList);
    failuresTitle_->setText(Text(state.failuresTitle));
    // The ampersand makes the caption's first letter the button's Alt key, whichever caption the
    // state brings.
    pauseButton_->setText("&" + Text(state.pauseCaption));
    pauseButton_->setEnabled(state.canPause);
    stopButton_->setEnabled(state.canStop);
    // Pause is offered while the copy runs or is held; an ended copy has nothing to hold.
    pauseButton_->setVisible(state.phase == CopyPhase::Running || state.phase == CopyPhase::Paused);
    closeButton_->setEnabled(state.canClose);
    // What follows runs once for each change of phase, so later redraws of an ended copy neither
    // take the focus back from the user nor scroll the summary again.
    if (state.phase == drawnPhase_) return;

    const bool wasEnded = drawnPhase_ == CopyPhase::Ended;
    drawnPhase_ = state.phase;
    if (state.phase == CopyPhase::Ended && !wasEnded) {
        stopButton_->hide();
        announcement_->hide();  // the end is told next, by the controller
        for (QPushButton* atTheEnd : {copyButton_, saveButton_, closeButton_}) atTheEnd->show();
        // Overrides the show just above: without the channel the list of failed items is hidden,
        // so there is nothing to copy from it.
        copyButton_->setVisible(state.channelShown);
        const QString log = Text(state.logFile);
        // Whether the log and the destination exist is looked up once, at the end, and a button
        // that would open nothing stays hidden.
        logButton_->setVisible(!log.isEmpty() && QFileInfo::exists(log));
        const QString destination = Text(state.destination);
        folderButton_->setVisible(!destination.isEmpty() && QFileInfo(destination).isDir());
        // The Stop button that had the focus at the start is gone. Close was enabled further up if
        // the state allows closing, which has to come first because a disabled button takes no
        // focus.
        closeButton_->setFocus();
        outcome_->setText(Text(state.outcome));
        outcome_->setVisible(!outcome_->text().isEmpty());
        // The summary from its header.
        output_->moveCursor(QTextCursor::Start);
        output_->ensureCursorVisible();
    }
}

void CopyWindowWidgets::AddFailures(const std::vector<std::string>& rows) {
    // One batch a turn, and the list follows the end only where the user
    // left it at the end.
    QScrollBar* scroll = failures_->verticalScrollBar();
    // Read before the rows go in, since they move the maximum. An empty list has both values at
    // zero and so counts as being at its end, which makes it follow from the first batch on.
    const bool atEnd = scroll->value() == scroll->maximum();
    QStringList added;
    added.reserve(static_cast<qsizetype>(rows.size()));
    for (const std::string& row : rows) added.append(Text(row));
    failureRows_->Append(std::move(added));
    if (atEnd) failures_->scrollToBottom();
}

void CopyWindowWidgets::AddSummary(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) output_->appendPlainText(Text(line));
}

bool CopyWindowWidgets::AskStopAnyway(const std::string& question) {
    // Runs its own event loop until answered, so other calls may reach these widgets while the
    // question is open. No is the default, and closing the box counts as No, so the copy stops
    // only on a deliberate Yes.
    const auto answer = QMessageBox::question(&window_, "Stop the copy?", Text(question),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void CopyWindowWidgets::Announce(const std::string& sentence) {
    announcement_->Announce(Text(sentence));
}

void CopyWindowWidgets::Notify(const std::string& summary, const std::string& body) {
    QDBusMessage notify = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                         "/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "Notify");
    // The service checks the argument types, so each must keep its exact one: the unsigned zero
    // replaces no earlier notification, the empty list offers no actions, and -1 leaves the
    // display time to the desktop.
    notify << QString(kProgramCaption) << 0u << QString("ferrydock") << Text(summary) << Text(body)
           << QStringList() << QVariantMap{{"desktop-entry", QString("ferrydock")}} << -1;
    // Sent without waiting: a desktop without the service loses nothing.
    QDBusConnection::sessionBus().send(notify);
}

void CopyWindowWidgets::CopyFailures(bool all) {
    QStringList lines;
    const QModelIndexList selected = failures_->selectionModel()->selectedRows();
    // With nothing selected the whole list is taken, so the shortcut works without selecting
    // first; asking for all ignores a selection.
    if (selected.isEmpty() || all) {
        lines = failureRows_->Rows();
    } else {
        for (const QModelIndex& index : selected) lines << failureRows_->Rows().at(index.row());
    }
    // One item a line, the last one ended too: items a and b give two complete lines.
    QApplication::clipboard()->setText(lines.join('\n') + '\n');
}
