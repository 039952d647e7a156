// The main window: start-up from the settings file, folder fields that feed
// the state on every change, the copy button end to end, both ways out, and
// the window as its layout draws it.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cstdlib>
#include <filesystem>

#include "app/program.h"
#include "gui/qt/folder_edit.h"
#include "gui/qt/form_builder.h"
#include "gui/qt/message_box_qt.h"
#include "gui/qt/program.h"
#include "layouts/layout.h"
#include "qt_fixture.h"

namespace {

// Drives the running program through key presses, clicks and dialogs, then compares what comes
// out: the shared state, the messages, the settings file and the arguments a helper copy tool
// recorded. Most cases make a WorkingFolder, write settings into it if they need any, and only
// then build a StartedProgram, because start-up is what reads the file. Table-driven cases come in
// pairs, the _data slot filling the rows that its partner fetches by column name. A modal dialog
// blocks the call that opens it, so its inspection is queued before that call and reports back
// through captured variables.
const QByteArray kFoldersFile = "[Robocopy]\r\nSource=/data/from here\r\nDestination=/data/to\r\n";

// Splitting gives one part more than there are NULs, so "/from\0/to/\0" yields "/from", "/to/" and
// an empty tail that is dropped. Input without a closing NUL would lose its last real entry.
// Staying with bytes keeps arguments that are not UTF-8 intact for
// latin1FolderSurvivesStartupCopyAndExit.
std::vector<std::string> NulSeparated(const QByteArray& bytes) {
    std::vector<std::string> parts;
    for (const QByteArray& part : bytes.split('\0')) parts.push_back(part.toStdString());
    if (!parts.empty()) parts.pop_back();  // after the last NUL
    return parts;
}

// Runs `inspect` on the modal dialog the next action opens. A dialog the
// inspection leaves open, or one that opens another (a file dialog's
// warning), is closed a few seconds later, so the test fails but never hangs.
template <typename Dialog, typename Inspect>
void WhenModalOpens(Inspect inspect) {
    // The zero timer fires in the event loop that the dialog itself runs, so this helper has to be
    // called before the action that opens the dialog. The lambda copies `inspect`, but whatever
    // `inspect` captured by reference must still exist when the timer fires.
    QTimer::singleShot(0, [inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY2(modal != nullptr, "no modal dialog opened");
        // The dialog is the timer's context object: once it is destroyed, the pending callback is
        // dropped and cannot reject a dialog of a later test.
        QTimer::singleShot(3000, modal, [] {
            while (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                open->reject();
            }
        });
        auto* dialog = qobject_cast<Dialog*>(modal);
        // A failed check returns from this lambda only. The failure is recorded, the dialog stays
        // open, and the timer above is what lets the blocked test body go on.
        QVERIFY2(dialog != nullptr, "the modal dialog is of another kind");
        inspect(dialog);
    });
}

}  // namespace

// Qt Test runs the private slots as test cases and finds the rows of a slot by its name plus
// "_data", so the two names must change together. The class has no fields; each case builds its
// objects as locals, and their order of declaration decides the order of clean-up.
class TestForm1 : public QObject {
    Q_OBJECT

private slots:
    void startup_data();
    void startup();
    void typingFeedsTheStateOnEveryKeystroke_data();
    void typingFeedsTheStateOnEveryKeystroke();
    void copyUsesTheTextsJustTyped();
    void copyReportsTheToolsExitCode_data();
    void copyReportsTheToolsExitCode();
    void exitWithALineBreakInAFolderSaysSoOnce();
    void closingTheWindowSavesNothing();
    void windowMatchesItsLayout();
    void captionsFitTheUsersFont_data();
    void captionsFitTheUsersFont();
    void focusRingShowsFromTheStart();
    void tabOrderAndFirstFocus();
    void latin1FolderSurvivesStartupCopyAndExit();
    void foldersAreNamedForScreenReadersAndHaveTips();
    void keyInTheFieldOpensTheFolderDialog_data();
    void keyInTheFieldOpensTheFolderDialog();
    void windowsCarryTheProgramIcon();
    void folderDialogStartsInTheNamedFolderAndPutsTheChoiceIn();
    void folderDialogStart_data();
    void folderDialogStart();
    void folderDialogConfirmingTheShownFolderChangesNothing();
    void messageBoxShowsCaptionTextIconAndOneButton_data();
    void messageBoxShowsCaptionTextIconAndOneButton();
    void focusComesBackAfterAboutAndOptions_data();
    void focusComesBackAfterAboutAndOptions();
    void fixedWindowsOfferNoMaximise();
};

void TestForm1::startup_data() {
    QTest::addColumn<QByteArray>("file");  // null: no settings file
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    // The box and the state get a column each because the state has three values and the box shows
    // two, so one cannot be derived from the other.
    QTest::addColumn<bool>("createLogfileBox");
    QTest::addColumn<int>("createLogfile");

    QTest::newRow("no settings file") << QByteArray() << QStringList() << ""
                                      << "" << true << int(tsTrue);
    QTest::newRow("folders in the file") << kFoldersFile << QStringList() << "/data/from here"
                                         << "/data/to" << true << int(tsTrue);
    // Same file as the row above, so the empty folders can only come from the argument.
    QTest::newRow("-ini leaves the file unread") << kFoldersFile << QStringList{"-ini"} << ""
                                                 << "" << true << int(tsTrue);
    QTest::newRow("CreateLogfile FALSE")
        << QByteArray("[Robocopy]\r\nCreateLogfile=FALSE\r\n") << QStringList() << ""
        << "" << false << int(tsFalse);
    // A key without a value gives tsUnset, while a missing key, as in the first two rows, gives
    // tsTrue. The box is ticked in both cases.
    QTest::newRow("CreateLogfile empty")
        << QByteArray("[Robocopy]\r\nCreateLogfile=\r\n") << QStringList() << ""
        << "" << true << int(tsUnset);
}

