// The progress channel from ferrycopy's side: what the emitter sends and
// when, read back by Ferrydock's own reader, and the real tool reporting a
// run, stopping cleanly on a signal or when its reader goes away.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "contract/progress_channel.h"
#include "controllers/copy_progress.h"
#include "ferrycopy_fixture.h"
#include "options.hpp"
#include "progress_impl.hpp"
#include "progress_totals.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How soon a stop must end the run: within the second a user is promised.
// ThreadSanitizer's runtime slows every fork and exit of the tool it
// watches, so that build alone allows more.
#ifdef __SANITIZE_THREAD__
constexpr milliseconds kStopLimit{2000};
#else
constexpr milliseconds kStopLimit{1000};
#endif

// A clock that moves only when the test moves it.
struct SteppedClock {
    using time_point = std::chrono::steady_clock::time_point;
    static time_point now() { return current; }
    static inline time_point current{};
};

// A pipe whose read end the test drains.
struct Channel {
    int read = -1, write = -1;
    Channel() {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        read = ends[0];
        write = ends[1];
    }
    ~Channel() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
    // Everything written so far, once the writer has let go.
    std::string drain() {
        std::string bytes;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(read, buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
        return bytes;
    }
};

std::vector<std::string> lines(const std::string& bytes) {
    std::vector<std::string> out;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<ProgressRecord> records(const std::string& bytes) {
    std::vector<ProgressRecord> out;
    ProgressParser parser([&](const ProgressRecord& r) { out.push_back(r); });
    parser.Feed(bytes);
    return out;
}

CopyProgress parse(const std::string& bytes) {
    CopyProgress progress;
    ProgressParser parser([&](const ProgressRecord& r) { progress.Apply(r); });
    parser.Feed(bytes);
    return progress;
}

}  // namespace

TEST(ProgressEmitter, ThrottlesTheFrequentRecordsButNeverLosesTheLast) {
    Channel channel;
    SteppedClock::time_point& now = SteppedClock::current;
    {
        ferrycopy::BasicProgress<SteppedClock> progress;
        progress.open(channel.write, {});
        channel.write = -1;  // the emitter owns it now
        now += milliseconds(1000);
        for (int i = 0; i < 3; ++i) progress.found(100);
        progress.file(100, "/src/a\tb\\c\nd");
        progress.file(100, "/src/second");  // too soon: left out
        progress.done(100);
        progress.done(100);
        progress.failed(13, "Copying File: Permission denied", "/src/one");
        progress.failed(13, "Copying File: Permission denied", "/src/two");  // never left out
        progress.deleted("/dst/old");
        progress.deleted("/dst/older");
        now += milliseconds(60);
        progress.done(100);  // due again
        progress.listed();
        progress.summary("   Files :  3\n   Bytes :  300");
        progress.end(9);
    }
    const std::string bytes = channel.drain();
    EXPECT_EQ(lines(bytes), (std::vector<std::string>{
                                "found\t3\t300",  // the totals a file belongs to go first
                                "file\t100\t/src/a\\tb\\\\c\\nd",
                                "done\t1\t100",
                                "failed\t13\tCopying File: Permission denied\t/src/one",
                                "failed\t13\tCopying File: Permission denied\t/src/two",
                                "deleted\t1\t/dst/old",
                                "done\t3\t300",
                                "listed\t3\t300",
                                "summary\t   Files :  3",
                                "summary\t   Bytes :  300",
                                "end\t9",
                            }));
    // Ferrydock's reader takes every record as meant.
    const CopyProgress read = parse(bytes);
    EXPECT_EQ(read.FilesDone(), read.FilesTotal());
    EXPECT_EQ(read.BytesDone(), 300);
    EXPECT_TRUE(read.TotalsFinal());
    ASSERT_EQ(read.Failures().size(), 2u);
    EXPECT_EQ(read.Failures()[1].path, "/src/two");
    EXPECT_EQ(read.Deleted(), 1);
    EXPECT_EQ(read.Summary().size(), 2u);
    EXPECT_EQ(read.ExitCode(), 9);
}

// A file in hand is reported on a steady clock once it has taken longer than the interval,
// never per buffer; the totals counted meanwhile go with it; and it is always the file the
// last "file" record named, which is named again when its own record was passed over.
TEST(ProgressEmitter, ReportsTheFileOnShowFromWithinOnASteadyClock) {
    using ferrycopy::BasicProgress;
    const auto interval = BasicProgress<SteppedClock>::kWithinInterval;
    Channel channel;
    SteppedClock::time_point& now = SteppedClock::current;
    {
        BasicProgress<SteppedClock> progress;
        progress.open(channel.write, {});
        channel.write = -1;
        now += milliseconds(1000);
        progress.file(1000, "/src/big");
        progress.within(100);  // a buffer at once: nothing
        now += interval / 2;
        progress.within(200);  // a quick file says nothing from within
        progress.found(50);    // counted ahead while the file is copied
        now += interval / 2;
        progress.within(300);
        progress.within(400);  // the clock, not the buffers, paces the records
        now += interval;
        progress.within(5000);  // never more than the file's size
        progress.done(1000);
        progress.within(1000);  // the file is no longer in hand

        // A small file's record, then a big one too soon after it to be named.
        now += milliseconds(100);
        progress.file(10, "/src/small");
        progress.done(10);
        progress.file(2000, "/src/second big");
        now += interval;
        progress.within(700);  // named now, then reported

        // Another thread's file takes the window: this one's progress is not shown over it.
        now += milliseconds(60);
        std::thread([&] { progress.file(30, "/src/other"); }).join();
        now += interval;
        progress.within(900);
    }
    EXPECT_EQ(lines(channel.drain()), (std::vector<std::string>{
                                          "file\t1000\t/src/big",
                                          "found\t1\t50",
                                          "within\t300\t1000",
                                          "within\t1000\t1000",
                                          "done\t1\t1000",
                                          "file\t10\t/src/small",
                                          "done\t2\t1010",
                                          "file\t2000\t/src/second big",
                                          "within\t700\t2000",
                                          "file\t30\t/src/other",
                                      }));
}

TEST(ProgressEmitter, ALostReaderIsToldOnceAndCostsNothingAfter) {
    signal(SIGPIPE, SIG_IGN);  // as the tool has it
    Channel channel;
    close(channel.read);
    channel.read = -1;
    int told = 0;
    ferrycopy::Progress progress;
    progress.open(channel.write, [&] { ++told; });
    channel.write = -1;
    EXPECT_TRUE(progress.active());
    progress.failed(5, "reason", "/path");
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(progress.active());
    progress.failed(5, "reason", "/path");
    progress.end(8);
    EXPECT_EQ(told, 1);
}

class ProgressRun : public Ferrycopy {
protected:
    // Starts the tool with the channel on `channel` and standard output into a file.
    pid_t start(Channel& channel, std::map<std::string, std::string> env,
                const std::vector<std::string>& more = {}) {
        std::vector<std::string> texts = {FERRYCOPY_PATH, src_, dst_, "/E", "/R:0"};
        texts.insert(texts.end(), more.begin(), more.end());
        env["FERRYCOPY_PROGRESS_FD"] = std::to_string(channel.write);
        std::vector<std::string> envs = environment(env, true);
        std::vector<char*> argv, envp;
        for (auto& t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = root_ + "/out.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            fcntl(channel.write, F_SETFD, 0);  // only this end goes to the tool
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(channel.write);
        channel.write = -1;
        return pid;
    }
    static int wait_for(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Reads records until one starting with `kind` has come.
    static std::string read_until(Channel& channel, const std::string& kind) {
        std::string bytes;
        char c;
        while (::read(channel.read, &c, 1) == 1) {
            bytes += c;
            if (c == '\n' && bytes.rfind("\n" + kind) != std::string::npos) break;
            if (c == '\n' && bytes.rfind(kind, 0) == 0 && bytes.find('\n') == bytes.size() - 1)
                break;
        }
        return bytes;
    }
    // Every destination file is a whole copy, and no temporary is left.
    static int count_files(const std::string& folder) {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder)) count += entry.is_regular_file();
        return count;
    }
    void expect_no_partial_files(int files, int size) {
        EXPECT_TRUE(temp_files(dst_).empty());
        int present = 0;
        for (int i = 0; i < files; ++i) {
            const std::string path = dst_ + "/f" + std::to_string(i);
            if (!exists(path)) continue;
            ++present;
            EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(size)) << path;
        }
        EXPECT_EQ(tree(dst_).size(), static_cast<size_t>(present));
        EXPECT_LT(present, files);
    }
};

