// The copy window with the real program and the real copy tool, on a display
// of its own: it follows the copy, lists what failed and why, stops the tool
// cleanly, and the tool never outlives the program. The tool is the test
// build of ferrycopy, which can make each file's copy slow and deny reads.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <optional>

namespace {

constexpr int kSecond = 1000;

// One line the test-only driver printed: when, what, and its text.
struct Line {
    qint64 ms = 0;
    QString kind;
    QString text;
};

// A copy job on disk: a source tree, an empty destination, the settings file
// and the copy tool under its installed name.
class CopyJob {
public:
    // The tool is `program` under the name `name`.
    CopyJob(int files, int fileSize, const QString& program = FERRYCOPY,
            const QString& name = "ferrycopy", const QString& options = "/E /R:0")
        : tool_(dir_.filePath(name)) {
        QDir root(dir_.path());
        root.mkpath("src/a");
        root.mkpath("src/b");
        for (int i = 0; i < files; ++i) Write(QString("src/a/file%1.dat").arg(i), fileSize);
        QFile::link(program, tool_);
        QFile settings(dir_.filePath("Ferrydock.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(("[Robocopy]\r\nExecutable=" + tool_ + "\r\nSource=" + Path("src") +
                        "\r\nDestination=" + Path("dst") + "\r\nCopyOptions=" + options +
                        "\r\nCreateLogfile=FALSE\r\n")
                           .toUtf8());
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }
    const QString& Tool() const { return tool_; }
    void Write(const QString& name, int size) const {
        QFile file(Path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }

    // Names in the destination that are not whole copies of a source file.
    QStringList Leftovers() const {
        QStringList wrong;
        QDir dst(Path("dst/a"));
        for (const QFileInfo& copy : dst.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            const QFileInfo source(Path("src/a/" + copy.fileName()));
            if (!source.exists() || source.size() != copy.size()) wrong << copy.fileName();
        }
        return wrong;
    }
    int Copied() const {
        return static_cast<int>(QDir(Path("dst/a")).entryList(QDir::Files | QDir::Hidden).size());
    }

private:
    QTemporaryDir dir_;
    QString tool_;
};

// The program with the test driver, started on the job.
class Program {
public:
    Program(const CopyJob& job, const QString& actions, const QStringList& faults) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("FERRYDOCK_TEST_ACTIONS", actions);
        for (const QString& fault : faults) {
            environment.insert(fault.section('=', 0, 0), fault.section('=', 1));
        }
        // The fault library acts in the copy tool only; the program just passes it on.
        if (!faults.isEmpty()) environment.insert("LD_PRELOAD", FAULT_SHIM_PRELOAD);
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(job.Path("."));
        process_.start(FERRYDOCK_SCRIPTED, QStringList());
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // Reads the driver's lines until one of `kind` has come; its text.
    std::optional<Line> WaitFor(const QString& kind, int timeout = 20 * kSecond) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeout) {
            for (; seen_ < lines_.size(); ++seen_) {
                if (lines_[seen_].kind == kind) return lines_[seen_++];
            }
            if (process_.state() == QProcess::NotRunning) {
                Read();
                if (seen_ == lines_.size()) return std::nullopt;
            } else {
                process_.waitForReadyRead(50);
                Read();
            }
        }
        return std::nullopt;
    }
    // The text of the next line of `kind`; a marker when none comes.
    QString Text(const QString& kind) {
        const std::optional<Line> line = WaitFor(kind);
        return line ? line->text : "(no " + kind + ")";
    }
    // Whether a line of `kind` came at all.
    bool Seen(const QString& kind) const {
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const Line& line) { return line.kind == kind; });
    }
    bool Finished() {
        const bool done = process_.waitForFinished(20 * kSecond);
        Read();
        return done && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    QProcess& Process() { return process_; }

private:
    void Read() {
        while (process_.canReadLine()) {
            const QString text = QString::fromUtf8(process_.readLine()).chopped(1);
            Line line;
            line.ms = text.section('\t', 0, 0).toLongLong();
            line.kind = text.section('\t', 1, 1);
            line.text = text.section('\t', 2).replace("\\n", "\n");
            lines_.push_back(line);
        }
    }

    QProcess process_;
    QList<Line> lines_;
    qsizetype seen_ = 0;
};

// "12 of 40 files, ..." as its two numbers.
std::pair<int, int> Counts(const QString& text) {
    const QStringList words = text.split(' ');
    return {words.value(0).toInt(), words.value(2).toInt()};
}

pid_t ChildOf(qint64 parent) {
    QFile children(QString("/proc/%1/task/%1/children").arg(parent));
    if (!children.open(QIODevice::ReadOnly)) return 0;
    return static_cast<pid_t>(children.readAll().trimmed().split(' ').value(0).toInt());
}