// Checks the controls and the state behind them separately, so a field that is filled without
// feeding the state, or the reverse, fails.
void TestForm1::startup() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(bool, createLogfileBox);
    QFETCH(int, createLogfile);

    WorkingFolder folder;
    // isNull() decides, not isEmpty(): an empty but non-null array would still be written, as an
    // empty file. Writing has to come before the program is built, or start-up would find nothing.
    if (!file.isNull()) folder.WriteSettings(file);
    StartedProgram program(ToStd(arguments));

    QCOMPARE(program.form1->windowTitle(), QString("Ferrydock v1.10"));
    QCOMPARE(program.main.DirectoryEdit1->text(), source);
    QCOMPARE(program.main.DirectoryEdit2->text(), destination);
    // Two windows each have a CheckBox1. The one here is "Remember folder names?"; the one in the
    // Options window turns on the note about extra files.
    QVERIFY(program.main.CheckBox1->isChecked());
    QCOMPARE(program.options.CheckBox2->isChecked(), createLogfileBox);
    QVERIFY(!program.options.CheckBox1->isChecked());
    QVERIFY(!program.form2()->isVisible());

    QCOMPARE(QString::fromStdString(program.state.Source), source);
    QCOMPARE(QString::fromStdString(program.state.Destination), destination);
    QCOMPARE(int(program.state.CreateLogfile), createLogfile);
    // Unset goes with an unticked box here, whereas an unset CreateLogfile goes with a ticked one.
    QCOMPARE(program.state.WarnExtraFiles, tsUnset);
    QCOMPARE(program.messages.shown.size(), size_t(0));
    // Start-up reads the file and never writes it.
    QCOMPARE(folder.ReadSettings(), file.isNull() ? QByteArray() : file);
    // An empty result from ReadSettings() fits a missing file as well as an empty one; this check
    // tells the two apart.
    QCOMPARE(folder.HasSettings(), !file.isNull());
}

void TestForm1::typingFeedsTheStateOnEveryKeystroke_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("source") << "DirectoryEdit1";
    QTest::newRow("destination") << "DirectoryEdit2";
}

void TestForm1::typingFeedsTheStateOnEveryKeystroke() {
    QFETCH(QString, field);
    WorkingFolder folder;
    StartedProgram program;
    auto* edit = program.form1->findChild<FolderEdit*>(field);
    QVERIFY(edit != nullptr);
    // A reference, so each comparison sees the state as the latest key left it. A copy would stay
    // at its start-up value.
    std::string& target =
        field == "DirectoryEdit1" ? program.state.Source : program.state.Destination;
    // The blank and the trailing slash show that nothing is trimmed or tidied: 13 keys go in, and
    // the state must match after each one.
    const std::string path = "/srv/my data/";

    QString typed;
    for (const QChar c : QString::fromStdString(path)) {
        QTest::keyClicks(edit, QString(c));
        typed += c;
        QCOMPARE(QString::fromStdString(target), typed);
    }
    QCOMPARE(target, path);
    // Deleting walks back through the same 13 prefixes. The last step matters most: an emptied
    // field has to empty the state too, not leave "/" behind.
    while (!typed.isEmpty()) {
        QTest::keyClick(edit, Qt::Key_Backspace);
        typed.chop(1);
        QCOMPARE(QString::fromStdString(target), typed);
    }
    QVERIFY(target.empty());
}

void TestForm1::copyUsesTheTextsJustTyped() {
    WorkingFolder folder;
    StartedProgram program;
    program.state.Executable = FAKE_COPYTOOL;
    const QString record = folder.Path("arguments");
    // The helper tool is steered through the environment: where to record its arguments and which
    // code to exit with. The variables outlive this case, so every case that starts the tool sets
    // both again before the click.
    qputenv("FAKE_COPYTOOL_RECORD", record.toLocal8Bit());
    qputenv("FAKE_COPYTOOL_EXIT", "1");

    QTest::keyClicks(program.main.DirectoryEdit1, "/from");
    QTest::keyClicks(program.main.DirectoryEdit2, "/to/x");
    // "/to/x" less its last character is "/to/", so the tool must receive the text as it stands
    // after the final key, trailing slash included.
    QTest::keyClick(program.main.DirectoryEdit2, Qt::Key_Backspace);
    QTest::mouseClick(program.main.Button1, Qt::LeftButton);

    // Reading straight after the click relies on the copy being over by the time the click
    // returns.
    QFile recorded(record);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    const std::vector<std::string> arguments = NulSeparated(recorded.readAll());
    // More arguments may follow the two folders, so only a minimum is asked for; it also keeps the
    // indexing below in range.
    QVERIFY(arguments.size() >= 2);
    QCOMPARE(arguments[0], std::string("/from"));
    QCOMPARE(arguments[1], std::string("/to/"));
    QCOMPARE(program.messages.shown.size(), size_t(1));
    QCOMPARE(program.messages.shown[0].text, std::string("Copied files ok."));
}

