// The copy window with the real program and the real copy tool, on a display
// of its own, X11 or Wayland: it follows the copy, lists what failed and why, stops the tool
// cleanly, and the tool never outlives the program. The tool is the test
// build of ferrycopy, which can make each file's copy slow and deny reads.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "controllers/copy_progress.h"

namespace {

constexpr int kSecond = 1000;

// One line the test-only driver printed: when, what, and its text. A report
// prints its lines in one order, and they are read in that order.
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

    void WriteAll(const QString& folder, const QString& pattern, int count, int size) const {
        QDir().mkpath(Path(folder));
        for (int i = 0; i < count; ++i)
            Write(folder + "/" + pattern.arg(i, 5, 10, QChar('0')), size);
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
            line.text = Unescaped(text.section('\t', 2));
            lines_.push_back(line);
            raw_ << text;
        }
    }
    static QString Unescaped(const QString& text) {
        QString plain;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                ++i;
                plain += text[i] == 'n' ? QChar('\n') : text[i];
            } else {
                plain += text[i];
            }
        }
        return plain;
    }

    QProcess process_;
    QList<Line> lines_;
    qsizetype seen_ = 0;

public:
    // Every line the program wrote to its standard output.
    QStringList raw_;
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

// The process's state letter: R, S, T (stopped) ...
QString State(pid_t pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.readAll();
    return QString::fromLatin1(text.mid(text.lastIndexOf(')') + 2, 1));
}

// Names a skipped case where scripts/test.sh lists them in its last line.
void NoteSkipped(const QString& what, const QString& why) {
    const QString notes = qEnvironmentVariable("FERRYDOCK_SKIPPED_NOTES");
    QFile file(notes);
    // One write in append mode: lines from suites running side by side do not mix.
    if (!notes.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write((what + " (" + why + ")\n").toUtf8());
    }
}

QRect Rect(const QString& text) {
    const QStringList parts = text.split(' ');
    return QRect(parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt(),
                 parts.value(3).toInt());
}

}  // namespace

// The desktop's notification service, as far as the program uses it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList received;

public slots:
    uint Notify(const QString& application, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        received << application + "|" + summary + "|" + body;
        return static_cast<uint>(received.size());
    }
};

// The desktop's task bar or dock, as far as it reads the copy's progress.
class FakeDock : public QObject {
    Q_OBJECT

public:
    // "visible progress count" of each update, for the program's desktop file.
    QStringList updates;

public slots:
    void Update(const QString& application, const QVariantMap& properties) {
        if (application != "application://ferrydock.desktop") return;
        updates << QString("%1 %2 %3")
                       .arg(properties.value("progress-visible").toBool() ? "shown" : "cleared")
                       .arg(properties.value("progress").toDouble())
                       .arg(properties.value("count").toLongLong());
    }
};

// A message bus of the test's own, gone with the test.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (daemon_.waitForReadyRead(10 * kSecond)) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus("test");
        daemon_.terminate();
        daemon_.waitForFinished();
    }
    const QString& Address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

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
    void aToolIsKnownByWhatItSaysNotByItsName_data();
    void aToolIsKnownByWhatItSaysNotByItsName();
    void aKilledToolShowsAsFailed();
    void theToolsOutputStaysInTheWindow();
    void failuresStayReadableAndSavableAfterTheMessage();
    void stopActsAtOnceAmidThousandsOfFailures();
    void aLongCopyEndingUnseenIsAnnounced();
    void pauseHoldsTheToolAndResumeLetsItGoOn();
    void aBigFileMovesTheBarBeforeItIsDone();
};

