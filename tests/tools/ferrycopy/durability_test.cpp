// The end of a run and the sources a move removes: a run is done when its data is on the
// device, a late write error is a failure, a move removes a source only after its copy is
// durable, never through a link, and never while a write to it could be lost.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "helpers/as_nobody.h"
#include "tools/ferrycopy/ferrycopy_fixture.h"

namespace {

const char* const kNotSaved =
    "the destination reported a write error while saving the data to the device";

class Durability : public Ferrycopy {
protected:
    // A small tree of two folders.
    void make_tree() {
        write(src_ + "/a.txt", "alpha");
        write(src_ + "/sub/b.txt", "beta");
        write(src_ + "/sub/deeper/c.txt", std::string(70'000, 'c'));
    }
    // Every file below `dir` by its path there (with a leading slash), and its contents.
    static std::map<std::string, std::string> contents_of(const std::string& dir,
                                                          bool only_copies = false) {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (!e.is_regular_file()) continue;
            const std::string rel = e.path().string().substr(dir.size());
            if (only_copies && rel == "/old-extra.txt") continue;
            out[rel] = read(e.path().string());
        }
        return out;
    }
    void expect_sources_in_place() {
        EXPECT_EQ(read(src_ + "/a.txt"), "alpha");
        EXPECT_EQ(read(src_ + "/sub/b.txt"), "beta");
        EXPECT_EQ(read(src_ + "/sub/deeper/c.txt").size(), 70'000u);
    }
    // Runs the tool with its progress channel written to `records`.
    RunResult run_with_channel(const std::string& records, std::vector<std::string> args,
                               std::map<std::string, std::string> env = {}) {
        wrapper_ = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 3>\"$FC_RECORDS\""};
        env["FC_RECORDS"] = records;
        env["FERRYCOPY_PROGRESS_FD"] = "3";
        RunResult r = run(std::move(args), env);
        wrapper_.clear();
        return r;
    }
};

// The device reports a write error only to the flush: the run fails with words that say so,
// and a move keeps every source whose copy may not have arrived.
TEST_F(Durability, ALateWriteErrorIsACountedFailure) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "/MOV" : "copy");
        make_tree();
        fs::remove_all(dst_);
        std::vector<std::string> args{"/E"};
        if (move) args.push_back("/MOV");
        RunResult r = run(args, {{"FAULTSHIM_FLUSH_EIO", "1"}});
        EXPECT_EQ(r.code & 8, 8) << r.out;
        EXPECT_NE(r.out.find(kNotSaved), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Saving Data To Device"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("is on the device"), std::string::npos) << r.out;
        expect_identities(r);
        // No copy is known to be on the device: none counts as copied, and the next run
        // copies each again.
        EXPECT_EQ(r.rows["Files"].failed, 3) << r.out;
        EXPECT_EQ(r.rows["Files"].copied, 0) << r.out;
        if (move) expect_sources_in_place();
        const RunResult again = run({"/E"});
        EXPECT_EQ(again.rows.at("Files").copied, 3) << again.out;
    }
}