void TestForm1::copyReportsTheToolsExitCode_data() {
    QTest::addColumn<QString>("executable");  // empty: the helper copy tool
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("warnExtraFiles");  // ticked in the Options window
    QTest::addColumn<QString>("text");
    // The same values appear in the message box test, which ties them to icons: 0x10 critical,
    // 0x30 warning, 0x40 information.
    QTest::addColumn<uint>("flags");
    QTest::addColumn<bool>("toolRan");

    const QString ok = "Copied files ok";
    QTest::newRow("1") << "" << QByteArray("1") << "/b" << false << ok + "." << 0x40u << true;
    // Code 3 alone has no full stop after "ok", unlike code 1. With extra files noted, the stop
    // returns because two more lines follow. The texts are compared exactly, so these small
    // differences count.
    QTest::newRow("3") << "" << QByteArray("3") << "/b" << false << ok << 0x40u << true;
    QTest::newRow("3, extra files noted")
        << "" << QByteArray("3") << "/b" << true
        << "Copied files ok.\r\nFound extra files in destination\r\nthat are not in source folder."
        << 0x40u << true;
    QTest::newRow("2, extra files noted")
        << "" << QByteArray("2") << "/b" << true
        << "No files to copy.\r\nFound extra files in destination\r\nthat are not in source folder."
        << 0x30u << true;
    QTest::newRow("7") << "" << QByteArray("7") << "/b" << false
                       << "WARNING: minor errors - see log." << 0x30u << true;
    QTest::newRow("16") << "" << QByteArray("16") << "/b" << false << "FAILED: NO FILES COPIED!"
                        << 0x10u << true;
    QTest::newRow("0") << "" << QByteArray("0") << "/b" << false
                       << "ERROR! NO FILES WERE COPIED\r\nPlease see log." << 0x10u << true;
    QTest::newRow("tool missing") << "no-such-copy-tool" << QByteArray("1") << "/b" << false
                                  << "Robocopy failed." << 0x10u << false;
    // The test body sets the source to "/a", so this destination equals it. The refusal has to
    // come before the tool is started, which is why toolRan is false although the tool itself
    // exists.
    QTest::newRow("equal folders")
        << "" << QByteArray("1") << "/a" << false
        << "Source and destination folders must be different." << 0x10u << false;
}

void TestForm1::copyReportsTheToolsExitCode() {
    QFETCH(QString, executable);
    QFETCH(QByteArray, exitCode);
    QFETCH(QString, destination);
    QFETCH(bool, warnExtraFiles);
    QFETCH(QString, text);
    QFETCH(uint, flags);
    QFETCH(bool, toolRan);

    WorkingFolder folder;
    StartedProgram program;
    program.state.Executable = executable.isEmpty() ? FAKE_COPYTOOL : executable.toStdString();
    const QString record = folder.Path("arguments");
    qputenv("FAKE_COPYTOOL_RECORD", record.toLocal8Bit());
    qputenv("FAKE_COPYTOOL_EXIT", exitCode);
    // setText() instead of key presses: the state has to follow changes made by code as well,
    // since the copy takes its folders from there.
    program.main.DirectoryEdit1->setText("/a");
    program.main.DirectoryEdit2->setText(destination);
    // Ticked without pressing "Ok": the next copy already uses it.
    if (warnExtraFiles) {
        // click() toggles, and start-up without a settings file leaves this box unticked, so one
        // click ticks it.
        program.main.Options->trigger();
        program.options.CheckBox1->click();
    }

    program.main.Button1->click();

    QCOMPARE(program.messages.shown.size(), size_t(1));
    QCOMPARE(QString::fromStdString(program.messages.shown[0].text), text);
    QCOMPARE(program.messages.shown[0].caption, std::string("Ferrydock"));
    QCOMPARE(uint(program.messages.shown[0].flags), flags);
    // The test never creates the record file itself, so its presence shows that the tool ran.
    QCOMPARE(QFile::exists(record), toolRan);
}

// Written out as it stands, this destination would add a section "[Other]" and a key "foo" to the
// settings file. The old destination has to stay in the file instead, with one message to say so,
// and the program must still end.
void TestForm1::exitWithALineBreakInAFolderSaysSoOnce() {
    WorkingFolder folder;
    folder.WriteSettings(kFoldersFile);
    StartedProgram program;
    program.main.DirectoryEdit2->setText("/data/d\r\n[Other]\r\nfoo=bar");

    program.main.Button2->click();

    QCOMPARE(program.endCalls, 1);
    QCOMPARE(program.messages.shown.size(), size_t(1));
    // Only a part of the sentence is matched, so the words around it may change without breaking
    // the test.
    QVERIFY(program.messages.shown[0].text.find("destination folder could not be remembered") !=
            std::string::npos);
    QCOMPARE(program.messages.shown[0].caption, std::string("Ferrydock"));
    const QByteArray saved = folder.ReadSettings();
    // The line breaks on both sides pin down a whole line. Without the closing one, a saved value
    // such as "/data/to2" would pass too.
    QVERIFY2(saved.contains("\r\nDestination=/data/to\r\n"), saved.constData());
    QVERIFY2(!saved.contains("[Other]"), saved.constData());
}

