// The real program on a real display server, run once on X11 (Xvfb with a
// window manager) and once on Wayland (a headless weston) by on_display.sh: a maximise request
// on either fixed window never ends the program and leaves the window a
// sane size, and the copy window opens wholly inside a small screen at
// every scale.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool OnWayland() {
    return qgetenv("QT_QPA_PLATFORM") == "wayland";
}

QRect Rect(const QString& text) {
    const QStringList parts = text.split(' ');
    return QRect(parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt(),
                 parts.value(3).toInt());
}

// The program with the test driver, in a folder of its own; its lines of
// `kind`, in order.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QStringList lines;
    QByteArray errors;

    QStringList Of(const QString& kind) const {
        QStringList found;
        for (const QString& line : lines) {
            if (line.section('\t', 1, 1) == kind) found << line.section('\t', 2);
        }
        return found;
    }
};

Run RunProgram(const QString& actions, const QMap<QString, QString>& environment = {}) {
    QTemporaryDir folder;
    // A copy tool that only talks, so a copy window opens and ends.
    QFile settings(folder.filePath("Ferrydock.ini"));
    settings.open(QIODevice::WriteOnly);
    settings.write(("[Robocopy]\r\nExecutable=" FAKE_COPYTOOL "\r\nSource=" + folder.path() +
                    "/src\r\nDestination=" + folder.path() + "/dst\r\nCreateLogfile=FALSE\r\n")
                       .toUtf8());
    settings.close();
    QProcess program;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert("FERRYDOCK_TEST_ACTIONS", actions);
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        variables.insert(it.key(), it.value());
    }
    program.setProcessEnvironment(variables);
    program.setWorkingDirectory(folder.path());
    program.start(FERRYDOCK_SCRIPTED, {});
    Run run;
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
    }
    run.exitCode = program.exitCode();
    run.status = program.exitStatus();
    run.lines = QString::fromUtf8(program.readAllStandardOutput()).split('\n');
    run.errors = program.readAllStandardError();
    return run;
}

}  // namespace

class TestPlatforms : public QObject {
    Q_OBJECT

private slots:
    void maximiseKeepsTheProgramAlive_data();
    void maximiseKeepsTheProgramAlive();
    void copyWindowFitsASmallScreen_data();
    void copyWindowFitsASmallScreen();
};

void TestPlatforms::maximiseKeepsTheProgramAlive_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("main window") << "Form1";
    QTest::newRow("Options window") << "Form2";
}

void TestPlatforms::maximiseKeepsTheProgramAlive() {
    QFETCH(QString, window);
    const Run run = RunProgram("Options,wait:400,size:" + window + ",maximize:" + window +
                               ",wait:800,size:" + window + ",close");

    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, run.errors.constData());
    const QStringList sizes = run.Of("size");
    QCOMPARE(sizes.size(), 2);
    const QStringList normal = sizes[0].split(' ');
    const QStringList after = sizes[1].split(' ');
    QCOMPARE(normal.value(2), QString("normal"));
    const QSize stored(normal.value(0).toInt(), normal.value(1).toInt());
    const QSize now(after.value(0).toInt(), after.value(1).toInt());
    if (OnWayland()) {
        // The compositor's maximised size, which the window has taken.
        QCOMPARE(after.value(2), QString("maximized"));
        QVERIFY(now.width() >= stored.width() && now.height() >= stored.height());
        QVERIFY(now.width() <= 1366 && now.height() <= 768);
    } else {
        // The window manager does not maximise a window that cannot grow.
        QCOMPARE(now, stored);
    }
}

void TestPlatforms::copyWindowFitsASmallScreen_data() {
    QTest::addColumn<QString>("scale");
    QTest::newRow("scale 1") << "1";
    QTest::newRow("scale 1.5") << "1.5";
}

void TestPlatforms::copyWindowFitsASmallScreen() {
    QFETCH(QString, scale);
    // The copy started once the window manager has framed the main window,
    // as a user's click comes; the copy window measured once it is framed too.
    const Run run = RunProgram("wait:800,Button1,ok,wait:500,report,close",
                               {{"QT_SCALE_FACTOR", scale}, {"FAKE_COPYTOOL_SAY", "copied"}});

    QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, run.errors.constData());
    const QStringList screens = run.Of("screen");
    const QStringList frames = run.Of("copy-geometry");
    QVERIFY2(!screens.isEmpty() && !frames.isEmpty(), qPrintable(run.lines.join('\n')));
    const QRect screen = Rect(screens.last());
    const QRect frame = Rect(frames.last());
    if (OnWayland()) {
        // Where a window goes is the compositor's; its size is the program's.
        QVERIFY2(frame.width() <= screen.width() && frame.height() <= screen.height(),
                 qPrintable(frames.last() + " on " + screens.last()));
    } else {
        QVERIFY2(screen.contains(frame), qPrintable(frames.last() + " on " + screens.last()));
    }
}

QTEST_GUILESS_MAIN(TestPlatforms)
#include "platforms_test.moc"
