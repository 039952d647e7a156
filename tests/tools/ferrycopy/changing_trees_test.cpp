// Trees that another user can write, changed while a root-run copy goes on: nothing outside
// the two folders may change, nothing may be read through a link swapped in, and /MOV may
// lose nothing that is written to a source meanwhile.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "tools/ferrycopy/ferrycopy_fixture.h"

namespace {

const char* const kSetpriv = "/usr/bin/setpriv";

// A user who can write one of the trees: a shell running as nobody that waits (a few
// seconds at most) for `marker` to appear, then puts a link to `target` where `victim` was.
class Attacker {
public:
    Attacker(const std::string& marker, const std::string& victim, const std::string& target) {
        const char* script =
            "i=0; while [ ! -e \"$1\" ]; do i=$((i+1)); [ $i -gt 500 ] && exit 1; sleep 0.01; "
            "done; mv \"$2\" \"$2.moved\" && ln -s \"$3\" \"$2\"";
        std::vector<std::string> args{kSetpriv,
                                      "--reuid=nobody",
                                      "--regid=nogroup",
                                      "--clear-groups",
                                      "/bin/sh",
                                      "-c",
                                      script,
                                      "sh",
                                      marker,
                                      victim,
                                      target};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, kSetpriv, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Attacker() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits for it; true when it made the swap.
    bool swapped() {
        if (pid_ <= 0) return false;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
};

class ChangingTrees : public Ferrycopy {
protected:
    void SetUp() override {
        Ferrycopy::SetUp();
        if (geteuid() != 0 || access(kSetpriv, X_OK) != 0)
            GTEST_SKIP() << "needs root and setpriv to run the other user";
        // The other user reaches into the test folder; what lies outside the trees is root's.
        chmod(root_.c_str(), 0755);
        outside_ = root_ + "/outside";
        fs::create_directories(outside_ + "/ssl");
        chmod(outside_.c_str(), 0700);
        chmod((outside_ + "/ssl").c_str(), 0700);
        set_mtime(outside_ + "/ssl", 1'500'000'000);
        secret_ = outside_ + "/secret";
        write(secret_, "SECRET");
        chmod(secret_.c_str(), 0600);
    }
    void give_to_nobody(const std::string& path) {
        ASSERT_EQ(system(("chown -R nobody:nogroup " + path).c_str()), 0);
    }
    static mode_t mode_of(const std::string& path) {
        struct stat st {};
        lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    static time_t mtime_of(const std::string& path) {
        struct stat st {};
        lstat(path.c_str(), &st);
        return st.st_mtim.tv_sec;
    }
    std::string outside_, secret_;
};

// A folder the walk has passed is swapped for a link to a folder outside: the last pass
// (folder modes and times in the destination, folder removal under /MOVE in the source)
// must not follow it.
TEST_F(ChangingTrees, AFolderSwappedForALinkLeadsNowhereOutside) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool in_source;  // which tree the other user can write
    };
    const Case cases[] = {
        {"folder properties over an existing destination", {"/E"}, false},
        {"/MOVE removing the emptied source folders", {"/MOVE", "/E"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(src_);
        fs::remove_all(dst_);
        write(src_ + "/a/ssl/cert.pem", "pem");
        chmod((src_ + "/a/ssl").c_str(), 0757);
        // Copying the folder after it takes long: the swap happens then.
        write(src_ + "/z/slow.txt", "slow");
        fs::create_directory(dst_);
        if (c.in_source) {
            give_to_nobody(src_);
        } else {
            give_to_nobody(dst_);
        }
        const std::string victim = (c.in_source ? src_ : dst_) + "/a";
        Attacker attacker(dst_ + "/z", victim, outside_);
        RunResult r = run(c.args, {{"FAULTSHIM_SLOW_MS", "500"}});
        ASSERT_TRUE(attacker.swapped()) << r.out;
        EXPECT_TRUE(fs::is_directory(outside_ + "/ssl"));
        EXPECT_EQ(mode_of(outside_ + "/ssl"), 0700u);
        EXPECT_EQ(mtime_of(outside_ + "/ssl"), 1'500'000'000);
        EXPECT_EQ(mode_of(outside_), 0700u);
        EXPECT_EQ(read(dst_ + "/z/slow.txt"), "slow");
        // The swap came in time: the folders it could not set, or the one it kept.
        if (c.in_source) {
            EXPECT_TRUE(fs::is_directory(src_ + "/a.moved/ssl")) << r.out;
        } else {
            EXPECT_EQ(r.code & 8, 8) << r.out;
        }
    }
}

// A source file swapped for a link to a file only root may read, after the listing saw a
// plain file (or a link to the user's own file): the copy must not carry the secret,
// whether links are followed, excluded (/XJ, /XJF) or copied as links (/SL).
TEST_F(ChangingTrees, AFileSwappedForALinkIsNotReadThroughIt) {
    struct Case {
        std::vector<std::string> args;
        bool listed_as_link;
    };
    const Case cases[] = {
        {{"/E"}, false},        {{"/E", "/XJ"}, false}, {{"/E", "/XJF"}, false},
        {{"/E", "/SL"}, false}, {{"/E"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + (c.listed_as_link ? " over a followed link" : ""));
        fs::remove_all(src_);
        fs::remove_all(dst_);
        write(src_ + "/d/1.txt", "one");
        write(src_ + "/d/mine.txt", "mine");
        if (c.listed_as_link) {
            fs::create_symlink("mine.txt", src_ + "/d/2.txt");
        } else {
            write(src_ + "/d/2.txt", "two");
        }
        give_to_nobody(src_);
        // There already and open to all, so the attacker sees the run reach d: a destination
        // the run makes is private until the end.
        ASSERT_EQ(mkdir(dst_.c_str(), 0755), 0);
        Attacker attacker(dst_ + "/d", src_ + "/d/2.txt", secret_);
        RunResult r = run(c.args, {{"FAULTSHIM_SLOW_MS", "500"}});
        ASSERT_TRUE(attacker.swapped()) << r.out;
        EXPECT_EQ(read(dst_ + "/d/1.txt"), "one");
        EXPECT_EQ(read(dst_ + "/d/2.txt").find("SECRET"), std::string::npos) << r.out;
        EXPECT_EQ(r.rows["Files"].failed, 1) << r.out;
        EXPECT_NE(r.out.find("changed after it was listed"), std::string::npos) << r.out;
    }
}

// /COPY without D updates properties in place: a destination link is never followed, while
// a plain file beside it gets the source's mode and time.
TEST_F(ChangingTrees, PropertiesAreNeverSetThroughADestinationLink) {
    write(src_ + "/notes.txt", "mine", 1'600'000'000);
    write(src_ + "/plain.txt", "mine", 1'600'000'000);
    chmod((src_ + "/notes.txt").c_str(), 0666);
    chmod((src_ + "/plain.txt").c_str(), 0640);
    write(dst_ + "/plain.txt", "old", 1'400'000'000);
    chmod((dst_ + "/plain.txt").c_str(), 0600);
    fs::create_symlink(secret_, dst_ + "/notes.txt");
    set_mtime(secret_, 1'500'000'000);
    RunResult r = run({"/COPY:AT"});
    EXPECT_EQ(mode_of(secret_), 0600u) << r.out;
    EXPECT_EQ(mtime_of(secret_), 1'500'000'000);
    EXPECT_EQ(read(secret_), "SECRET");
    EXPECT_TRUE(fs::is_symlink(dst_ + "/notes.txt"));
    EXPECT_EQ(mode_of(dst_ + "/plain.txt"), 0640u);
    EXPECT_EQ(mtime_of(dst_ + "/plain.txt"), 1'600'000'000);
    EXPECT_EQ(read(dst_ + "/plain.txt"), "old");
    EXPECT_EQ(r.rows["Files"].failed, 1) << r.out;
    EXPECT_NE(r.out.find("not a plain file"), std::string::npos) << r.out;
}

// /MOV of a log that a program keeps appending to, one open and write per record: every
// record ends up in the copy or in a source that stays, none in a deleted file.
TEST_F(ChangingTrees, MovLosesNothingAWriterAppends) {
    const std::string log = src_ + "/app.log";
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::atomic<bool> ended{false};
    std::thread writer([&] {
        for (int i = 1; !stop.load(); ++i) {
            const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) break;
            const std::string rec = std::to_string(i) + "\n";
            const bool ok = ::write(fd, rec.data(), rec.size()) == static_cast<ssize_t>(rec.size());
            close(fd);
            if (!ok) break;
            written.store(i);
            usleep(1000);  // a program's pace, not a wait for anything
        }
        ended.store(true);
    });
    // Waits until the writer has written `n` records, or has given up.
    const auto waitUntilWritten = [&](int n) {
        while (written.load() < n && !ended.load()) std::this_thread::yield();
    };
    waitUntilWritten(20);
    RunResult r = run({"/MOV"}, {{"FAULTSHIM_SLOW_MS", "300"}});
    // A record appended after the run must land in the source that stays.
    waitUntilWritten(written.load() + 1);
    stop.store(true);
    writer.join();

    const std::set<int> seen = numbers_in({dst_ + "/app.log", log});
    ASSERT_TRUE(exists(dst_ + "/app.log")) << r.out;
    EXPECT_EQ(static_cast<int>(seen.size()), written.load()) << r.out;
    EXPECT_EQ(*seen.rbegin(), written.load());
    // It changed while it was copied: it stays, and the run says so.
    EXPECT_EQ(r.code & 8, 8) << r.out;
    EXPECT_EQ(r.rows["Files"].failed, 1) << r.out;
    EXPECT_NE(r.out.find("Deleting Source File"), std::string::npos) << r.out;
}

}  // namespace