void TestForm1::closingTheWindowSavesNothing() {
    WorkingFolder folder;
    folder.WriteSettings(kFoldersFile);
    StartedProgram program;
    program.form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(program.form1));
    program.main.DirectoryEdit1->setText("/changed");
    // With a changed folder and the remember box ticked, there is something to save. The unchanged
    // file below therefore shows that closing the window does not save, rather than that nothing
    // had to be saved.
    QVERIFY(program.main.CheckBox1->isChecked());

    QVERIFY(program.form1->close());

    QVERIFY(!program.form1->isVisible());
    // endCalls goes up when "Exit" is pressed, as the tests of Button2 show; closing the window
    // must not take that path.
    QCOMPARE(program.endCalls, 0);
    QCOMPARE(folder.ReadSettings(), kFoldersFile);
}

void TestForm1::windowMatchesItsLayout() {
    WorkingFolder folder;
    StartedProgram program;
    TForm1& form = *program.form1;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Expected places are read from the stored layout, so moving a control there needs no change
    // in the loop below. Only the overall size is also written out as numbers.
    const layout::Layout stored = layout::LoadLayout("Form1");
    // Stored lengths are converted to the density Qt works with before they are compared: 617
    // becomes 494 and 241 becomes 193, rounded to whole pixels.
    auto px = [](int value) { return layout::Scale(value, kQtDpi); };

    QCOMPARE(form.centralWidget()->size(), QSize(494, 193));  // 617 by 241 at 96 per inch
    // On Wayland only the minimum is pinned to the window's size; the comment on
    // fixedWindowsOfferNoMaximise gives the reason.
    if (OnWayland()) {
        QCOMPARE(form.minimumSize(), form.size());
    } else {
        QCOMPARE(form.minimumSize(), form.maximumSize());  // no resizing
    }
    // The menu bar sits above the client area and its height varies with font and style, so it is
    // measured and added instead of being part of a fixed total.
    QCOMPARE(form.height(), form.menuBar()->height() + 193);
    for (const layout::Control& control : stored.controls) {
        auto* widget =
            form.centralWidget()->findChild<QWidget*>(QString::fromStdString(control.name));
        QVERIFY2(widget != nullptr, control.name.c_str());
        QCOMPARE(widget->pos(), QPoint(px(control.left), px(control.top)));
        QCOMPARE(widget->height(), px(control.height));
        // A control that sizes itself may grow to fit its caption, so the stored width is only its
        // lower limit. Position and height stay exact for both kinds.
        if (control.autoSize) {
            QVERIFY(widget->width() >= px(control.width));
        } else {
            QCOMPARE(widget->width(), px(control.width));
        }
        // The helper returns an empty string when the caption fits and a description when it does
        // not, so the result also serves as the failure text.
        const QString overflow = CaptionOverflow(widget);
        QVERIFY2(overflow.isEmpty(), qPrintable(overflow));
    }
    QCOMPARE(program.main.Label1->text(), QString("Source Folder"));
    QCOMPARE(program.main.Label2->text(), QString("Destination Folder"));
    QCOMPARE(program.main.Button1->text(), QString(" Copy files"));
    QCOMPARE(program.main.Button2->text(), QString("Exit"));
    QCOMPARE(program.main.CheckBox1->text(), QString("Remember folder names?"));
    for (QPushButton* button : {program.main.Button1, program.main.Button2}) {
        // With either property on, Enter could press a button that does not have the focus.
        // tabOrderAndFirstFocus checks the same rule with a real key.
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->isDefault());
    }
    for (FolderEdit* edit : {program.main.DirectoryEdit1, program.main.DirectoryEdit2}) {
        QCOMPARE(edit->Button()->width(), px(29));
        // QRect::right() is left plus width minus 1, so in a field 200 wide a button flush with
        // the edge has right() at 199.
        QCOMPARE(edit->Button()->geometry().right(), edit->width() - 1);
    }

    // Two commands straight on the bar, no sub-menus.
    const QList<QAction*> commands = form.menuBar()->actions();
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands[0]->objectName(), QString("Options"));
    QCOMPARE(commands[0]->text(), QString("Options"));
    QCOMPARE(commands[1]->objectName(), QString("About"));
    QCOMPARE(commands[1]->text(), QString("About"));
    for (QAction* command : commands) QVERIFY(command->menu() == nullptr);
}

void TestForm1::captionsFitTheUsersFont_data() {
    QTest::addColumn<int>("points");
    QTest::newRow("9 pt") << 9;
    QTest::newRow("11 pt") << 11;
    QTest::newRow("14 pt") << 14;
}

