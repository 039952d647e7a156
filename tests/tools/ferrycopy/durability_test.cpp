// The end of a run and the sources a move removes: a run is done when its data is on the
// device, a late write error is a failure, a move removes a source only after its copy is
// durable, never through a link, and never while a write to it could be lost.
#include <signal.h>
#include <sys/stat.h>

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
        if (move) {
            expect_sources_in_place();
            EXPECT_EQ(r.rows["Files"].failed, 3) << r.out;
        } else {
            EXPECT_EQ(r.rows["Files"].copied, 3) << r.out;
        }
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
