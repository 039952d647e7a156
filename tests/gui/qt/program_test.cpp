// The real `ferrydock` program: both ways out end it with exit code 0, and
// only "Exit" with the box ticked writes the settings file; Qt's own options
// are ignored like any other argument; without a usable display it says so
// and ends with exit code 1; the desktop entry starts it in the user's own
// Ferrydock folder.
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>

#include "qt_fixture.h"

namespace {

// The program run in `folder` with `environment` on top of the test's own,
// less the variables named in `unset`.
struct Run {
    // These defaults stand for a run that never ended by itself: RunProgram returns them untouched
    // after a timeout, so a hung program fails both the NormalExit check and the exit code check.
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out, err;
};
// Names in `unset` are removed before `environment` is added, so a variable in both ends up set.
// noUsableDisplay relies on this: it strips all the display variables and puts back only those its
// row gives.
Run RunProgram(const WorkingFolder& folder, const QStringList& arguments,
               const QMap<QString, QString>& environment, const QStringList& unset = {}) {
    QProcess program;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const QString& name : unset) variables.remove(name);
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        variables.insert(it.key(), it.value());
    }
    program.setProcessEnvironment(variables);
    // The program finds its settings file through the working directory, so the test reads and
    // writes that file in the same folder.
    program.setWorkingDirectory(folder.Path("."));
    program.start(FERRYDOCK_SCRIPTED, arguments);
    Run run;
    // A program still running after 20 seconds is killed and waited for, so that no child outlives
    // its QProcess. Whatever it had printed is dropped.
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exitCode = program.exitCode();
    run.status = program.exitStatus();
    run.out = program.readAllStandardOutput();
    run.err = program.readAllStandardError();
    return run;
}

}  // namespace

// A slot ending in _data fills the rows for the slot it is named after, which then runs once for
// each row. The tests that start the program make a WorkingFolder inside the test body, so no
// settings carry over from one row to the next.
class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void waysOut_data();
    void waysOut();
    void installedProgramKnowsNoTestVariable();
    void latin1FolderKeptThroughExit();
    void qtOptionsAreIgnored_data();
    void qtOptionsAreIgnored();
    void noUsableDisplay_data();
    void noUsableDisplay();
    void desktopEntryIsValid();
    void desktopEntryStartsInTheUsersFerrydockFolder_data();
    void desktopEntryStartsInTheUsersFerrydockFolder();
};

void TestProgram::waysOut_data() {
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("saved");
    QTest::newRow("close box") << "close" << QStringList() << false;
    QTest::newRow("Exit, box ticked") << "Button2" << QStringList() << true;
    // The driver clicks in order: the box starts ticked, so one click on CheckBox1 unticks it
    // before Button2 exits.
    QTest::newRow("Exit, box unticked") << "CheckBox1,Button2" << QStringList() << false;
    // The box stays ticked here, yet the file must remain as it was: started with -ini, Exit does
    // not save.
    QTest::newRow("Exit after -ini") << "Button2" << QStringList{"-ini"} << false;
}

void TestProgram::waysOut() {
    QFETCH(QString, actions);
    QFETCH(QStringList, arguments);
    QFETCH(bool, saved);
    WorkingFolder folder;
    // The lines end in \n alone while the program writes \r\n, and several keys are absent. A save
    // therefore changes the bytes even though no setting was edited, and an unsaved file must
    // match to the byte.
    const QByteArray before = "[Robocopy]\nSource=/from\nDestination=/to\nCreateLogfile=FALSE\n";
    folder.WriteSettings(before);

    const Run run = RunProgram(
        folder, arguments, {{"QT_QPA_PLATFORM", "offscreen"}, {"FERRYDOCK_TEST_ACTIONS", actions}});

    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    // The driver only prints this and carries on when a step names a control it cannot find, so a
    // mistyped step would otherwise pass unnoticed.
    QCOMPARE(run.err.contains("no control"), false);
    // Keys already in the file keep their place and values; the missing ones follow with their
    // defaults.
    const QByteArray after =
        "[Robocopy]\r\nSource=/from\r\nDestination=/to\r\nCreateLogfile=FALSE\r\nExecutable=" +
        QByteArray(kDefaultExecutable) + "\r\nCopyOptions=" + kDefaultCopyOptions +
        "\r\nLogOptions=/LOG:robocopy.log /NP\r\n";
    QCOMPARE(folder.ReadSettings(), saved ? after : before);
}