void TestForm1::captionsFitTheUsersFont() {
    QFETCH(int, points);
    const QFont before = QApplication::font();
    // Set before the program is built, so that both windows are created and laid out with the
    // row's font.
    QApplication::setFont(QFont("DejaVu Sans", points));
    // A failing QVERIFY returns from the middle of the slot, so a destructor puts the font back;
    // otherwise one failure would change the font for later cases. Declared before the program, it
    // runs after the windows are gone.
    const struct Restore {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{before};
    WorkingFolder folder;
    StartedProgram program;
    program.form1->show();
    program.main.Options->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(program.form2()));

    // geometry() is relative to the parent, so each entry has to be the widget the controls sit
    // in: the central widget below the menu bar for Form1, the window itself for Form2.
    const std::pair<QWidget*, const char*> windows[] = {{program.form1->centralWidget(), "Form1"},
                                                        {program.form2(), "Form2"}};
    for (const auto& [client, name] : windows) {
        const layout::Layout stored = layout::LoadLayout(name);
        // Holds the controls already checked, so every pair is compared once: four controls make 0
        // + 1 + 2 + 3 = 6 comparisons.
        std::vector<QWidget*> controls;
        for (const layout::Control& control : stored.controls) {
            auto* widget = client->findChild<QWidget*>(QString::fromStdString(control.name));
            QVERIFY2(widget != nullptr, control.name.c_str());
            const QString overflow = CaptionOverflow(widget);
            QVERIFY2(overflow.isEmpty(), qPrintable(overflow));
            // Wholly inside the window, and clear of every other control.
            QVERIFY2(client->rect().contains(widget->geometry()), control.name.c_str());
            for (QWidget* other : controls) {
                QVERIFY2(!other->geometry().intersects(widget->geometry()),
                         qPrintable(other->objectName() + " and " + widget->objectName()));
            }
            controls.push_back(widget);
        }
    }
}

void TestForm1::focusRingShowsFromTheStart() {
    WorkingFolder folder;
    StartedProgram program;
    // hasFocus() is true only inside the active window, so showing the window would not be enough
    // here.
    QVERIFY(ShownActive(program.form1));
    // No key pressed yet, and the focused button already looks different
    // from the same button without the focus.
    QVERIFY(program.main.Button1->hasFocus());
    // The first picture must be taken while Button1 still has the focus. Only a difference between
    // the two pictures is asked for, not a particular look, so the test holds under any style that
    // marks the focus.
    const QImage focused = program.main.Button1->grab().toImage();
    program.main.Button2->setFocus();
    QVERIFY(program.main.Button1->grab().toImage() != focused);
}

void TestForm1::tabOrderAndFirstFocus() {
    WorkingFolder folder;
    StartedProgram program;
    QVERIFY(ShownActive(program.form1));

    // Five Tabs from the first control pass the other four and wrap round, giving six names with
    // Button1 at both ends. The small buttons inside the folder fields must not turn up as stops
    // of their own.
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, (QStringList{"Button1", "Button2", "DirectoryEdit1", "DirectoryEdit2",
                                   "CheckBox1", "Button1"}));
    // No default button: Enter on a field presses nothing.
    QTest::keyClick(program.main.DirectoryEdit1, Qt::Key_Return);
    QCOMPARE(program.messages.shown.size(), size_t(0));
    QCOMPARE(program.endCalls, 0);

    // Enter presses the focused button: "Exit" ends the program.
    program.main.Button2->setFocus();
    // The counterpart of the check above: the same key does nothing in a field but presses a
    // button that has the focus.
    QTest::keyClick(program.main.Button2, Qt::Key_Return);
    QCOMPARE(program.endCalls, 1);
}

void TestForm1::folderDialogStartsInTheNamedFolderAndPutsTheChoiceIn() {
    WorkingFolder folder;
    QVERIFY(QDir().mkpath(folder.Path("start")));
    QVERIFY(QDir().mkpath(folder.Path("chosen")));
    StartedProgram program;
    program.main.DirectoryEdit1->setText(folder.Path("start"));

    QString startedIn;
    // The click below returns only after the dialog has closed, so the variables captured by
    // reference are alive while the inspection runs and filled in when they are compared.
    WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        startedIn = dialog->directory().absolutePath();
        dialog->setDirectory(folder.Path("chosen"));
        // QFileDialog declares accept() protected while QDialog has it public, hence the cast. The
        // call is virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    program.main.DirectoryEdit1->Button()->click();

    QCOMPARE(startedIn, folder.Path("start"));
    QCOMPARE(program.main.DirectoryEdit1->text(), folder.Path("chosen"));
    QCOMPARE(QString::fromStdString(program.state.Source), folder.Path("chosen"));
}

void TestForm1::folderDialogStart_data() {
    // The rows whose text names no existing folder expect it unchanged in the dialog's name box,
    // so that the user can correct it there; the row with an existing folder expects the box
    // empty.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("startsIn");  // empty: the default place
    QTest::addColumn<QString>("nameBox");
    QTest::newRow("not a folder") << "not a folder"
                                  << ""
                                  << "not a folder";
    QTest::newRow("deep path to nowhere") << "/nonexistent/deeper/x"
                                          << ""
                                          << "/nonexistent/deeper/x";
    // The test body creates "sub" in the working folder, so a relative text has to be resolved
    // against that folder.
    QTest::newRow("relative folder") << "sub"
                                     << "sub"
                                     << "";
    // The first part of this path exists, yet the whole text is still expected in the name box.
    QTest::newRow("relative path to nowhere") << "sub/none/x"
                                              << ""
                                              << "sub/none/x";
}

