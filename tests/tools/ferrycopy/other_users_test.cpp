// What another user of the machine can do to a run: plant something where the log goes,
// or prepare the destination's folders so that a copy made by root becomes theirs to read.
// The other user is the unprivileged user nobody (setpriv); the run is root's.
#include <sys/stat.h>

#include "helpers/as_nobody.h"
#include "tools/ferrycopy/ferrycopy_fixture.h"

namespace {

int as_nobody(const std::string& command) {
    std::string line;
    for (const auto& word : ProgramForNobody::Prefix()) line += word + " ";
    return system((line + "sh -c '" + command + "'").c_str());
}

class OtherUsers : public Ferrycopy {
protected:
    void SetUp() override {
        Ferrycopy::SetUp();
        if (!ProgramForNobody::Possible())
            GTEST_SKIP() << "needs root and setpriv to act as another user";
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        write(src_ + "/a.txt", "a");
        // A tool that hangs is ended, and the test says so, instead of waiting for ever.
        wrapper_ = {"/usr/bin/timeout", "20"};
    }
};

// A shared folder where everyone may create files, as /tmp; root's log goes there.
TEST_F(OtherUsers, TheLogIsNeverWrittenThroughWhatAnotherUserPlanted) {
    const std::string shared = root_ + "/shared", secret = root_ + "/secret";
    const std::string log = shared + "/robocopy.log";
    struct Row {
        const char* what;
        std::string plant;  // run by nobody in the shared folder
        bool append;
        const char* refusal;  // in the refusal's line; null: the run goes ahead
    } rows[] = {
        {"a link, replaced", "ln -s " + secret + " robocopy.log", false, nullptr},
        {"a link, appended to", "ln -s " + secret + " robocopy.log", true, "link"},
        {"a FIFO, replaced", "mkfifo robocopy.log", false, nullptr},
        {"a FIFO, appended to", "mkfifo robocopy.log", true, "not a regular file"},
        {"a 0666 file, replaced", "echo planted >robocopy.log && chmod 666 robocopy.log", false,
         nullptr},
        {"a 0666 file, appended to", "echo planted >robocopy.log && chmod 666 robocopy.log", true,
         "another user"},
        {"a second name of root's file, appended to", "ln " + secret + " robocopy.log", true,
         "other names"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(shared);
        fs::remove_all(dst_);
        ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        // Root's file is open to all only while nobody plants: the kernel's protected_hardlinks
        // lets nobody give it a second name then, and it stays once the file is private.
        write(secret, "root's own");
        ASSERT_EQ(chmod(secret.c_str(), 0666), 0);
        ASSERT_EQ(as_nobody("cd " + shared + " && " + row.plant), 0);
        ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
        // What nobody planted, held open, to see whether anything was written into it.
        struct stat planted_st;
        const int planted = lstat(log.c_str(), &planted_st) == 0 && S_ISREG(planted_st.st_mode)
                                ? open(log.c_str(), O_RDONLY | O_CLOEXEC)
                                : -1;
        const std::string planted_text = planted >= 0 ? read(log) : "";

        RunResult r = run({"/E", std::string(row.append ? "/LOG+:" : "/LOG:") + log});
        EXPECT_EQ(read(secret), "root's own");
        if (planted >= 0) {
            char buf[64];
            const ssize_t n = pread(planted, buf, sizeof buf, 0);
            EXPECT_TRUE(n <= 0 || std::string(buf, static_cast<size_t>(n)) == planted_text);
            close(planted);
        }
        if (row.refusal) {
            EXPECT_EQ(r.code, 16) << r.out;
            EXPECT_NE(r.out.find("ERROR : cannot open log file " + log + ": "), std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find(row.refusal), std::string::npos) << r.out;
            EXPECT_FALSE(exists(dst_));
        } else {
            EXPECT_EQ(r.code, 1) << r.out;
            EXPECT_EQ(read(dst_ + "/a.txt"), "a");
            struct stat st;
            ASSERT_EQ(lstat(log.c_str(), &st), 0);
            ASSERT_TRUE(S_ISREG(st.st_mode));  // and only then read: a FIFO would hang the test
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_NE(read(log).find("New File"), std::string::npos);
        }
    }
}

// A user who may not replace another user's file in a sticky folder is refused, as for a
// log folder that does not exist: before anything is copied.
TEST_F(OtherUsers, ALogThatCannotBeReplacedStopsTheRunBeforeItCopies) {
    const std::string shared = root_ + "/shared", log = shared + "/robocopy.log";
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    write(log, "root's log");
    ASSERT_EQ(chmod(log.c_str(), 0666), 0);
    const ProgramForNobody tool(FERRYCOPY_PATH);
    wrapper_ = ProgramForNobody::Prefix();
    program_ = tool.Path();
    dst_ = shared + "/dst";
    RunResult r = run({"/E", "/LOG:" + log});
    EXPECT_EQ(r.code, 16) << r.out;
    EXPECT_NE(r.out.find("only its owner may replace it"), std::string::npos) << r.out;
    EXPECT_EQ(read(log), "root's log");
    EXPECT_FALSE(exists(dst_));
    EXPECT_EQ(tree(shared), (std::set<std::string>{"robocopy.log"}));
}

// Another user who may write the destination prepares the folder root's copy goes into, so
// that what it passes on (its group, its default ACL) would let them read the copy.
TEST_F(OtherUsers, ARootCopyGivesNobodyAccessTheSourceDidNotGive) {
    if (access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "no setfacl (Debian's acl)";
    struct Row {
        const char* what;
        std::string prepare;  // run by nobody in the destination
        std::string kept;     // what the readable file keeps of the folder (getfacl)
    } rows[] = {
        {"a setgid folder of theirs", "mkdir etc && chmod 2777 etc", "group: nogroup"},
        {"a default ACL for them", "mkdir etc && setfacl -d -m u:nobody:rwx etc",
         "user:nobody:rwx"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(src_);
        fs::remove_all(dst_);
        write(src_ + "/etc/shadow", "root's secret");
        ASSERT_EQ(chmod((src_ + "/etc/shadow").c_str(), 0640), 0);
        write(src_ + "/etc/hosts", "for everyone");
        ASSERT_EQ(chmod((src_ + "/etc/hosts").c_str(), 0644), 0);
        ASSERT_EQ(mkdir(dst_.c_str(), 0777), 0);
        ASSERT_EQ(chmod(dst_.c_str(), 0777), 0);
        ASSERT_EQ(as_nobody("cd " + dst_ + " && " + row.prepare), 0);

        RunResult r = run({"/E"});
        ASSERT_EQ(r.code, 1) << r.out;
        EXPECT_EQ(read(dst_ + "/etc/shadow"), "root's secret");
        EXPECT_NE(as_nobody("cat " + dst_ + "/etc/shadow >/dev/null 2>&1"), 0)
            << "nobody can read root's private file";
        struct stat st;
        ASSERT_EQ(stat((dst_ + "/etc/shadow").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        // A file the source lets everyone read keeps what the folder gives.
        EXPECT_EQ(as_nobody("cat " + dst_ + "/etc/hosts >/dev/null"), 0);
        const std::string acl = root_ + "/acl.txt";
        ASSERT_EQ(system(("getfacl -p " + dst_ + "/etc/hosts >" + acl + " 2>&1").c_str()), 0);
        EXPECT_NE(read(acl).find(row.kept), std::string::npos) << read(acl);
    }
}

}  // namespace

// A link in a folder open to all (not sticky, so the kernel follows anyone's link there)
// leads root's log into root's own folder: another user's link on the way is not followed.
TEST_F(OtherUsers, TheLogsFolderIsNotReachedThroughAnotherUsersLink) {
    const std::string shared = root_ + "/shared", own = root_ + "/own";
    const std::string kept = own + "/robocopy.log", log = shared + "/logs/robocopy.log";
    struct Row {
        const char* what;
        bool by_nobody;  // else root made the link
        bool append;
    } rows[] = {
        {"another user's link, replaced", true, false},
        {"another user's link, appended to", true, true},
        {"root's own link, appended to", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(shared);
        fs::remove_all(own);
        fs::remove_all(dst_);
        ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
        write(kept, "root's own\n");
        ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
        if (row.by_nobody) {
            ASSERT_EQ(as_nobody("ln -s " + own + " " + shared + "/logs"), 0);
        } else {
            fs::create_directory_symlink(own, shared + "/logs");
        }

        RunResult r = run({"/E", std::string(row.append ? "/LOG+:" : "/LOG:") + log});
        if (row.by_nobody) {
            EXPECT_EQ(r.code, 16) << r.out;
            EXPECT_NE(r.out.find("ERROR : cannot open log file " + log + ": "), std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("a link of another user's"), std::string::npos) << r.out;
            EXPECT_EQ(read(kept), "root's own\n");
            EXPECT_EQ(tree(own), (std::set<std::string>{"robocopy.log"}));
            EXPECT_FALSE(exists(dst_));
        } else {
            EXPECT_EQ(r.code, 1) << r.out;
            EXPECT_EQ(read(kept).rfind("root's own\n", 0), 0u);
            EXPECT_NE(read(kept).find("New File"), std::string::npos);
        }
    }
}

// A run killed part-way shows what another user could see while it ran: the destination
// root it made for a private source lets no one else in, whatever the umask; one that was
// there already keeps its mode.
TEST_F(OtherUsers, TheDestinationRootIsPrivateWhileTheRunGoesOn) {
    struct Row {
        const char* what;
        mode_t umask_bits;
        bool existed;
        mode_t mode;  // the destination root's while the run goes on
    } rows[] = {
        {"made, default umask", 022, false, 0700},
        {"made, no umask", 0, false, 0700},
        {"there already", 022, true, 0755},
    };
    ASSERT_EQ(chmod(src_.c_str(), 0700), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(dst_);
        if (row.existed) {
            ASSERT_EQ(mkdir(dst_.c_str(), 0755), 0);
            ASSERT_EQ(chmod(dst_.c_str(), 0755), 0);
        }
        const mode_t before = umask(row.umask_bits);
        RunResult r =
            run({"/E"}, {{"FAULTSHIM_DIE_BEFORE_RENAME", "a.txt"}, {"FAULTSHIM_NO_TMPFILE", "1"}});
        umask(before);
        EXPECT_EQ(r.code, -1) << "killed before naming its copy: " << r.out;
        EXPECT_FALSE(exists(dst_ + "/a.txt"));
        struct stat st;
        ASSERT_EQ(stat(dst_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.mode);
        EXPECT_EQ(as_nobody("ls " + dst_ + " >/dev/null 2>&1") == 0, row.existed);
    }
}

// With an ACL a file's group bits are the ACL's mask: the most its named entries have, not
// what the owning group has. Root's copy, into a folder another user made setgid to their
// group, is readable by that group only where the source's ACL let the group read.
TEST_F(OtherUsers, ACopyIsReadableByNoOneTheSourcesAclKeptOut) {
    if (access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "no setfacl (Debian's acl)";
    struct Row {
        const char* what;
        const char* copy;  // the /COPY flags
        const char* acl;   // what getfacl shows of the file's copy
    } rows[] = {
        {"without its ACL", "/COPY:DAT", "group::---"},
        {"with its ACL", "/COPY:DATS", "user:daemon:r--"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(src_);
        fs::remove_all(dst_);
        write(src_ + "/private/secret.txt", "root's secret");
        // Readable by one other user, daemon; nobody's group nogroup owns both, with nothing.
        const std::string set = "chgrp nogroup " + src_ + "/private " + src_ +
                                "/private/secret.txt && chmod 700 " + src_ +
                                "/private && chmod 600 " + src_ +
                                "/private/secret.txt && setfacl -m u:daemon:rx " + src_ +
                                "/private && setfacl -m u:daemon:r " + src_ + "/private/secret.txt";
        ASSERT_EQ(system(set.c_str()), 0);
        ASSERT_NE(as_nobody("cat " + src_ + "/private/secret.txt >/dev/null 2>&1"), 0);
        ASSERT_EQ(mkdir(dst_.c_str(), 0777), 0);
        ASSERT_EQ(chmod(dst_.c_str(), 0777), 0);
        ASSERT_EQ(as_nobody("mkdir " + dst_ + "/in && chmod 2777 " + dst_ + "/in"), 0);

        RunResult r = run({src_, dst_ + "/in", "/E", "/R:0", "/W:0", row.copy}, {}, false);
        ASSERT_EQ(r.code, 1) << r.out;
        const std::string copy = dst_ + "/in/private";
        EXPECT_EQ(read(copy + "/secret.txt"), "root's secret");
        EXPECT_NE(as_nobody("ls " + copy + " >/dev/null 2>&1"), 0) << "nobody lists the folder";
        EXPECT_NE(as_nobody("cat " + copy + "/secret.txt >/dev/null 2>&1"), 0)
            << "nobody reads the file";
        const std::string acl = root_ + "/acl.txt";
        ASSERT_EQ(system(("getfacl -p " + copy + "/secret.txt >" + acl + " 2>&1").c_str()), 0);
        EXPECT_NE(read(acl).find(row.acl), std::string::npos) << read(acl);
    }
}