void TestProgram::latin1FolderKeptThroughExit() {
    // Declared before `removed`, so it is destroyed after it: the oddly named subfolder is gone by
    // the time the temporary folder removes itself.
    WorkingFolder folder;
    // Put together as bytes because a lone \xe9 is Latin-1 and not valid UTF-8; a trip through
    // QString could replace it.
    const QByteArray source = QFile::encodeName(folder.Path("caf")) + "\xe9";
    std::filesystem::create_directory(source.toStdString());
    // QTemporaryDir cannot remove a name that is not UTF-8.
    const RemovedAtEnd removed{source.toStdString()};
    // Already in the program's own line endings, so the saved file can begin with exactly these
    // bytes.
    const QByteArray before = "[Robocopy]\r\nSource=" + source +
                              "\r\nDestination=/data/d\xf6st\r\nCreateLogfile=FALSE\r\n";
    folder.WriteSettings(before);

    const Run run = RunProgram(
        folder, {}, {{"QT_QPA_PLATFORM", "offscreen"}, {"FERRYDOCK_TEST_ACTIONS", "Button2"}});

    QCOMPARE(run.exitCode, 0);
    const QByteArray after = folder.ReadSettings();
    // Only the start is compared, since Exit appends the keys missing from `before`.
    QVERIFY2(after.startsWith(before), after.constData());
}

void TestProgram::qtOptionsAreIgnored_data() {
    QTest::addColumn<QStringList>("arguments");
    // Qt lets -platform override QT_QPA_PLATFORM, so if the option reached Qt, the offscreen
    // setting would lose and start-up would fail.
    QTest::newRow("-platform nosuch") << QStringList{"-platform", "nosuch"};
    QTest::newRow("-platformpluginpath, -plugin")
        << QStringList{"-platformpluginpath", "/nowhere", "-plugin", "nosuch"};
    QTest::newRow("among switches") << QStringList{"-ini", "-platform", "nosuch", "+extra"};
    // The copy tool's ways of asking for help are not the program's.
    QTest::newRow("--help, -h, --version") << QStringList{"--help", "-h", "--version"};
}

void TestProgram::qtOptionsAreIgnored() {
    QFETCH(QStringList, arguments);
    WorkingFolder folder;
    // The program reports when its window is first on screen, then closes it.
    const Run run = RunProgram(folder, arguments,
                               {{"QT_QPA_PLATFORM", "offscreen"}, {"FERRYDOCK_REPORT_SHOWN", "1"}});
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("shown-at-us"), run.err.constData());
}

void TestProgram::noUsableDisplay_data() {
    QTest::addColumn<QString>("platform");  // empty: not set
    QTest::addColumn<QString>("display");   // empty: not set
    QTest::addColumn<QString>("says");
    QTest::newRow("no display at all") << ""
                                       << ""
                                       << "no display found";
    QTest::newRow("a display that is not there") << "xcb"
                                                 << ":997"
                                                 << "no display found";
    QTest::newRow("no such platform plugin") << "nosuch"
                                             << ""
                                             << "the window system cannot be used";
}

void TestProgram::noUsableDisplay() {
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, says);
    WorkingFolder folder;
    QMap<QString, QString> environment;
    // The tester's own session may set these, and any one left in place could give the program a
    // working display.
    QStringList unset{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    if (!platform.isEmpty()) environment.insert("QT_QPA_PLATFORM", platform);
    if (!display.isEmpty()) environment.insert("DISPLAY", display);

    const Run run = RunProgram(folder, {}, environment, unset);

    // A normal exit with code 1 shows that the program ended itself; Qt's own answer to an
    // unusable platform is to abort, which counts as a crash.
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("ferrydock: " + says.toUtf8()), run.err.constData());
    // This word comes from Qt's own message about platform plugins, which must not appear beside
    // the program's.
    QVERIFY2(!run.err.contains("Reinstalling"), run.err.constData());
    QVERIFY(!folder.HasSettings());
}