void TestForm1::folderDialogStart() {
    QFETCH(QString, text);
    QFETCH(QString, startsIn);
    QFETCH(QString, nameBox);
    WorkingFolder folder;
    QVERIFY(QDir().mkpath(folder.Path("sub")));
    StartedProgram program;
    program.main.DirectoryEdit2->setText(text);

    QString shownName, shownFolder;
    WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        // "fileNameEdit" is the object name of the line edit inside Qt's own file dialog. If it is
        // not found, shownName stays empty and the rows that expect a name fail.
        if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) shownName = edit->text();
        shownFolder = dialog->directory().absolutePath();
        dialog->reject();
    });
    program.main.DirectoryEdit2->Button()->click();

    QCOMPARE(shownName, nameBox);
    // Where the dialog opens by default is left open, so the folder is compared only for rows that
    // name one.
    if (!startsIn.isEmpty()) QCOMPARE(shownFolder, folder.Path(startsIn));
    // Cancelled: nothing changes.
    QCOMPARE(program.main.DirectoryEdit2->text(), text);
    QCOMPARE(QString::fromStdString(program.state.Destination), text);
}

void TestForm1::latin1FolderSurvivesStartupCopyAndExit() {
    WorkingFolder folder;
    // 0xE9 and 0xF6 are letters in Latin-1 but not valid UTF-8 where they stand here, so the paths
    // are built as std::string; going through QString would lose the bytes.
    const std::string source = folder.Path("caf").toStdString() + "\xe9";
    const std::string destination = folder.Path("d").toStdString() + "\xf6st";
    // Created through std::filesystem so that the raw bytes reach the disk unchanged. The guard
    // below is declared after the working folder and so runs before it, removing this name before
    // the folder around it is cleaned up.
    std::filesystem::create_directory(source);
    // QTemporaryDir cannot remove a name that is not UTF-8.
    const RemovedAtEnd removed{source};
    const QByteArray file = "[Robocopy]\r\nSource=" + QByteArray::fromStdString(source) +
                            "\r\nDestination=" + QByteArray::fromStdString(destination) + "\r\n";
    folder.WriteSettings(file);

    StartedProgram program;
    // Shown readably, kept exactly.
    QCOMPARE(program.main.DirectoryEdit1->text(), folder.Path("caf") + QChar(0xFFFD));
    // The single bad byte turns into a single U+FFFD, and the "st" after it is unharmed.
    QCOMPARE(program.main.DirectoryEdit2->text(), folder.Path("d") + QChar(0xFFFD) + "st");
    QCOMPARE(program.state.Source, source);
    QCOMPARE(program.state.Destination, destination);

    // Typing changes the text; taking the typing back gives the bytes again.
    program.main.DirectoryEdit1->end(false);
    // end(false) has put the cursor behind the last character without selecting anything, so the
    // letter is appended. After an edit the state takes the shown text, replacement character
    // included.
    QTest::keyClicks(program.main.DirectoryEdit1, "x");
    QCOMPARE(QString::fromStdString(program.state.Source),
             folder.Path("caf") + QChar(0xFFFD) + "x");
    QTest::keyClick(program.main.DirectoryEdit1, Qt::Key_Backspace);
    // The field shows the loaded text again, so the state must return to the byte 0xE9 and not
    // keep the EF BF BD that encodes U+FFFD.
    QCOMPARE(program.state.Source, source);

    program.state.Executable = FAKE_COPYTOOL;
    const QString record = folder.Path("arguments");
    qputenv("FAKE_COPYTOOL_RECORD", record.toLocal8Bit());
    qputenv("FAKE_COPYTOOL_EXIT", "1");
    program.main.Button1->click();
    QFile recorded(record);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    const std::vector<std::string> arguments = NulSeparated(recorded.readAll());
    QVERIFY(arguments.size() >= 2);
    QCOMPARE(arguments[0], source);
    QCOMPARE(arguments[1], destination);

    program.main.Button2->click();
    QCOMPARE(program.endCalls, 1);
    const QByteArray saved = folder.ReadSettings();
    // Completes the round trip: what start-up read, "Exit" has to write back byte for byte, though
    // the field can only show a replacement.
    QVERIFY2(saved.contains("\r\nSource=" + QByteArray::fromStdString(source) + "\r\n"),
             saved.constData());
    QVERIFY2(saved.contains("\r\nDestination=" + QByteArray::fromStdString(destination) + "\r\n"),
             saved.constData());
}

