// /MOV removes a source only while no write to it can be lost: it holds the file under a
// private name, takes a write lease and looks again before the unlink. Each of these is shown
// here by a writer acting in the window that step closes; the fault library stops the tool
// right before the call until the writer has acted (FAULTSHIM_PAUSE_AT). A source that has
// to stay goes back under a visible name, also where the file system cannot rename without
// replacing, and one a killed run left held is put back by the next run. A mount point
// inside a moved tree is left as a followed link is.
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "tools/ferrycopy/ferrycopy_fixture.h"
#include "tools/ferrycopy/mounted_fs.h"

namespace {

using realfs::Kind;

const char* const kSetpriv = "/usr/bin/setpriv";
const std::string kLog = "1\n2\n3\n";

class MoveSafety : public Ferrycopy {
protected:
    void SetUp() override {
        Ferrycopy::SetUp();
        chmod(root_.c_str(), 0755);
        log_ = src_ + "/app.log";
        write(log_, kLog);
    }
    void TearDown() override {
        for (const std::string& m : mounts_) umount2(m.c_str(), MNT_DETACH);
        mounted_.reset();  // unmounted before the temporary folder goes
        Ferrycopy::TearDown();
    }

    // Runs `script` with sh, $1 being `arg`: as the user nobody where `co_user`.
    int shell(const std::string& script, const std::string& arg, bool co_user = true) {
        std::vector<std::string> argv{"/bin/sh", "-c", script, "sh", arg};
        if (co_user)
            argv.insert(argv.begin(),
                        {kSetpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
        return realfs::run_program(argv, root_ + "/writer.log");
    }
    static bool co_user_possible() { return geteuid() == 0 && access(kSetpriv, X_OK) == 0; }
    // The source folder and its file become the co-user's.
    void give_source_to_nobody() {
        ASSERT_EQ(system(("chown -R nobody:nogroup " + src_).c_str()), 0);
    }

    // Runs the tool while `at_pause` acts at each call the fault library stops it before: a
    // rename onto, or a removal of, a path matching `pattern` ("rename PATH", "remove PATH").
    RunResult run_pausing(const std::vector<std::string>& args, const std::string& pattern,
                          const std::function<void(const std::string&)>& at_pause,
                          std::map<std::string, std::string> env = {}) {
        const std::string pause = root_ + "/pause";
        env["FAULTSHIM_PAUSE_AT"] = pattern;
        env["FAULTSHIM_PAUSE_FILE"] = pause;
        std::atomic<bool> done{false};
        RunResult r;
        std::thread tool([&] {
            r = run(args, env);
            done.store(true);
        });
        while (!done.load()) {
            if (exists(pause)) {
                at_pause(read(pause));
                unlink(pause.c_str());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // polls the pause
            }
        }
        tool.join();
        return r;
    }

    // Entries of `dir` under a move's private name.
    static std::vector<std::string> held_in(const std::string& dir) {
        std::vector<std::string> out;
        for (const std::string& e : tree(dir))
            if (e.find(".fcmv~") != std::string::npos) out.push_back(e);
        return out;
    }

    std::string log_;
    std::vector<std::string> mounts_;
    std::unique_ptr<realfs::MountedFs> mounted_;
};

// A program that keeps the file open writes after the check: the lease refuses while it has
// it open, so the source stays and the late write is in it.
TEST_F(MoveSafety, ASourceAWriterHoldsOpenStays) {
    const int fd = open(log_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const RunResult r = run({"/MOV"});
    const bool wrote = ::write(fd, "4\n", 2) == 2;
    close(fd);
    ASSERT_TRUE(wrote);
    EXPECT_EQ(read(log_), kLog + "4\n") << r.out;
    EXPECT_EQ(read(dst_ + "/app.log"), kLog);
    EXPECT_EQ(r.code & 8, 8) << r.out;
    EXPECT_NE(r.out.find("open for writing elsewhere"), std::string::npos) << r.out;
    EXPECT_TRUE(held_in(src_).empty()) << r.out;
}

// The co-user saves the file anew (a new file renamed onto the name) right before the tool
// unlinks what it holds: only the held source goes, the new file stays.
TEST_F(MoveSafety, AFileMadeAnewWhileTheSourceIsHeldStays) {
    if (!co_user_possible()) GTEST_SKIP() << "needs root and setpriv to run the other user";
    give_source_to_nobody();
    bool saved = false;
    const RunResult r = run_pausing({"/MOV"}, src_ + "/*", [&](const std::string& call) {
        if (saved || call.rfind("remove ", 0) != 0) return;
        saved = shell(
                    "printf new > \"$1/.app.log.new\" && mv -f \"$1/.app.log.new\" "
                    "\"$1/app.log\"",
                    src_) == 0;
    });
    ASSERT_TRUE(saved) << r.out;
    EXPECT_EQ(read(log_), "new") << r.out;
    EXPECT_EQ(read(dst_ + "/app.log"), kLog);
    EXPECT_TRUE(held_in(src_).empty()) << r.out;
}

// The co-user appends right before the tool takes the file aside: the look after the lease
// sees the change, and the source goes back under its name with the record in it.
TEST_F(MoveSafety, AWriteRightBeforeTheHoldKeepsTheSource) {
    if (!co_user_possible()) GTEST_SKIP() << "needs root and setpriv to run the other user";
    give_source_to_nobody();
    bool wrote = false;
    const RunResult r = run_pausing({"/MOV"}, src_ + "/*", [&](const std::string& call) {
        if (wrote || call.rfind("rename ", 0) != 0) return;
        wrote = shell("printf '4\\n' >> \"$1/app.log\"", src_) == 0;
    });
    ASSERT_TRUE(wrote) << r.out;
    EXPECT_EQ(read(log_), kLog + "4\n") << r.out;
    EXPECT_EQ(r.code & 8, 8) << r.out;
    EXPECT_NE(r.out.find("changed after it was listed"), std::string::npos) << r.out;
    EXPECT_TRUE(held_in(src_).empty()) << r.out;
}

// A run killed while it holds a source leaves it under the private name; the next run puts
// it back under its name and says so, whether it copies (and hides dot-names) or moves (and
// then finds its copy already there, so the source stays).
TEST_F(MoveSafety, ASourceAKilledRunHeldIsPutBackByTheNextRun) {
    for (const char* next : {"/XA:SHO", "/MOV"}) {
        SCOPED_TRACE(next);
        fs::remove_all(dst_);
        const RunResult killed = run({"/MOV"}, {{"FAULTSHIM_DIE_BEFORE_REMOVE", ".fcmv~*"}});
        ASSERT_EQ(killed.code, -1) << killed.out;
        ASSERT_EQ(held_in(src_).size(), 1u) << killed.out;
        ASSERT_FALSE(exists(log_));

        const RunResult r = run({next});
        EXPECT_NE(r.out.find("put back as " + log_), std::string::npos) << r.out;
        EXPECT_EQ(read(log_), kLog) << r.out;
        EXPECT_EQ(read(dst_ + "/app.log"), kLog) << r.out;
        EXPECT_TRUE(held_in(src_).empty()) << r.out;
        EXPECT_TRUE(held_in(dst_).empty()) << r.out;
    }
}

// A source that stays while a writer has made its name anew takes a free "app.log~N" beside
// it: also where the file system refuses to rename without replacing (exfat-fuse, ntfs-3g;
// fusefat too, but it fails the writer's append with EIO, so it is not among them),
// and where a co-user took the first names beside it, which are left as they are.
class PutBack : public MoveSafety, public ::testing::WithParamInterface<std::optional<Kind>> {};

TEST_P(PutBack, ASourceThatStaysTakesAFreeNameBesideANewFile) {
    const bool local = !GetParam().has_value();
    if (!co_user_possible()) GTEST_SKIP() << "needs root to mount and to run the other user";
    if (local) {
        give_source_to_nobody();
        ASSERT_EQ(shell("i=1; while [ $i -lt 100 ]; do echo squat > \"$1/app.log~$i\"; "
                        "i=$((i+1)); done",
                        src_),
                  0);
    } else {
        std::string why_not;
        mounted_ = realfs::MountedFs::mount(*GetParam(), root_, why_not);
        if (!mounted_) {
            realfs::note_skipped(std::string(realfs::name_of(*GetParam())) + " tests", why_not);
            GTEST_SKIP() << realfs::name_of(*GetParam()) << ": " << why_not;
        }
        src_ = mounted_->path() + "/src";
        log_ = src_ + "/app.log";
        write(log_, kLog);
    }
    // The writer appends right before the hold, so the source stays, then makes the name
    // anew right before the tool gives the name back.
    bool appended = false, made = false;
    // The names beside it are not moved: they are where the test looks for it.
    const std::vector<std::string> args{"/MOV", "/XF", "app.log~*"};
    const RunResult r = run_pausing(args, src_ + "/*", [&](const std::string& call) {
        if (!appended && call.find("/.fcmv~") != std::string::npos) {
            appended = shell("printf '4\\n' >> \"$1/app.log\"", src_, local) == 0;
        } else if (appended && !made && call == "rename " + log_) {
            made = shell("rm -f \"$1/app.log\"; printf new > \"$1/app.log\"", src_, local) == 0;
        }
    });
    ASSERT_TRUE(appended && made) << read(root_ + "/writer.log") << r.out;
    EXPECT_EQ(read(log_), "new") << r.out;
    EXPECT_TRUE(held_in(src_).empty()) << r.out;
    std::vector<std::string> kept;
    for (const std::string& e : tree(src_)) {
        if (e.rfind("app.log~", 0) != 0) continue;
        if (read(src_ + "/" + e) == "squat\n") continue;
        kept.push_back(e);
    }
    ASSERT_EQ(kept.size(), 1u) << r.out;
    EXPECT_EQ(read(src_ + "/" + kept[0]), kLog + "4\n");
    EXPECT_NE(r.out.find("stays as " + src_ + "/" + kept[0]), std::string::npos) << r.out;
    if (local) {
        for (int i = 1; i < 100; ++i)
            EXPECT_EQ(read(log_ + "~" + std::to_string(i)), "squat\n") << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Mounted, PutBack, ::testing::Values(std::nullopt, Kind::Exfat, Kind::Ntfs),
                         [](const auto& info) {
                             return info.param ? std::string(realfs::name_of(*info.param))
                                               : std::string("local");
                         });

// A folder mounted inside the source (a bind mount of a folder on the same disk, or another
// file system) is copied like what a followed link leads to, and left there: neither /MOV
// nor /MOVE removes what it holds. /XJD leaves it out as it leaves links.
TEST_F(MoveSafety, AMountPointInsideAMovedTreeIsCopiedAndLeft) {
    struct Case {
        const char* what;
        bool bind;
        std::vector<std::string> args;
        bool copied;
    };
    const Case cases[] = {
        {"/MOV /E over a bind mount", true, {"/MOV", "/E"}, true},
        {"/MOVE /E over a bind mount", true, {"/MOVE", "/E"}, true},
        {"/MOVE /E over a tmpfs", false, {"/MOVE", "/E"}, true},
        {"/MOVE /E /XJD over a bind mount", true, {"/MOVE", "/E", "/XJD"}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dst_);
        write(src_ + "/plain.txt", "plain");
        const std::string mount_point = src_ + "/bm",
                          decoy = root_ + "/decoy" + std::to_string(n++);
        fs::create_directories(mount_point);
        fs::create_directories(decoy);
        const std::string source = c.bind ? decoy : "tmpfs";
        if (mount(source.c_str(), mount_point.c_str(), c.bind ? nullptr : "tmpfs",
                  c.bind ? MS_BIND : 0, nullptr) != 0)
            GTEST_SKIP() << "cannot mount here: " << strerror(errno);
        mounts_.push_back(mount_point);
        const std::string kept = (c.bind ? decoy : mount_point) + "/keep.txt";
        write(kept, "keep");

        const RunResult r = run(c.args);
        EXPECT_EQ(read(kept), "keep") << r.out;
        EXPECT_TRUE(exists(mount_point + "/keep.txt")) << r.out;
        EXPECT_EQ(exists(dst_ + "/bm/keep.txt"), c.copied) << r.out;
        EXPECT_EQ(r.out.find("bm/ is a mount point") != std::string::npos, c.copied) << r.out;
        EXPECT_FALSE(exists(src_ + "/plain.txt")) << "moved: " << r.out;
        EXPECT_LT(r.code, 8) << r.out;
        umount2(mount_point.c_str(), MNT_DETACH);
        mounts_.pop_back();
    }
}

}  // namespace