TEST_F(ProgressRun, ARunReportsItsTotalsFailuresSummaryAndEnd) {
    for (int i = 0; i < 5; ++i) write(src_ + "/f" + std::to_string(i), std::string(1000, 'x'));
    write(src_ + "/sub/secret", "s");
    Channel channel;
    const pid_t pid = start(channel, {{"FAULTSHIM_DENY_READ", "secret"}});
    const std::string bytes = channel.drain();
    const int code = wait_for(pid);
    EXPECT_EQ(code, 1 | 8);

    const CopyProgress read = parse(bytes);
    EXPECT_TRUE(read.TotalsFinal());
    EXPECT_EQ(read.FilesTotal(), 6);
    EXPECT_EQ(read.BytesTotal(), 5001);
    EXPECT_EQ(read.FilesDone(), 6);
    EXPECT_EQ(read.BytesDone(), 5001);
    ASSERT_EQ(read.Failures().size(), 1u) << bytes;
    EXPECT_EQ(read.Failures()[0].path, src_ + "/sub/secret");
    EXPECT_EQ(read.Failures()[0].reason, "Copying File: Permission denied");
    EXPECT_EQ(read.Failures()[0].error, EACCES);
    ASSERT_GE(read.Summary().size(), 4u);
    EXPECT_NE(read.Summary()[2].find("Files :"), std::string::npos);
    EXPECT_EQ(read.ExitCode(), code);
    EXPECT_EQ(lines(bytes).back(), "end\t9");
}