// Gone, or ended and waiting only to be collected.
bool Ended(pid_t pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

QRect Rect(const QString& text) {
    const QStringList parts = text.split(' ');
    return QRect(parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt(),
                 parts.value(3).toInt());
}

}  // namespace

class TestCopyWindow : public QObject {
    Q_OBJECT

private slots:
    void followsTheCopyToItsEnd();
    void stopEndsTheToolCleanly_data();
    void stopEndsTheToolCleanly();
    void stopAsksFirstOnlyOnceARunHasDeleted();
    void killingTheProgramEndsTheTool();
    void mainWindowRepaintsDuringTheCopy();
    void anotherToolShowsItsOwnOutput();
};

void TestCopyWindow::followsTheCopyToItsEnd() {
    CopyJob job(30, 20000);
    job.Write("src/b/secret.txt", 10);
    Program program(job, "Button1,wait:800,report,ok,wait:300,report,close",
                    {"FAULTSHIM_SLOW_MS=60", "FAULTSHIM_DENY_READ=secret*"});

    // Running: titled with the tool's path, modal, part-way through.
    const auto title = program.WaitFor("title");
    QVERIFY(title);
    QCOMPARE(title->text, job.Tool());
    QCOMPARE(program.Text("modal"), "yes");
    QVERIFY(program.Text("CurrentFile").startsWith("Copying " + job.Path("src/")));
    const auto [doneEarly, foundEarly] = Counts(program.Text("Counts"));
    QVERIFY2(doneEarly < 31 && foundEarly >= doneEarly, qPrintable(QString::number(doneEarly)));

    // The result message stands over the finished window.
    QVERIFY(program.WaitFor("title"));
    QCOMPARE(program.Text("Counts").section(',', 0, 0), "31 of 31 files");
    QCOMPARE(program.Text("bar"), "1000 1000");
    const auto failure = program.WaitFor("failure");
    QVERIFY(failure);
    QCOMPARE(failure->text, job.Path("src/b/secret.txt") + "\n    Copying File: Permission denied");
    QVERIFY(program.Text("output").contains("Files :"));
    QCOMPARE(program.Text("message"), "ERROR: COPY FAILED FOR SOME FILES!");
    QCOMPARE(program.Text("message-parent"), "CopyWindow");

    // Dismissed: the copy window has gone with it.
    QVERIFY(program.WaitFor("no-copy-window"));
    QVERIFY(program.Finished());
    QCOMPARE(job.Copied(), 30);
    QCOMPARE(job.Leftovers(), QStringList());
}

void TestCopyWindow::stopEndsTheToolCleanly_data() {
    QTest::addColumn<QString>("stop");
    QTest::newRow("Stop button") << "StopButton";
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("closing the window") << "close-copy";
}

void TestCopyWindow::stopEndsTheToolCleanly() {
    QFETCH(QString, stop);
    CopyJob job(20, 300000);
    Program program(job, "Button1,wait:1200," + stop + ",ok,wait:300,report,close",
                    {"FAULTSHIM_SLOW_MS=400"});

    QCOMPARE(program.Text("step"), "Button1");
    const auto pressed = program.WaitFor("step");
    QVERIFY(pressed);
    QCOMPARE(pressed->text, stop);
    QVERIFY(program.Text("output").contains("Stopped before the end"));
    const auto message = program.WaitFor("message");
    QVERIFY(message);
    QVERIFY2(message->ms - pressed->ms < kSecond,
             qPrintable(QString::number(message->ms - pressed->ms)));
    QCOMPARE(message->text, "ERROR: COPY FAILED FOR SOME FILES!");
    QVERIFY(program.WaitFor("no-copy-window"));
    QVERIFY(program.Finished());

    QVERIFY2(job.Copied() > 0 && job.Copied() < 20, qPrintable(QString::number(job.Copied())));
    QCOMPARE(job.Leftovers(), QStringList());
}

void TestCopyWindow::stopAsksFirstOnlyOnceARunHasDeleted() {
    CopyJob job(20, 1000, FERRYCOPY, "ferrycopy", "/MIR /R:0");
    QDir().mkpath(job.Path("dst"));
    job.Write("dst/old-extra.txt", 10);
    // Declined once, the copy goes on; the second Stop, confirmed, ends it.
    Program program(job,
                    "Button1,wait:1200,StopButton,answer:No,wait:600,StopButton,answer:Yes,ok,"
                    "wait:300,close",
                    {"FAULTSHIM_SLOW_MS=300"});
    const auto declined = program.WaitFor("question");
    QVERIFY(declined);
    QVERIFY(declined->text.contains("removes files from the destination"));
    const auto confirmed = program.WaitFor("question");
    QVERIFY(confirmed);
    QVERIFY(confirmed->ms - declined->ms >= 600);
    QVERIFY(!QFile::exists(job.Path("dst/old-extra.txt")));
    QCOMPARE(program.Text("message"), "ERROR: COPY FAILED FOR SOME FILES!");
    QVERIFY(program.Finished());
    QVERIFY(job.Copied() < 20);
    QCOMPARE(job.Leftovers(), QStringList());

    // A plain copy, and a mirror that has not deleted anything, stop at once.
    for (const QString options : {"/E /R:0", "/MIR /R:0"}) {
        CopyJob plain(20, 1000, FERRYCOPY, "ferrycopy", options);
        Program stopped(plain, "Button1,wait:1200,StopButton,ok,wait:300,close",
                        {"FAULTSHIM_SLOW_MS=300"});
        QCOMPARE(stopped.Text("message"), "ERROR: COPY FAILED FOR SOME FILES!");
        QVERIFY(stopped.Finished());
        QVERIFY(!stopped.Seen("question"));
    }
}

