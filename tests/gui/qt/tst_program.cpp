// The real program: both ways out end it with exit code 0, and only "Exit"
// with the box ticked writes the settings file. It runs as the test-only
// build that presses its controls; the installed one knows no test variable.
#include <QProcess>

#include "qt_fixture.h"

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void waysOut_data();
    void waysOut();
    void installedProgramKnowsNoTestVariable();
};

// Each row gives the control presses, the command line and whether the settings file must come out
// rewritten.
void TestProgram::waysOut_data() {
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("saved");
    QTest::newRow("close box") << "close" << QStringList() << false;
    QTest::newRow("Exit, box ticked") << "Button2" << QStringList() << true;
    // Pressing CheckBox1 first clears the box, which starts ticked: the row above saves without
    // touching it.
    QTest::newRow("Exit, box unticked") << "CheckBox1,Button2" << QStringList() << false;
    QTest::newRow("Exit after -ini") << "Button2" << QStringList{"-ini"} << false;
}

void TestProgram::waysOut() {
    QFETCH(QString, actions);
    QFETCH(QStringList, arguments);
    QFETCH(bool, saved);
    WorkingFolder folder;
    // Bare \n line ends and three absent keys make any save visible, while an unsaved file must
    // match these bytes exactly.
    const QByteArray before = "[Robocopy]\nSource=/from\nDestination=/to\nCreateLogfile=FALSE\n";
    folder.WriteSettings(before);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("FERRYDOCK_TEST_ACTIONS", actions);
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(folder.Path("."));
    program.start(FERRYDOCK_SCRIPTED, arguments);
    // False if the program never started or is still running after 20 seconds.
    QVERIFY(program.waitForFinished(20000));

    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardError().contains("no control"), false);
    // A save keeps the existing keys in their order, appends the absent ones with their defaults
    // and ends each line with \r\n.
    const QByteArray after =
        "[Robocopy]\r\nSource=/from\r\nDestination=/to\r\nCreateLogfile=FALSE\r\nExecutable=" +
        QByteArray(kDefaultExecutable) + "\r\nCopyOptions=" + kDefaultCopyOptions +
        "\r\nLogOptions=/LOG:robocopy.log /NP\r\n";
    QCOMPARE(folder.ReadSettings(), saved ? after : before);
}

void TestProgram::installedProgramKnowsNoTestVariable() {
    QFile installed(FERRYDOCK_PROGRAM);
    QVERIFY(installed.open(QIODevice::ReadOnly));
    const QByteArray bytes = installed.readAll();
    // Empty contents would let every absence check below pass.
    QVERIFY(bytes.size() > 0);
    for (const char* name : {"FERRYDOCK_TEST_ACTIONS", "FERRYDOCK_REPORT_SHOWN", "FailNthReplace",
                             "FailReads"}) {
        QVERIFY2(!bytes.contains(name), name);
    }
    // The counter-check: the same byte search must find the name in the scripted build, or its
    // absence above would prove nothing.
    QFile scripted(FERRYDOCK_SCRIPTED);
    QVERIFY(scripted.open(QIODevice::ReadOnly));
    QVERIFY(scripted.readAll().contains("FERRYDOCK_TEST_ACTIONS"));
}

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