void TestForm1::foldersAreNamedForScreenReadersAndHaveTips() {
    WorkingFolder folder;
    StartedProgram program;
    // Asks Qt's accessibility layer, which is also what screen readers are served from, instead of
    // reading widget properties. A missing interface yields a marker text, so the comparison fails
    // with a readable value rather than on a null pointer.
    const auto accessible = [](QObject* object, QAccessible::Text text) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
        return face != nullptr ? face->text(text) : QString("<no interface>");
    };
    struct Field {
        QLabel* label;
        FolderEdit* edit;
        QString name;
        QString buttonName;
    };
    for (const Field& field : {Field{program.main.Label1, program.main.DirectoryEdit1,
                                     "Source Folder", "Choose the source folder"},
                               Field{program.main.Label2, program.main.DirectoryEdit2,
                                     "Destination Folder", "Choose the destination folder"}}) {
        QCOMPARE(field.label->buddy(), field.edit);
        QCOMPARE(accessible(field.edit, QAccessible::Name), field.name);
        QCOMPARE(accessible(field.edit->Button(), QAccessible::Name), field.buttonName);
        const QString description = accessible(field.edit->Button(), QAccessible::Description);
        // The name stands in mid-sentence there, hence lower case: the description has to contain
        // "source folder" or "destination folder".
        QVERIFY2(description.contains(field.name.toLower()), qPrintable(description));
        QCOMPARE(field.edit->Button()->toolTip(), field.buttonName);
        QVERIFY(field.edit->toolTip().contains("Alt+Down"));
    }
    // The element type is spelled out because pointers to push buttons and to check boxes differ,
    // and a braced list cannot deduce a common base from them.
    for (QWidget* control : std::initializer_list<QWidget*>{
             program.main.Button1, program.main.Button2, program.main.CheckBox1,
             program.options.CheckBox1, program.options.CheckBox2, program.options.Button1}) {
        QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
    }
}

void TestForm1::keyInTheFieldOpensTheFolderDialog_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier) << true;
    QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << true;
    // The counter-example: it keeps the shortcut from being satisfied by code that ignores the
    // modifier.
    QTest::newRow("Down alone") << int(Qt::Key_Down) << int(Qt::NoModifier) << false;
}

void TestForm1::keyInTheFieldOpensTheFolderDialog() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);
    WorkingFolder folder;
    StartedProgram program;
    for (FolderEdit* edit : {program.main.DirectoryEdit1, program.main.DirectoryEdit2}) {
        edit->setText("typed");
        bool opened = false;
        // WhenModalOpens would not do here, as it fails when no dialog appears, which is what one
        // row expects. This version just leaves `opened` false.
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                opened = true;
                dialog->reject();
            }
        });
        QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // If the key opened no dialog, no event loop may have run yet and the timer is still
        // waiting. It has to fire now, because its lambda refers to `opened`, which ends with this
        // pass of the loop.
        QCoreApplication::processEvents();
        QCOMPARE(opened, opens);
        QCOMPARE(edit->text(), QString("typed"));
    }
}

void TestForm1::windowsCarryTheProgramIcon() {
    WorkingFolder folder;
    StartedProgram program;
    program.form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(program.form1));
    // windowHandle() is null until the widget has a native window, so the form is shown first.
    const QIcon icon = program.form1->windowHandle()->icon();
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (const QSize size : {QSize(16, 16), QSize(48, 48), QSize(256, 256)}) {
        QVERIFY2(sizes.contains(size), qPrintable(QString::number(size.width())));
    }
    // The Options window has not been shown here, so the widget is asked rather than a window
    // handle.
    QVERIFY(!program.form2()->windowIcon().isNull());
}

void TestForm1::folderDialogConfirmingTheShownFolderChangesNothing() {
    WorkingFolder folder;
    QVERIFY(QDir().mkpath(folder.Path("same")));
    StartedProgram program;
    program.main.DirectoryEdit1->setText(folder.Path("same"));

    // Accepts without touching anything: the dialog has to hand back the folder it was opened on,
    // not its parent or an empty text.
    WhenModalOpens<QFileDialog>(
        [](QFileDialog* dialog) { static_cast<QDialog*>(dialog)->accept(); });
    program.main.DirectoryEdit1->Button()->click();

    QCOMPARE(program.main.DirectoryEdit1->text(), folder.Path("same"));
    QCOMPARE(QString::fromStdString(program.state.Source), folder.Path("same"));
}

void TestForm1::messageBoxShowsCaptionTextIconAndOneButton_data() {
    QTest::addColumn<uint>("flags");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("closeKey");  // 0: the close box
    // Each row pairs an icon with a different way out, so Escape, the close box and Enter are all
    // covered by three rows.
    QTest::newRow("error, Esc") << 0x10u << int(QMessageBox::Critical) << int(Qt::Key_Escape);
    QTest::newRow("warning, close box") << 0x30u << int(QMessageBox::Warning) << 0;
    QTest::newRow("information, Enter")
        << 0x40u << int(QMessageBox::Information) << int(Qt::Key_Return);
}

void TestForm1::messageBoxShowsCaptionTextIconAndOneButton() {
    QFETCH(uint, flags);
    QFETCH(int, icon);
    QFETCH(int, closeKey);
    QtMessageSink sink;
    QString title, text;
    // -1 is no QMessageBox icon, so an inspection that never ran cannot pass for one that found
    // the right icon.
    int shownIcon = -1;
    qsizetype buttons = 0;
    bool modal = false;
    WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        shownIcon = box->icon();
        buttons = box->buttons().size();
        modal = box->isModal();
        if (closeKey != 0) {
            QTest::keyClick(box, Qt::Key(closeKey));
        } else {
            box->close();
        }
    });
    // Returns only once the box has closed.
    sink.ShowMessage("<b>two</b>\r\nlines", "Ferrydock", flags);

    QCOMPARE(title, QString("Ferrydock"));
    // The tags have to stay in the text as they are, and CR LF has to arrive as one line feed.
    QCOMPARE(text, QString("<b>two</b>\nlines"));
    QCOMPARE(shownIcon, icon);
    QCOMPARE(buttons, qsizetype(1));
    QVERIFY(modal);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestForm1::focusComesBackAfterAboutAndOptions_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("About") << "About";
    QTest::newRow("About from the keyboard") << "About keys";
    QTest::newRow("Options") << "Options";
}