void TestCopyWindow::followsTheCopyToItsEnd() {
    CopyJob job(30, 20000);
    job.Write("src/b/secret.txt", 10);
    Program program(
        job, "Button1,done:1,moved,report,ok,settled,report,CloseButton,settled,report,focus,close",
        {"FAULTSHIM_SLOW_MS=60", "FAULTSHIM_DENY_READ=secret*"});

    // Running: titled with how far it has come and where to, holding the
    // main window, part-way through.
    const auto title = program.WaitFor("title");
    QVERIFY(title);
    QVERIFY2(
        QRegularExpression("^[0-9]+% — Copying to dst — Ferrydock$").match(title->text).hasMatch(),
        qPrintable(title->text));
    QCOMPARE(program.Text("modal"), "yes");
    QVERIFY(program.Text("CurrentFile").startsWith("Copying " + job.Path("src/")));
    const auto [doneEarly, foundEarly] = Counts(program.Text("Counts"));
    QVERIFY2(doneEarly < 31 && foundEarly >= doneEarly, qPrintable(QString::number(doneEarly)));

    // The result message stands over the finished window.
    // One file failed: the end says so, and the bar stops short of it.
    QCOMPARE(program.Text("title"), "Copy to dst ended with 1 failure — Ferrydock");
    QCOMPARE(program.Text("Counts").section(" (", 0, 0), "30 copied, 1 failed, of 31 files");
    QVERIFY(program.Text("Times").endsWith(" - finished"));
    const int bar = program.Text("bar").section(' ', 0, 0).toInt();
    QVERIFY2(bar > 900 && bar < 1000, qPrintable(QString::number(bar)));
    const QString outcome = program.Text("Outcome");
    QVERIFY2(QRegularExpression("^The copy has ended: 30 files copied in 0:\\d\\d\\. 1 item could "
                                "not be copied; see the list\\.$")
                 .match(outcome)
                 .hasMatch(),
             qPrintable(outcome));
    const auto failure = program.WaitFor("failure");
    QVERIFY(failure);
    QCOMPARE(failure->text, job.Path("src/b/secret.txt") + "  (Copying File: Permission denied)");
    QVERIFY(program.Text("output").contains("Files :"));
    QCOMPARE(program.Text("message"), "ERROR: COPY FAILED FOR SOME FILES!");
    QCOMPARE(program.Text("message-parent"), "CopyWindow");
    QCOMPARE(program.Text("message-over"), "CopyWindow");

    // Dismissed: the copy window stays for reading, no longer holding the
    // main window, until it is closed; then the main window has the focus
    // where the user left it.
    QCOMPARE(program.Text("modal"), "no");
    QCOMPARE(program.Text("buttons"),
             "SummarySwitch OutputSwitch CopyButton SaveButton OpenFolderButton CloseButton");
    QVERIFY(program.WaitFor("no-copy-window"));
    QCOMPARE(program.Text("focus"), "Button1");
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
    Program program(job, "Button1,done:1," + stop + ",ok,settled,CloseButton,settled,report,close",
                    {"FAULTSHIM_SLOW_MS=400"});

    QCOMPARE(program.Text("step"), "Button1");
    QCOMPARE(program.Text("step"), "done:1");  // a file copied, the next under way
    const auto pressed = program.WaitFor("step");
    QVERIFY(pressed);
    QCOMPARE(pressed->text, stop);
    const QString counts = program.Text("Counts");
    const QString times = program.Text("Times");
    const QString failuresTitle = program.Text("FailuresTitle");
    const QString outcome = program.Text("Outcome");
    const QString summary = program.Text("output");
    const auto message = program.WaitFor("message");
    QVERIFY(message);
    QVERIFY2(message->ms - pressed->ms < kSecond,
             qPrintable(QString::number(message->ms - pressed->ms)));
    QVERIFY(program.WaitFor("no-copy-window"));
    QVERIFY(program.Finished());

    // The window, the message, the summary and the destination tell the same
    // story, and the abandoned file failed nowhere.
    const int copied = job.Copied();
    // The user's own Stop is no failure of the copy.
    QCOMPARE(message->text,
             QString("The copy was stopped at your request.\n%1 %2 (%3) copied or "
                     "already up to date, of 20 files.")
                 .arg(copied)
                 .arg(copied == 1 ? "file" : "files")
                 .arg(QString::fromStdString(FormatBytes(std::int64_t{copied} * 300000))));
    QVERIFY2(copied > 0 && copied < 20, qPrintable(QString::number(copied)));
    QCOMPARE(job.Leftovers(), QStringList());
    QVERIFY(times.endsWith(" - stopped"));
    QCOMPARE(outcome, QString("Stopped at your request: %1 %2 (%3) copied or already up to "
                              "date, of 20 files. No partial file was left in the destination.")
                          .arg(copied)
                          .arg(copied == 1 ? "file" : "files")
                          .arg(QString::fromStdString(FormatBytes(std::int64_t{copied} * 300000))));
    QCOMPARE(counts.section(',', 0, 0), QString("%1 of 20 files").arg(copied));
    QCOMPARE(failuresTitle, "No failed items");
    const QStringList files =
        summary.section("Files :", 1, 1).section('\n', 0, 0).simplified().split(' ');
    QCOMPARE(files.value(1), QString::number(copied));  // Copied
    QCOMPARE(files.value(4), "0");                      // FAILED
    QVERIFY(summary.contains("Stopped before the end"));
}