// A kill as the first flush begins stands for a power cut before the device was told to
// write anything: whatever the file system wrote out of order by then, no copy carries its
// source's time yet, so a plain re-run copies every file again instead of trusting a name
// and a time whose data may not be there. A replaced older copy is recopied too. (The kill
// loses no data here; what a device loses in such a cut is the power-cut tests' subject.)
TEST_F(Durability, NoCopyIsTrustedBeforeItsDataIsFlushed) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool older_copy;  // the destination holds an older copy of every file
    };
    for (const Case& c : std::vector<Case>{{"first copy", {"/E"}, false},
                                           {"re-copy of changed files", {"/E"}, true},
                                           {"mirror", {"/MIR"}, true},
                                           {"move", {"/E", "/MOV"}, false}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dst_);
        make_tree();
        if (c.older_copy) {
            ASSERT_EQ(run({"/E"}).code, 1);
            write(dst_ + "/old-extra.txt", "extra");
            // Changed in place: same sizes, new contents, new times.
            write(src_ + "/a.txt", "ALPHA", 1'700'000'000);
            write(src_ + "/sub/b.txt", "BETA", 1'700'000'000);
            write(src_ + "/sub/deeper/c.txt", std::string(70'000, 'C'), 1'700'000'000);
        }
        const std::map<std::string, std::string> before = contents_of(src_);
        const RunResult cut = run(c.args, {{"FAULTSHIM_SIGNAL_AT_FLUSH", "9"}});
        ASSERT_EQ(cut.code, -1) << cut.out;
        for (const auto& [rel, data] : before) {
            struct stat s, d;
            ASSERT_EQ(stat((src_ + rel).c_str(), &s), 0) << rel;
            if (stat((dst_ + rel).c_str(), &d) != 0) continue;
            EXPECT_NE(d.st_mtime, s.st_mtime) << rel << " is trusted before its flush";
        }
        const RunResult again = run({"/E"});
        EXPECT_EQ(again.code & ~2, 1) << again.out;  // copied, and perhaps the extra seen
        EXPECT_EQ(again.rows.at("Files").copied, 3) << again.out;
        EXPECT_EQ(contents_of(dst_, true), before);
        for (const auto& [rel, data] : before) {
            struct stat s, d;
            ASSERT_EQ(stat((src_ + rel).c_str(), &s), 0) << rel;
            ASSERT_EQ(stat((dst_ + rel).c_str(), &d), 0) << rel;
            EXPECT_EQ(d.st_mtime, s.st_mtime) << rel;
        }
        fs::remove_all(src_);
    }
}

// A run that wrote a few files flushes just those (and their folders), not the whole file
// system, whose flush would wait for every other program's writes to that disk; a run
// that wrote thousands flushes the file system once instead of each file.
TEST_F(Durability, AFewFilesAreFlushedByThemselves) {
    const std::string log = root_ + "/flushes";
    for (int i = 0; i < 10; ++i) write(src_ + "/f" + std::to_string(i), "small");
    RunResult r = run({"/E"}, {{"FAULTSHIM_FLUSH_LOG", log}});
    EXPECT_EQ(r.rows["Files"].copied, 10) << r.out;
    std::string flushes = read(log);
    EXPECT_EQ(flushes.find("syncfs"), std::string::npos) << flushes;
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(flushes.find("fsync " + dst_ + "/f" + std::to_string(i) + "\n"),
                  std::string::npos)
            << flushes;

    fs::remove(log);
    for (int i = 10; i < 600; ++i) write(src_ + "/f" + std::to_string(i), "small");
    r = run({"/E"}, {{"FAULTSHIM_FLUSH_LOG", log}});
    EXPECT_EQ(r.rows["Files"].copied, 590) << r.out;
    flushes = read(log);
    EXPECT_NE(flushes.find("syncfs " + dst_ + "\n"), std::string::npos) << flushes;
    EXPECT_LT(std::count(flushes.begin(), flushes.end(), '\n'), 10) << flushes;
}

// The times a run sets once the data is on the device are flushed too. On ext4, whose journal
// writes metadata out in order, one fsync of the file stamped last commits every earlier
// stamp; ext2 has no journal, so there each file's times need its own fsync. A real image on
// a loop device: what the kernel does on a power cut is not shown, only which flushes ask.
TEST_F(Durability, TheTimesAreFlushedPerFileUnlessOneJournalCoversThem) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
    struct Case {
        const char* mkfs;
        std::vector<long> fsyncs;  // of f0, f1, f2: their data's, then their times'
    };
    const Case cases[] = {{"mkfs.ext2", {2, 2, 2}}, {"mkfs.ext4", {1, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mkfs);
        const std::string image = root_ + "/image", log = root_ + "/flushes";
        fs::create_directories(dst_);
        const std::string mount = "truncate -s 32M " + image + " && " + c.mkfs + " -q -F " + image +
                                  " && mount -o loop " + image + " " + dst_;
        if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount an image here";
        struct Unmount {
            std::string at;
            ~Unmount() { std::system(("umount " + at).c_str()); }
        } unmount{dst_};
        for (int i = 0; i < 3; ++i) write(src_ + "/f" + std::to_string(i), "data", 1'600'000'000);
        const RunResult r = run({"/E"}, {{"FAULTSHIM_FLUSH_LOG", log}});
        EXPECT_EQ(r.rows.at("Files").copied, 3) << r.out;
        const std::string flushes = read(log);
        std::vector<long> counted;
        for (int i = 0; i < 3; ++i) {
            const std::string line = "fsync " + dst_ + "/f" + std::to_string(i) + "\n";
            long n = 0;
            for (size_t at = flushes.find(line); at != std::string::npos;
                 at = flushes.find(line, at + 1))
                ++n;
            counted.push_back(n);
            struct stat st;
            ASSERT_EQ(stat((dst_ + "/f" + std::to_string(i)).c_str(), &st), 0);
            EXPECT_EQ(st.st_mtime, 1'600'000'000);
        }
        EXPECT_EQ(counted, c.fsyncs) << flushes;
        fs::remove(log);
    }
}

// A watching program learns that the tool is writing to the device, after the last file and
// before the summary; the report says the run ended once the data was there.
TEST_F(Durability, TheRunEndsAfterTheFlushAndSaysSo) {
    make_tree();
    const std::string records = root_ + "/records";
    const RunResult r = run_with_channel(records, {"/E"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("What was written is on the device"), std::string::npos) << r.out;
    const std::string sent = read(records);
    const size_t flushing = sent.find("\nflushing\t");
    ASSERT_NE(flushing, std::string::npos) << sent;
    EXPECT_LT(sent.rfind("\ndone\t"), flushing) << sent;
    EXPECT_LT(flushing, sent.find("\nsummary\t")) << sent;

    // A run that changed nothing has nothing to flush.
    const RunResult again = run_with_channel(records, {"/E"});
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_EQ(read(records).find("\nflushing\t"), std::string::npos);
}

// A stop (SIGTERM) or a kill as the flush begins: the copies are not yet known to be on the
// device, so every source is still in place.
TEST_F(Durability, AStopOrKillBeforeTheFlushLeavesEverySource) {
    for (const int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig);
        make_tree();
        fs::remove_all(dst_);
        const RunResult r =
            run({"/E", "/MOV"}, {{"FAULTSHIM_SIGNAL_AT_FLUSH", std::to_string(sig)}});
        expect_sources_in_place();
        if (sig == SIGTERM) {
            EXPECT_EQ(r.code & 8, 8) << r.out;
            EXPECT_EQ(read(dst_ + "/sub/b.txt"), "beta") << r.out;
        } else {
            EXPECT_EQ(r.code, -1) << r.out;
        }
    }
}

// A user moves a tree that holds a link to another folder of theirs and a link to a file:
// what the links lead to is copied and stays; the links, entries of the source, go.
TEST_F(Durability, AMoveDeletesNothingThroughALink) {
    if (!ProgramForNobody::Possible()) GTEST_SKIP() << "needs root and setpriv";
    ProgramForNobody tool(FERRYCOPY_PATH);
    const std::string other = root_ + "/other";
    write(src_ + "/own.txt", "own");
    write(src_ + "/sub/own2.txt", "own2");
    write(other + "/keep.txt", "keep");
    write(other + "/inner/keep2.txt", "keep2");
    write(root_ + "/single.txt", "single");
    fs::create_directory_symlink(other, src_ + "/linked");
    fs::create_symlink(root_ + "/single.txt", src_ + "/file-link");
    fs::create_directory(dst_);
    chmod(root_.c_str(), 0755);
    ASSERT_EQ(system(("chown -Rh nobody:nogroup " + src_ + " " + dst_ + " " + other + " " + root_ +
                      "/single.txt")
                         .c_str()),
              0);
    wrapper_ = ProgramForNobody::Prefix();
    program_ = tool.Path();
    RunResult r = run({"/MOVE", "/E"});

    EXPECT_EQ(read(other + "/keep.txt"), "keep") << r.out;
    EXPECT_EQ(read(other + "/inner/keep2.txt"), "keep2") << r.out;
    EXPECT_EQ(read(root_ + "/single.txt"), "single") << r.out;
    EXPECT_EQ(read(dst_ + "/linked/inner/keep2.txt"), "keep2") << r.out;
    EXPECT_EQ(read(dst_ + "/file-link"), "single") << r.out;
    EXPECT_TRUE(tree(src_).empty()) << r.out;
    // Only the source folder itself stays: nobody may not remove it from root's folder.
    EXPECT_EQ(r.rows["Files"].copied, 5) << r.out;
    EXPECT_EQ(r.rows["Files"].failed, 0) << r.out;
    EXPECT_NE(r.out.find("what it leads to is copied and left where it is"), std::string::npos)
        << r.out;
}

// A program appends to a log, one open, write and close per record, and counts a record
// only once its write succeeded. It writes the moment the log's copy appears, which is when
// a move would remove the source: every counted record must be in the copy or in a source
// that stays. A few rounds, each under a second.
TEST_F(Durability, AMoveLosesNoWriteThatSucceeded) {
    const std::string log = src_ + "/app.log";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(dst_);
        std::atomic<int> written{0};
        const auto append = [&] {
            const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) return false;
            const std::string rec = std::to_string(written.load() + 1) + "\n";
            const bool ok = ::write(fd, rec.data(), rec.size()) == static_cast<ssize_t>(rec.size());
            close(fd);
            if (ok) written.fetch_add(1);
            return ok;
        };
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(append());
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            while (!stop.load() && !exists(dst_ + "/app.log")) usleep(200);
            for (int i = 0; i < 5 && !stop.load(); ++i) {
                if (!append()) break;
                usleep(20'000);
            }
        });
        const RunResult r = run({"/MOV"}, {{"FAULTSHIM_SLOW_MS", "300"}});
        stop.store(true);
        writer.join();

        const std::set<int> seen = numbers_in({dst_ + "/app.log", log});
        ASSERT_TRUE(exists(dst_ + "/app.log")) << r.out;
        EXPECT_EQ(static_cast<int>(seen.size()), written.load()) << r.out;
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(*seen.rbegin(), written.load()) << r.out;
        expect_identities(r);
        fs::remove(log);
    }
}

}  // namespace