// The user's place in the main window is where the keyboard comes back to
// after About or Options, closed with Escape: Enter works at once. The
// windows open over their owner, as its transient children.
void TestForm1::focusComesBackAfterAboutAndOptions() {
    QFETCH(QString, window);
    WorkingFolder folder;
    // The program with its real message boxes.
    struct WithBoxes : StartedCore {
        // The order of these members matters: `boxed` uses the front end's messages and a callback
        // that counts in `ended`, and `windows` uses `boxed` and the front end. Each must come
        // after what it uses.
        QtFrontEnd frontEnd;
        int ended = 0;
        WindowContext boxed{state, settings, frontEnd.Messages(), [this] { ++ended; }, nullptr};
        ProgramWindows windows{boxed, frontEnd};
        WithBoxes() : StartedCore({}) {}
        // Members are destroyed in reverse order, so `windows` and `boxed` would go before the
        // front end. Resetting the main window here removes it while they still exist.
        ~WithBoxes() { frontEnd.main.reset(); }
    } program;
    TForm1* main = program.frontEnd.main.get();
    const Form1Controls controls(main);
    QVERIFY(ShownActive(main));
    // Moves the focus off Button1, its starting place, so that a focus merely reset to the first
    // control would be noticed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(controls.Button2->hasFocus());  // "Exit"

    QWindow* owner = nullptr;
    // Menu bar items are actions, not widgets, so a click needs the item's rectangle. It is taken
    // after the window is shown, when the bar has been laid out.
    const QRect item =
        main->menuBar()->actionGeometry(window == "Options" ? controls.Options : controls.About);
    if (window == "About keys") {
        WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
            QVERIFY(QTest::qWaitFor([box] { return QApplication::activeWindow() == box; }));
            owner = box->windowHandle()->transientParent();
            // This row closes the box with Enter; the other two use Escape.
            QTest::keyClick(box, Qt::Key_Return);
        });
        // Alt alone takes the keyboard to the menu bar; About is its second item.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Alt);
        QVERIFY(QTest::qWaitFor([main] { return main->menuBar()->hasFocus(); }));
        QTest::keyClick(main->menuBar(), Qt::Key_Right);
        QTest::keyClick(main->menuBar(), Qt::Key_Return);
    } else if (window == "About") {
        WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
            QVERIFY(QTest::qWaitFor([box] { return QApplication::activeWindow() == box; }));
            owner = box->windowHandle()->transientParent();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QTest::mouseClick(main->menuBar(), Qt::LeftButton, {}, item.center());
    } else {
        QTest::mouseClick(main->menuBar(), Qt::LeftButton, {}, item.center());
        // The click returns while Options is still open, so this window is driven in line, without
        // a queued inspection.
        TForm2* options = program.frontEnd.options;
        QVERIFY(QTest::qWaitFor([options] { return QApplication::activeWindow() == options; }));
        owner = options->windowHandle()->transientParent();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!options->isVisible());
    }
    // `owner` is still null if the inspection never got that far, so this also shows that it ran.
    QVERIFY(owner == main->windowHandle());
    // Activation comes back from the window system with a delay, so both the window and the focus
    // are waited for. The focus can only be there once the window is active.
    QVERIFY(QTest::qWaitFor([main] { return QApplication::activeWindow() == main; }));
    QVERIFY(QTest::qWaitFor([&controls] { return controls.Button2->hasFocus(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(program.ended, 1);
}

// A window of a fixed size offers no maximise, and a dialog neither
// minimise nor maximise, where the window system lets a program say so: X11
// has the hints and a maximum size. On Wayland the hints are all Qt has:
// weston ends a client whose window does not take a maximised size, so
// there the window keeps its size only as a minimum.
void TestForm1::fixedWindowsOfferNoMaximise() {
    WorkingFolder folder;
    StartedProgram program;
    QVERIFY(ShownActive(program.form1));
    program.main.Options->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(program.form2()));
    for (QWidget* widget :
         {static_cast<QWidget*>(program.form1), static_cast<QWidget*>(program.form2())}) {
        // The QWindow is asked rather than the widget, since its flags and sizes are the ones
        // handed to the window system.
        const QWindow* shown = widget->windowHandle();
        QVERIFY(!(shown->flags() & Qt::WindowMaximizeButtonHint));
        const bool dialog = widget == program.form2();
        QCOMPARE(bool(shown->flags() & Qt::WindowMinimizeButtonHint), !dialog);
        // Equal limits leave no other size to take, which is what makes the window fixed.
        if (!OnWayland()) QCOMPARE(shown->maximumSize(), shown->minimumSize());
    }
}

// Supplies the main() that creates the QApplication and runs the slots. The .moc include has to
// follow because a Q_OBJECT class defined in a .cpp needs its generated code compiled in the same
// file.
QTEST_MAIN(TestForm1)
#include "form1_test.moc"