void TestCopyWindow::killingTheProgramEndsTheTool() {
    CopyJob job(20, 300000);
    Program program(job, "Button1", {"FAULTSHIM_SLOW_MS=400"});
    QVERIFY(program.Process().waitForStarted());
    pid_t tool = 0;
    QTRY_VERIFY_WITH_TIMEOUT((tool = ChildOf(program.Process().processId())) != 0, 10 * kSecond);
    QTRY_VERIFY_WITH_TIMEOUT(job.Copied() > 0, 10 * kSecond);

    ::kill(static_cast<pid_t>(program.Process().processId()), SIGKILL);
    QElapsedTimer sinceKill;
    sinceKill.start();
    QTRY_VERIFY_WITH_TIMEOUT(Ended(tool), 5 * kSecond);
    QVERIFY2(sinceKill.elapsed() < kSecond, qPrintable(QString::number(sinceKill.elapsed())));
    QVERIFY(job.Copied() < 20);
    QCOMPARE(job.Leftovers(), QStringList());
}

void TestCopyWindow::mainWindowRepaintsDuringTheCopy() {
    CopyJob job(20, 1000);
    Program program(job, "Button1,wait:600,report,wait:2500,StopButton,ok,wait:300,close",
                    {"FAULTSHIM_SLOW_MS=400"});
    const auto main = program.WaitFor("main");
    const auto copy = program.WaitFor("copy-geometry");
    QVERIFY(main && copy);
    // The strip of the main window beside the cascaded copy window.
    const QRect strip = QRect(Rect(main->text).topLeft(), QSize(40, 40));
    QVERIFY(!Rect(copy->text).intersects(strip));
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage before = screen->grabWindow(0, strip.x(), strip.y(), 40, 40).toImage();

    QWidget cover(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    cover.setStyleSheet("background: magenta");
    cover.setGeometry(Rect(main->text));
    cover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cover));
    QTest::qWait(300);
    QCOMPARE(screen->grabWindow(0, strip.x(), strip.y(), 1, 1).toImage().pixelColor(0, 0),
             QColor(Qt::magenta));
    cover.hide();
    QTest::qWait(500);
    const QImage after = screen->grabWindow(0, strip.x(), strip.y(), 40, 40).toImage();
    QCOMPARE(after, before);

    QVERIFY(program.WaitFor("message"));
    QVERIFY(program.Finished());
}

void TestCopyWindow::anotherToolShowsItsOwnOutput() {
    CopyJob job(1, 10, FAKE_COPYTOOL, "othercopy");
    Program program(job, "Button1,ok,wait:300,close",
                    {"FAKE_COPYTOOL_SAY=copying one file\nand another", "FAKE_COPYTOOL_EXIT=1"});
    // The report comes with the message, once the tool has ended.
    QCOMPARE(program.Text("title"), job.Tool());
    QCOMPARE(program.Text("bar"), "hidden");
    QCOMPARE(program.Text("output"), "copying one file\nand another\n");
    QCOMPARE(program.Text("message"), "Copied files ok.");
    QVERIFY(program.Finished());
}

// The tests draw on a display of their own, so windows and screenshots are
// real and nothing else on the desktop gets in the way.
int main(int argc, char** argv) {
    int number = 90;
    while (QFile::exists(QString("/tmp/.X%1-lock").arg(number)) ||
           QFile::exists(QString("/tmp/.X11-unix/X%1").arg(number))) {
        ++number;
    }
    QProcess xvfb;
    // Gone with the tests, however they end.
    xvfb.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    xvfb.start("Xvfb",
               {QString(":%1").arg(number), "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!xvfb.waitForStarted()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    for (int i = 0; i < 100 && !QFile::exists(QString("/tmp/.X11-unix/X%1").arg(number)); ++i) {
        usleep(50000);
    }
    qputenv("DISPLAY", QByteArray(":") + QByteArray::number(number));
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 0;
    {
        QApplication application(argc, argv);
        TestCopyWindow test;
        status = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished();
    return status;
}

#include "tst_copy_window.moc"