void TestCopyWindow::stopAsksFirstOnlyOnceARunHasDeleted() {
    CopyJob job(20, 1000, FERRYCOPY, "ferrycopy", "/MIR /R:0");
    QDir().mkpath(job.Path("dst"));
    job.Write("dst/old-extra.txt", 10);
    // Stopped once a file is done, which the tool reports after the extra
    // file's removal, and declined, the copy goes on; the second Stop,
    // confirmed, ends it.
    Program program(job,
                    "Button1,done:1,StopButton,answer:No,done:5,StopButton,answer:Yes,ok,settled,"
                    "close",
                    {"FAULTSHIM_SLOW_MS=300"});
    const auto declined = program.WaitFor("question");
    QVERIFY(declined);
    QVERIFY(declined->text.contains("removes files from the destination"));
    QVERIFY(program.WaitFor("question"));
    QVERIFY(!QFile::exists(job.Path("dst/old-extra.txt")));
    QVERIFY(program.Text("message").startsWith("The copy was stopped at your request.\n"));
    QVERIFY(program.Finished());
    QVERIFY(job.Copied() >= 5 && job.Copied() < 20);
    QCOMPARE(job.Leftovers(), QStringList());

    // A plain copy, and a mirror that has not deleted anything, stop at once.
    for (const QString options : {"/E /R:0", "/MIR /R:0"}) {
        CopyJob plain(20, 1000, FERRYCOPY, "ferrycopy", options);
        Program stopped(plain, "Button1,done:1,StopButton,ok,settled,close",
                        {"FAULTSHIM_SLOW_MS=300"});
        QVERIFY(stopped.Text("message").startsWith("The copy was stopped at your request.\n"));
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
    if (QGuiApplication::platformName().startsWith("wayland")) {
        // Nor could it fail there: the compositor keeps each window's picture.
        const char* why = "on Wayland no client can place a window over another or read the screen";
        NoteSkipped("copy window repaint on Wayland", why);
        QSKIP(why);
    }
    CopyJob job(20, 1000);
    // The copy goes on until the screen has been read.
    const QString seen = job.Path("seen");
    Program program(job, "Button1,moved,report,until:" + seen + ",StopButton,ok,settled,close",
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
    QTRY_COMPARE_WITH_TIMEOUT(
        screen->grabWindow(0, strip.x(), strip.y(), 1, 1).toImage().pixelColor(0, 0),
        QColor(Qt::magenta), 5 * kSecond);
    cover.hide();
    QTRY_COMPARE_WITH_TIMEOUT(screen->grabWindow(0, strip.x(), strip.y(), 40, 40).toImage(), before,
                              5 * kSecond);
    job.Write("seen", 0);

    QVERIFY(program.WaitFor("message"));
    QVERIFY(program.Finished());
}

void TestCopyWindow::anotherToolShowsItsOwnOutput() {
    CopyJob job(1, 10, FAKE_COPYTOOL, "othercopy");
    Program program(job, "Button1,ok,settled,close",
                    {"FAKE_COPYTOOL_SAY=copying one file\nand another", "FAKE_COPYTOOL_EXIT=1"});
    // The report comes with the message, once the tool has ended.
    QCOMPARE(program.Text("title"), "Copied to dst — Ferrydock");
    QCOMPARE(program.Text("bar"), "hidden");
    QCOMPARE(program.Text("output"), "copying one file\nand another\n");
    QCOMPARE(program.Text("message"), "Copied files ok.");
    QVERIFY(program.Finished());
}

void TestCopyWindow::aToolIsKnownByWhatItSaysNotByItsName_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("bar");
    QTest::addColumn<QString>("output");
    QTest::newRow("ours, renamed") << FERRYCOPY << "mycopy"
                                   << "1000 1000"
                                   << "Files :";
    QTest::newRow("another, named as ours") << FAKE_COPYTOOL << "ferrycopy"
                                            << "hidden"
                                            << "copying one file\n";
}

void TestCopyWindow::aToolIsKnownByWhatItSaysNotByItsName() {
    QFETCH(QString, program);
    QFETCH(QString, name);
    QFETCH(QString, bar);
    QFETCH(QString, output);
    CopyJob job(1, 10, program, name);
    Program run(job, "Button1,ok,settled,close",
                {"FAKE_COPYTOOL_SAY=copying one file", "FAKE_COPYTOOL_EXIT=1"});
    QCOMPARE(run.Text("bar"), bar);
    const QString shown = run.Text("output");
    QVERIFY2(shown.contains(output), qPrintable(shown));
    QCOMPARE(run.Text("message"), "Copied files ok.");
    QVERIFY(run.Finished());
}

void TestCopyWindow::aKilledToolShowsAsFailed() {
    CopyJob job(20, 300000);
    Program program(job, "Button1,ok,settled,close", {"FAULTSHIM_SLOW_MS=400"});
    QVERIFY(program.Process().waitForStarted());
    pid_t tool = 0;
    QTRY_VERIFY_WITH_TIMEOUT((tool = ChildOf(program.Process().processId())) != 0, 10 * kSecond);
    QTRY_VERIFY_WITH_TIMEOUT(job.Copied() > 0, 10 * kSecond);
    ::kill(tool, SIGKILL);

    QVERIFY(program.Text("Times").endsWith(" - failed"));
    QCOMPARE(program.Text("Outcome"),
             "The copy tool ended without finishing (ended by signal 9): the copy is incomplete.");
    QCOMPARE(program.Text("message"), "Robocopy failed.");
    QVERIFY(program.Finished());
    QCOMPARE(job.Leftovers(), QStringList());
}

void TestCopyWindow::theToolsOutputStaysInTheWindow() {
    // Without a log file the tool lists every file on its standard output,
    // and a file it cannot read on its standard error.
    CopyJob job(5, 100);
    job.Write("src/b/secret.txt", 10);
    Program program(job, "Button1,ok,settled,close", {"FAULTSHIM_DENY_READ=secret*"});
    const QString shown = program.Text("tool-output");
    QVERIFY2(shown.contains("file4.dat") && shown.contains("secret.txt"), qPrintable(shown));
    QVERIFY(program.Finished());

    for (const QString& line : program.raw_) {
        QVERIFY2(QRegularExpression("^[0-9]+\t").match(line).hasMatch(), qPrintable(line));
    }
    const QByteArray errors = program.Process().readAllStandardError();
    QVERIFY2(!errors.contains("secret.txt") && !errors.contains("file4.dat"), errors.constData());
}

void TestCopyWindow::failuresStayReadableAndSavableAfterTheMessage() {
    CopyJob job(5, 100);
    job.WriteAll("src/b", "secret%1.dat", 29, 10);
    job.Write("src/b/secret\tname\nwith breaks", 10);
    const QString saved = job.Path("report.txt");
    Program program(job,
                    "Button1,ok,settled,report,save:" + saved + ",until:" + saved +
                        ",OpenFolderButton,CloseButton,settled,close",
                    {"FAULTSHIM_DENY_READ=secret*"});
    QCOMPARE(program.Text("message"), "ERROR: COPY FAILED FOR SOME FILES!");

    // After the message: every item on a line of its own, the list scrolls.
    QCOMPARE(program.Text("modal"), "no");
    QCOMPARE(program.Text("FailuresTitle"), "Failed items: 30");
    QStringList items;
    for (int i = 0; i < 30; ++i) items << program.Text("failure");
    for (const QString& item : items)
        QVERIFY2(!item.contains('\n') && !item.contains('\t'), qPrintable(item));
    QVERIFY(items.contains(job.Path("src/b/secret\\tname\\nwith breaks") +
                           "  (Copying File: Permission denied)"));
    QVERIFY(program.Text("failures-scroll").toInt() > 0);

    QCOMPARE(program.Text("opened"), job.Path("dst"));
    QVERIFY(program.Finished());
    QFile report(saved);
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    QVERIFY(text.contains("Failed items: 30\n"));
    for (const QString& item : items) QVERIFY2(text.contains(item + "\n"), qPrintable(item));
    QVERIFY(text.contains("Files :"));
}

void TestCopyWindow::stopActsAtOnceAmidThousandsOfFailures() {
    // Twenty thousand unreadable files come first, then slow ones: Stop is
    // pressed while the failures pour in or just after.
    constexpr int kFailures = 20000;
    CopyJob job(0, 0);
    job.WriteAll("src/a", "denied%1", kFailures, 0);
    job.WriteAll("src/b", "slow%1.dat", 20, 100);
    Program program(job, "Button1,wait:2500,StopButton,ok,settled,close",
                    {"FAULTSHIM_DENY_READ=denied*", "FAULTSHIM_SLOW_MS=400"});
    const auto started = program.WaitFor("step");
    const auto pressed = program.WaitFor("step");
    QVERIFY(started && pressed);
    // The window kept its turns: the Stop step came when it was due (a
    // window that lays out every row again for each failure is busy for
    // tens of seconds here) ...
    QVERIFY2(pressed->ms - started->ms < 2500 + 2 * kSecond,
             qPrintable(QString::number(pressed->ms - started->ms)));
    // ... and the tool ended by Stop, long before the slow files left would
    // have let it end by itself.
    const auto message = program.WaitFor("message-shown");
    QVERIFY(message);
    QVERIFY2(message->ms - pressed->ms < 3 * kSecond,
             qPrintable(QString::number(message->ms - pressed->ms)));
    // Every failure the tool reported is listed; thousands were, on any
    // machine.
    const QString title = program.Text("FailuresTitle");
    const int listed = title.section(": ", 1).remove(',').toInt();
    QVERIFY2(listed > 1000, qPrintable(title));
    const QString outcome = program.Text("Outcome");
    QVERIFY2(outcome.startsWith("Stopped at your request: ") &&
                 outcome.endsWith(QString(" %1 items could not be copied; see the list.")
                                      .arg(QString::fromStdString(FormatCount(listed)))),
             qPrintable(outcome));
    const QString summary = program.Text("output");
    const QStringList files =
        summary.section("Files :", 1, 1).section('\n', 0, 0).simplified().split(' ');
    QCOMPARE(files.value(4), QString::number(listed));  // FAILED
    QVERIFY(program.Finished());
    // The slow files left were not waited for.
    QVERIFY(QDir(job.Path("dst/b")).entryList(QDir::Files).size() < 20);
}

void TestCopyWindow::aLongCopyEndingUnseenIsAnnounced() {
    PrivateBus bus;
    QVERIFY(!bus.Address().isEmpty());
    QDBusConnection connection = QDBusConnection::connectToBus(bus.Address(), "test");
    FakeNotifications service;
    QVERIFY(connection.registerObject("/org/freedesktop/Notifications", &service,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(connection.registerService("org.freedesktop.Notifications"));
    FakeDock dock;
    QVERIFY(connection.connect("", "", "com.canonical.Unity.LauncherEntry", "Update", &dock,
                               SLOT(Update(QString, QVariantMap))));

    // Longer than a few seconds, and the user turns to another window.
    CopyJob job(20, 1000);
    Program program(job, "Button1,ok,settled,close",
                    {"FAULTSHIM_SLOW_MS=300", "DBUS_SESSION_BUS_ADDRESS=" + bus.Address()});
    QVERIFY(program.WaitFor("step"));
    // Well into the copy before the user turns away.
    QTRY_VERIFY_WITH_TIMEOUT(job.Copied() >= 5, 10 * kSecond);
    QWidget elsewhere;
    elsewhere.setGeometry(0, 0, 100, 100);
    elsewhere.show();
    elsewhere.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == &elsewhere, 5 * kSecond);
    QCOMPARE(program.Text("message"), "Copied files ok.");
    QVERIFY(program.Finished());
    QTRY_COMPARE_WITH_TIMEOUT(service.received.size(), 1, 5 * kSecond);
    QVERIFY2(QRegularExpression("^Ferrydock\\|Ferrydock: the copy has ended\\|The copy has ended: "
                                "20 files, 20\\.0 kB in 0:\\d\\d\\.\n"
                                "20 of 20 files, 20\\.0 kB of 20\\.0 kB$")
                 .match(service.received[0])
                 .hasMatch(),
             qPrintable(service.received[0]));
    // The dock showed the copy going forward with the files left, and was
    // cleared at the end.
    QTRY_VERIFY_WITH_TIMEOUT(dock.updates.value(dock.updates.size() - 1) == "cleared 0 0",
                             5 * kSecond);
    const QStringList shown = dock.updates.filter(QRegularExpression("^shown "));
    QVERIFY2(shown.size() >= 3, qPrintable(dock.updates.join('/')));
    const double midway = shown[shown.size() / 2].section(' ', 1, 1).toDouble();
    const int left = shown[shown.size() / 2].section(' ', 2, 2).toInt();
    QVERIFY2(midway > 0 && midway < 1 && left > 0 && left < 20, qPrintable(shown.join('/')));
}

void TestCopyWindow::pauseHoldsTheToolAndResumeLetsItGoOn() {
    CopyJob job(20, 1000);
    const QString resume = job.Path("resume");
    Program program(job,
                    "Button1,titled:%,PauseButton,titled:Paused,report,until:" + resume +
                        ",PauseButton,titled:Copying,report,ok,settled,close",
                    {"FAULTSHIM_SLOW_MS=100"});
    const auto paused = program.WaitFor("title");
    QVERIFY(paused);
    QVERIFY2(paused->text.startsWith("Paused — "), qPrintable(paused->text));
    QVERIFY(program.Text("Times").endsWith(" - paused"));
    QCOMPARE(program.Text("buttons"), "SummarySwitch OutputSwitch PauseButton StopButton");
    pid_t tool = 0;
    QTRY_VERIFY_WITH_TIMEOUT((tool = ChildOf(program.Process().processId())) != 0, 5 * kSecond);
    QTRY_COMPARE_WITH_TIMEOUT(State(tool), QString("T"), 5 * kSecond);
    const int copiedWhilePaused = job.Copied();

    QFile(resume).open(QIODevice::WriteOnly);
    const auto resumed = program.WaitFor("title");
    QVERIFY(resumed);
    QVERIFY2(!resumed->text.startsWith("Paused"), qPrintable(resumed->text));
    QVERIFY(State(tool) != "T");
    QCOMPARE(program.Text("message"), "Copied files ok.");
    QVERIFY(program.Finished());
    QVERIFY2(copiedWhilePaused < 20, qPrintable(QString::number(copiedWhilePaused)));
    QCOMPARE(job.Copied(), 20);
}

void TestCopyWindow::aBigFileMovesTheBarBeforeItIsDone() {
    // One 48 MB file to a destination that takes 16 MB a second.
    CopyJob job(0, 0);
    job.Write("src/a/huge.bin", 48 << 20);
    Program program(job, "Button1,moved,report,ok,settled,close",
                    {"FAULTSHIM_WRITE_RATE=16000000"});
    // Read in the order the report prints them.
    QVERIFY(program.Text("CurrentFile").endsWith("huge.bin"));
    const QString counts = program.Text("Counts");
    QVERIFY2(counts.startsWith("0 of 1 file, "), qPrintable(counts));
    const int bar = program.Text("bar").section(' ', 0, 0).toInt();
    QVERIFY2(bar > 0 && bar < 1000, qPrintable(QString::number(bar)));
    QCOMPARE(program.Text("message"), "Copied files ok.");
    QVERIFY(program.Finished());
    QCOMPARE(job.Leftovers(), QStringList());
}

// Run on a display server of its own (on_display.sh), X11 or Wayland, so
// windows are real and nothing else on the desktop gets in the way.
QTEST_MAIN(TestCopyWindow)
#include "copy_window_test.moc"