void TestProgram::desktopEntryIsValid() {
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    if (validate.isEmpty()) QSKIP("desktop-file-validate is not installed (desktop-file-utils)");
    QProcess check;
    check.start(validate, {FERRYDOCK_DESKTOP_FILE});
    QVERIFY(check.waitForFinished(20000));
    // The validator can print warnings and still exit with 0, so its output has to be empty as
    // well.
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    QCOMPARE(check.exitCode(), 0);
    QVERIFY2(said.trimmed().isEmpty(), said.constData());
}

void TestProgram::desktopEntryStartsInTheUsersFerrydockFolder_data() {
    // "-" marks the unset case because an empty string is a case of its own: the variable is set
    // but empty, and must lead to the same folder as when it is unset.
    QTest::addColumn<QString>("configHome");  // relative to the temporary home; "-": not set
    QTest::addColumn<QString>("expected");    // relative to the temporary home
    QTest::newRow("XDG_CONFIG_HOME not set") << "-"
                                             << ".config/Ferrydock";
    QTest::newRow("XDG_CONFIG_HOME empty") << ""
                                           << ".config/Ferrydock";
    QTest::newRow("XDG_CONFIG_HOME set") << "my config"
                                         << "my config/Ferrydock";
}

// Launched the way a desktop menu launches it (gio launch reads the entry's
// Exec line by the desktop entry rules), with a stand-in `ferrydock` on the
// path that writes down the folder it was started in.
void TestProgram::desktopEntryStartsInTheUsersFerrydockFolder() {
    QFETCH(QString, configHome);
    QFETCH(QString, expected);
    const QString gio = QStandardPaths::findExecutable("gio");
    if (gio.isEmpty()) QSKIP("gio is not installed (libglib2.0-bin)");
    WorkingFolder folder;
    const QString home = folder.Path("a home");
    const QString bin = folder.Path("bin");
    const QString record = folder.Path("started in");
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QDir().mkpath(bin));
    QFile standIn(bin + "/ferrydock");
    QVERIFY(standIn.open(QIODevice::WriteOnly));
    // The folder is written under a temporary name and then renamed, so once the record exists it
    // is complete. The test reads it as soon as it appears.
    standIn.write(
        "#!/bin/sh\npwd > \"$FERRYDOCK_STARTED_IN.tmp\"\n"
        "mv \"$FERRYDOCK_STARTED_IN.tmp\" \"$FERRYDOCK_STARTED_IN\"\n");
    // Closing flushes the script to disk, and Linux refuses to execute a file that is still open
    // for writing.
    standIn.close();
    QVERIFY(standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcessEnvironment environment;
    environment.insert("PATH", bin + ":/usr/bin:/bin");
    environment.insert("HOME", home);
    environment.insert("FERRYDOCK_STARTED_IN", record);
    if (configHome != "-") {
        // For "my config" this gives the absolute path <home>/my config, whose space also tests
        // the quoting in the Exec line.
        environment.insert("XDG_CONFIG_HOME", configHome.isEmpty() ? "" : home + "/" + configHome);
    }
    QProcess launch;
    launch.setProcessEnvironment(environment);
    launch.start(gio, {"launch", FERRYDOCK_DESKTOP_FILE});
    QVERIFY(launch.waitForFinished(20000));
    QCOMPARE(launch.exitCode(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    QFile started(record);
    QVERIFY(started.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(started.readAll()).trimmed(), home + "/" + expected);
    // The test made only the home folder, so the launch itself must have created this one.
    QVERIFY(QFileInfo(home + "/" + expected).isDir());
}

void TestProgram::installedProgramKnowsNoTestVariable() {
    QFile installed(FERRYDOCK_PROGRAM);
    QVERIFY(installed.open(QIODevice::ReadOnly));
    const QByteArray bytes = installed.readAll();
    // An empty file would pass the search below without proving anything.
    QVERIFY(bytes.size() > 0);
    for (const char* name :
         {"FERRYDOCK_TEST_ACTIONS", "FERRYDOCK_REPORT_SHOWN", "refused by the test"}) {
        QVERIFY2(!bytes.contains(name), name);
    }
    // The counter-check: the same search does find the name in the scripted program, so its
    // absence from the installed one means something.
    QFile scripted(FERRYDOCK_SCRIPTED);
    QVERIFY(scripted.open(QIODevice::ReadOnly));
    QVERIFY(scripted.readAll().contains("FERRYDOCK_TEST_ACTIONS"));
}

QTEST_MAIN(TestProgram)
#include "program_test.moc"