TEST_F(ProgressRun, TheFirstRecordSaysWhetherTheRunMayDelete) {
    write(src_ + "/f", "x");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "tool\t0\tferrycopy"},
        {{"/MIR"}, "tool\t1\tferrycopy"},
        {{"/PURGE"}, "tool\t1\tferrycopy"},
        {{"/MIR", "/L"}, "tool\t0\tferrycopy"},  // a listing removes nothing
        {{"/MIR", "/NOSUCHOPTION"}, "tool\t0\tferrycopy"},
    };
    for (const auto& [more, first] : cases) {
        SCOPED_TRACE(testing::PrintToString(more));
        Channel channel;
        const pid_t pid = start(channel, {}, more);
        const std::string bytes = channel.drain();
        wait_for(pid);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(lines(bytes).front(), first);
        EXPECT_TRUE(parse(bytes).SpeaksChannel().value_or(false));
    }
}

// The count ahead chooses as the walk does: on a tree that every selection option cuts
// differently, with the log file inside the source, a destination folder where a source
// file meets it and source folders the destination lacks, the totals counted ahead are
// the totals of the files the run did look at.
TEST_F(ProgressRun, TheCountAheadFindsWhatTheWalkLooksAt) {
    write(src_ + "/top.txt", std::string(40, 't'));
    write(src_ + "/a/one.txt", std::string(100, '1'));
    write(src_ + "/a/two.dat", std::string(3000, '2'));
    write(src_ + "/a/.hidden", std::string(10, 'h'));
    write(src_ + "/a/ro.txt", std::string(50, 'r'));
    fs::permissions(src_ + "/a/ro.txt", fs::perms::owner_read | fs::perms::group_read);
    write(src_ + "/a/old.txt", std::string(70, 'o'), 1'500'000'000);
    write(src_ + "/a/new.txt", std::string(80, 'n'), time(nullptr));
    write(src_ + "/a/big.bin", std::string(10000, 'b'));
    write(src_ + "/a/empty", "");
    write(src_ + "/a/deep/d2/f.txt", std::string(5, 'f'));
    write(src_ + "/skipme/x.txt", std::string(20, 'x'));
    write(src_ + "/lonely/y.txt", std::string(30, 'y'));
    write(src_ + "/mism", std::string(60, 'm'));
    fs::create_directory_symlink("a/deep", src_ + "/linkdir");
    fs::create_symlink("a/one.txt", src_ + "/linkfile");
    for (const char* folder : {"a", "skipme", "linkdir", "mism/inside"})
        fs::create_directories(dst_ + "/" + folder);
    const std::string log = "/LOG:" + src_ + "/run.log";

    const std::vector<std::vector<std::string>> option_sets = {
        {log},
        {log, "/XF", "*.dat", "/XD", "skipme", "/MAX:5000", "/MIN:1"},
        {log, "/XA:H", "/XX"},
        {log, "/IA:R"},
        {log, "/MAXAGE:20190101"},
        {log, "/MINAGE:20190101"},
        {log, "/XL"},
        {log, "/XJ"},
        {log, "/XJD"},
        {log, "/XJF"},
        {log, "/SL"},
        {log, "/LEV:2", "*.txt"},
    };
    for (const auto& more : option_sets) {
        SCOPED_TRACE(testing::PrintToString(more));
        Channel channel;
        const pid_t pid = start(channel, {}, more);
        const std::string bytes = channel.drain();
        ASSERT_LT(wait_for(pid), 16) << read(root_ + "/out.txt");
        std::string last_listed;
        for (const std::string& line : lines(bytes))
            if (line.rfind("listed\t", 0) == 0) last_listed = line;

        std::vector<std::string> args = {src_, dst_, "/E", "/R:0"};
        args.insert(args.end(), more.begin(), more.end());
        const ferrycopy::ParseResult parsed = ferrycopy::parse_args(args, time(nullptr));
        ASSERT_TRUE(parsed.ok) << parsed.error;
        struct stat log_st;
        ASSERT_EQ(stat((src_ + "/run.log").c_str(), &log_st), 0);
        const ferrycopy::Meta log_id(log_st);
        const int src_fd = open(src_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int dst_fd = open(dst_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        uint64_t files = 0, total = 0;
        const std::atomic<bool> never{false};
        ferrycopy::count_ahead(ferrycopy::Selection(parsed.options), src_fd, dst_fd, src_ + "/",
                               {&log_id, nullptr}, never, [&](uint64_t size) {
                                   ++files;
                                   total += size;
                               });
        close(src_fd);
        close(dst_fd);
        EXPECT_EQ("listed\t" + std::to_string(files) + "\t" + std::to_string(total), last_listed);
        fs::remove_all(dst_);
        for (const char* folder : {"a", "skipme", "linkdir", "mism/inside"})
            fs::create_directories(dst_ + "/" + folder);
    }
}

// A big file on a slow destination: the window hears how far into it the copy has come, a
// few times a second, and the totals counted ahead, long before the file is done; also with
// copy threads, where what it hears from within is always about the file it shows.
TEST_F(ProgressRun, ABigFileOnASlowDestinationIsReportedFromWithin) {
    using Kind = ProgressRecord::Kind;
    constexpr int64_t kBig = 2 << 20;
    write(src_ + "/big.bin", std::string(kBig, 'b'));
    // Files for the count to find while the big one is copied; empty, so the slow
    // destination holds them up no more than a fast one.
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 10; ++f)
            write(src_ + "/sub" + std::to_string(d) + "/e" + std::to_string(f), "");
    for (const std::string threads : {"/MT:1", "/MT:4"}) {
        SCOPED_TRACE(threads);
        fs::remove_all(dst_);
        Channel channel;
        // About a second for the big file.
        const pid_t pid =
            start(channel, {{"FAULTSHIM_WRITE_RATE", std::to_string(kBig)}}, {threads});
        const std::string bytes = channel.drain();
        ASSERT_EQ(wait_for(pid), 1) << read(root_ + "/out.txt");

        std::vector<int64_t> within;
        bool listed = false;
        size_t within_when_listed = 0;  // "within" records before the complete count came
        int64_t shown_size = -1;
        for (const ProgressRecord& r : records(bytes)) {
            if (r.kind == Kind::Done && r.second >= kBig) break;  // the big file is done
            if (r.kind == Kind::File) shown_size = r.first;
            if (r.kind == Kind::Listed && !listed) {
                listed = true;
                within_when_listed = within.size();
                EXPECT_EQ(r.first, 201);
                EXPECT_EQ(r.second, kBig);
            }
            if (r.kind == Kind::Within) {
                EXPECT_EQ(shown_size, kBig);  // about the file the window names
                EXPECT_EQ(r.second, kBig);
                EXPECT_LE(r.first, kBig);
                if (!within.empty()) {
                    EXPECT_GT(r.first, within.back());
                }
                within.push_back(r.first);
            }
        }
        EXPECT_GE(within.size(), 2u) << bytes;
        // While the file is still in hand, not with the record that ends it.
        EXPECT_TRUE(listed) << bytes;
        EXPECT_LT(within_when_listed, within.size()) << bytes;
    }
}

TEST_F(ProgressRun, StopsCleanlyOnASignalOrWhenItsReaderGoes) {
    constexpr int kFiles = 10, kSize = 100000;
    for (int i = 0; i < kFiles; ++i)
        write(src_ + "/f" + std::to_string(i), std::string(kSize, 'x'));
    // Also with copy threads, which tell the channel what they did while it goes away.
    for (const auto& [how, threads] :
         std::vector<std::pair<std::string, std::string>>{{"SIGINT", "/MT:1"},
                                                          {"SIGTERM", "/MT:1"},
                                                          {"reader gone", "/MT:1"},
                                                          {"SIGINT", "/MT:4"},
                                                          {"reader gone", "/MT:4"}}) {
        SCOPED_TRACE(how + " " + threads);
        fs::remove_all(dst_);
        Channel channel;
        const pid_t pid = start(channel, {{"FAULTSHIM_SLOW_MS", "300"}}, {threads});
        const std::string head =
            read_until(channel, "done");  // a file is through, the next in hand
        const auto asked = Clock::now();
        if (how == "reader gone") {
            close(channel.read);
            channel.read = -1;
        } else {
            kill(pid, how == "SIGINT" ? SIGINT : SIGTERM);
        }
        std::string rest;
        if (channel.read >= 0) rest = channel.drain();
        const int code = wait_for(pid);
        EXPECT_LT(Clock::now() - asked, kStopLimit);
        EXPECT_EQ(code & 8, 8);  // stopped: not everything was copied
        EXPECT_LT(code, 16);
        expect_no_partial_files(kFiles, kSize);
        EXPECT_NE(read(root_ + "/out.txt").find("Files :"), std::string::npos);
        // The abandoned file failed nowhere, and was not counted as done: the
        // counts, the summary and the destination agree.
        const std::string out = read(root_ + "/out.txt");
        EXPECT_EQ(out.find("ERROR 4 "), std::string::npos) << out;
        const std::string files_row = out.substr(out.rfind("Files :"));
        std::istringstream row(files_row.substr(7, files_row.find('\n') - 7));
        uint64_t total = 0, copied = 0, skipped = 0, mismatch = 0, failed = 9;
        row >> total >> copied >> skipped >> mismatch >> failed;
        EXPECT_EQ(failed, 0u) << files_row;
        EXPECT_EQ(copied, static_cast<uint64_t>(count_files(dst_))) << files_row;
        if (channel.read >= 0) {
            const CopyProgress all = parse(head + rest);
            EXPECT_EQ(all.ExitCode(), code);
            EXPECT_TRUE(all.Failures().empty()) << rest;
            EXPECT_EQ(all.FilesDone(), count_files(dst_));
        }
    }
}

// A device that stops answering while the run flushes (a stalled stick, a hung server): a
// stop still ends the run at once, and the tool says, in its report and to the watching
// program, that what it wrote may not be on the device. A move keeps its sources.
TEST_F(ProgressRun, AStopEndsTheRunWhileTheFlushHangs) {
    write(src_ + "/a", "alpha");
    write(src_ + "/sub/b", "beta");
    const std::string stalled = root_ + "/device-stalled";
    write(stalled, "");
    Channel channel;
    const pid_t pid = start(channel, {{"FAULTSHIM_HANG_FLUSH", stalled}}, {"/MOV"});
    const std::string head = read_until(channel, "flushing");
    const auto asked = Clock::now();
    kill(pid, SIGINT);
    const std::string rest = head + channel.drain();
    const int code = wait_for(pid);
    EXPECT_LT(Clock::now() - asked, kStopLimit);
    unlink(stalled.c_str());  // lets the stalled flush go
    EXPECT_EQ(code & 8, 8);
    EXPECT_LT(code, 16);
    const char* const note = "may not all be on the device yet";
    EXPECT_NE(read(root_ + "/out.txt").find(note), std::string::npos);
    EXPECT_EQ(read(root_ + "/out.txt").find("is on the device"), std::string::npos);
    bool told = false;
    const CopyProgress seen = parse(rest);
    for (const std::string& line : seen.Summary())
        told = told || line.find(note) != std::string::npos;
    EXPECT_TRUE(told) << rest;
    EXPECT_EQ(read(src_ + "/a"), "alpha");
    EXPECT_EQ(read(src_ + "/sub/b"), "beta");
}

// A purge stopped part-way leaves every extra it had not reached, says that it stopped, and
// touches no source file.
TEST_F(ProgressRun, StopsBetweenDeletionsOnASignal) {
    constexpr int kExtras = 20;
    write(src_ + "/keep.txt", "k");
    write(dst_ + "/keep.txt", "k");
    for (int i = 0; i < kExtras; ++i) write(dst_ + "/old/e" + std::to_string(i), "extra");
    Channel channel;
    const pid_t pid = start(channel, {{"FAULTSHIM_SLOW_MS", "100"}}, {"/MIR"});
    read_until(channel, "deleted");
    const auto asked = Clock::now();
    kill(pid, SIGINT);
    channel.drain();
    const int code = wait_for(pid);
    EXPECT_LT(Clock::now() - asked, kStopLimit);
    EXPECT_EQ(code & 8, 8);  // stopped: not everything was done
    EXPECT_LT(code, 16);
    size_t left = 0;
    for (int i = 0; i < kExtras; ++i) left += exists(dst_ + "/old/e" + std::to_string(i));
    EXPECT_GT(left, 0u);
    EXPECT_LT(left, static_cast<size_t>(kExtras));
    EXPECT_TRUE(exists(dst_ + "/old"));  // a folder goes only once it is empty
    EXPECT_EQ(read(src_ + "/keep.txt"), "k");
    EXPECT_EQ(read(dst_ + "/keep.txt"), "k");
    EXPECT_NE(read(root_ + "/out.txt").find("interrupted"), std::string::npos);
}

TEST_F(ProgressRun, AStandardStreamIsNeverTakenForTheChannel) {
    write(src_ + "/f", "x");
    const RunResult r = run({}, {{"FERRYCOPY_PROGRESS_FD", "1"}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.find("found\t"), std::string::npos);
    EXPECT_EQ(r.out.find("end\t"), std::string::npos);
}

// Held by Ferrydock's Pause (SIGTSTP), the tool stops itself, and its summary's times leave
// the pause out: the window and the summary tell the same elapsed time.
TEST_F(ProgressRun, APauseIsNoPartOfTheSummarysTimes) {
    for (int i = 0; i < 4; ++i) write(src_ + "/f" + std::to_string(i), std::string(20000, 'x'));
    Channel channel;
    // A slow destination: each file takes about 400 ms.
    const pid_t pid = start(channel, {{"FAULTSHIM_WRITE_RATE", "50000"}});
    read_until(channel, "done");
    kill(pid, SIGTSTP);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    // The pause itself, longer than the whole copy.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    kill(pid, SIGCONT);
    channel.drain();
    const int code = wait_for(pid);
    const std::string out = read(root_ + "/out.txt");
    EXPECT_EQ(code, 1) << out;  // every file copied: the pause is no failure
    const std::string times = out.substr(out.rfind("Times :"));
    std::istringstream row(times.substr(7, times.find('\n') - 7));
    int hours = -1, minutes = -1, seconds = -1;
    char colon = 0;
    row >> hours >> colon >> minutes >> colon >> seconds;
    EXPECT_EQ(hours, 0) << times;
    EXPECT_EQ(minutes, 0) << times;
    EXPECT_LT(seconds, 3) << times;  // four files of 400 ms, not the pause
}
