// A purge over a source that could not be read must keep the backup: each case breaks the
// source in one way, mirrors, and checks the exit bits and that both trees are as they were.
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>

#include "helpers/as_nobody.h"
#include "temp_names.hpp"
#include "tools/ferrycopy/ferrycopy_fixture.h"

namespace {

// Ferrydock's own options with a mirror: what a backup job runs.
const std::vector<std::string> kMirror{"/MIR",         "/NP",   "/XD", "System Volume Information",
                                       "$RECYCLE.BIN", "/XA:SH"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// Every entry below `dir` with what it holds: file contents, link targets, "dir".
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(dir).string();
        if (it->is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            out[rel] = "dir";
        } else {
            std::ifstream f(it->path(), std::ios::binary);
            std::stringstream s;
            s << f.rdbuf();
            out[rel] = s.str();
        }
    }
    return out;
}

bool can_unshare_mounts() {
    return access("/usr/bin/unshare", X_OK) == 0 &&
           system("/usr/bin/unshare --mount --propagation private /bin/true 2>/dev/null") == 0;
}

// The fixture's folders, for the set-up steps of a table of cases.
struct Dirs {
    std::string root_, src_, dst_;
};

class Purge : public Ferrycopy {
protected:
    // Mirrors and checks the outcome; the trees must come out as they went in, but for
    // the destination entries named in `gone`.
    void expect_untouched_by(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, int code,
                             const std::string& reason, const std::set<std::string>& gone = {}) {
        const auto src_before = snapshot(src_);
        auto dst_after = snapshot(dst_);
        for (const auto& g : gone) dst_after.erase(g);
        RunResult r = run(args, env);
        EXPECT_EQ(r.code, code) << r.out;
        EXPECT_EQ(snapshot(dst_), dst_after) << r.out;
        EXPECT_EQ(snapshot(src_), src_before);
        EXPECT_TRUE(temp_files(dst_).empty());
        EXPECT_NE(r.out.find(reason), std::string::npos) << r.out;
        if (code < 16) expect_identities(r);
    }
};

TEST_F(Purge, UnreadableSourceKeepsTheDestination) {
    struct Case {
        const char* name;
        std::function<void(const Dirs&)> setup;  // breaks the source after a good first mirror
        std::map<std::string, std::string> env;
        int code;
        const char* reason;  // a piece of the report that says why
        // A folder that cannot be opened was still examined: the rest of its parent is
        // mirrored as usual, only its own subtree is kept.
        bool parent_complete = false;
    } cases[] = {
        {"link to a folder that went offline",
         [](const Dirs& t) { fs::rename(t.root_ + "/nas", t.root_ + "/nas_off"); },
         {},
         8,
         "No such file or directory"},
        {"link that points at itself",
         [](const Dirs& t) {
             fs::remove(t.src_ + "/photos");
             fs::create_symlink("photos", t.src_ + "/photos");
         },
         {},
         8,
         "Too many levels of symbolic links"},
        {"link that points back up the tree",
         [](const Dirs& t) {
             fs::remove(t.src_ + "/photos");
             fs::create_symlink(".", t.src_ + "/photos");
         },
         {},
         8,
         "Too many levels of symbolic links",
         true},
        {"entry whose lstat fails",
         [](const Dirs&) {},
         {{"FAULTSHIM_STAT_EIO", "photos"}},
         8,
         "Input/output error"},
        {"folder that cannot be opened",
         [](const Dirs&) {},
         {{"FAULTSHIM_OPEN_DIR_DENY", "photos"}},
         8,
         "Permission denied",
         true},
        {"only names the job excludes",
         [](const Dirs& t) {
             fs::remove(t.src_ + "/photos");
             fs::remove(t.src_ + "/doc.txt");
             fs::remove_all(t.src_ + "/sub");
             write(t.src_ + "/System Volume Information/IndexerVolumeGuid", "g");
             write(t.src_ + "/$RECYCLE.BIN/desktop.ini", "r");
             write(t.src_ + "/.directory", "d");
         },
         {},
         16,
         "holds nothing this job would copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(src_);
        fs::remove_all(dst_);
        fs::remove_all(root_ + "/nas");
        fs::remove_all(root_ + "/nas_off");
        write(root_ + "/nas/photos/p.jpg", "picture");
        write(src_ + "/doc.txt", "doc");
        write(src_ + "/sub/s.txt", "s");
        fs::create_symlink("../nas/photos", src_ + "/photos");
        ASSERT_EQ(run(kMirror).code, 1);
        ASSERT_EQ(read(dst_ + "/photos/p.jpg"), "picture");
        // A stale file beside the broken entry: its folder's source is incomplete, so it stays.
        write(dst_ + "/stale.txt", "stale");
        write(dst_ + "/photos/old.jpg", "old");
        c.setup(Dirs{root_, src_, dst_});
        const int extras = c.code < 16 ? 2 : 0;
        expect_untouched_by(
            kMirror, c.env, c.code | extras, c.reason,
            c.parent_complete ? std::set<std::string>{"stale.txt"} : std::set<std::string>{});
    }
}

TEST_F(Purge, FailuresElsewhereDoNotStopAFolderThatWasReadCompletely) {
    write(src_ + "/good/a.txt", "a");
    write(dst_ + "/good/stale.txt", "stale");
    fs::create_symlink("missing", src_ + "/dangling");
    RunResult r = run(kMirror);
    EXPECT_EQ(r.code, 8 | 2 | 1) << r.out;
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"good/", "good/a.txt"}));
    EXPECT_EQ(r.rows["Files"].failed, 1) << r.out;
}

TEST_F(Purge, TheInstalledToolObeysNoTestVariable) {
    write(src_ + "/f.txt", "f");
    installed_only_ = true;
    RunResult r = run({}, {{"FAULTSHIM_DENY_READ", "*"}, {"FAULTSHIM_STAT_EIO", "*"}});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(read(dst_ + "/f.txt"), "f");
    RunResult help = run({"/?"}, {}, false);
    EXPECT_EQ(help.out.find("FERRYCOPY_TEST"), std::string::npos);
    EXPECT_NE(help.out.find("/PURGE and /MIR are refused"), std::string::npos);
}

// Runs as a user whom the permission bits stop, so a folder can really be undeletable.
TEST_F(Purge, AnExtraThatCannotBeDeletedIsAFailure) {
    if (!ProgramForNobody::Possible())
        GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
    write(src_ + "/keep.txt", "k");
    write(dst_ + "/keep.txt", "k");
    write(dst_ + "/locked/inner.bin", std::string(1000, 'x'));
    write(dst_ + "/loose.txt", "l");
    ASSERT_EQ(system(("chmod 755 " + root_ + " && chown -R nobody:nogroup " + dst_ + " " + src_ +
                      " && chown root:root " + dst_ + "/locked")
                         .c_str()),
              0);
    const ProgramForNobody tool(FERRYCOPY_PATH);
    wrapper_ = ProgramForNobody::Prefix();
    program_ = tool.Path();
    RunResult r = run(kMirror);
    EXPECT_EQ(r.code, 8 | 2) << r.out;
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"keep.txt", "locked/", "locked/inner.bin"}));
    EXPECT_EQ(r.rows["Files"].failed, 1) << r.out;
    EXPECT_EQ(r.rows["Bytes"].failed, 1000) << r.out;
    EXPECT_EQ(snapshot(src_), (std::map<std::string, std::string>{{"keep.txt", "k"}}));
    expect_identities(r);
}

// With an unnamed file the kill comes after its link to a temporary name; with a named
// temporary (a file system without unnamed files), after it was written.
TEST_F(Purge, AKillBetweenLinkAndRenameLeavesNothingTheNextRunCounts) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed file");
        TearDown();
        SetUp();
        write(src_ + "/doc.txt", "new contents", 1'700'000'000);
        write(dst_ + "/doc.txt", "old", 1'600'000'000);
        std::map<std::string, std::string> env = {{"FAULTSHIM_DIE_BEFORE_RENAME", "doc.txt"}};
        if (named) env["FAULTSHIM_NO_TMPFILE"] = "1";
        RunResult killed = run(kMirror, env);
        ASSERT_EQ(killed.code, -1) << killed.out;
        ASSERT_EQ(temp_files(dst_).size(), 1u) << "the kill left no temporary to clean up";
        EXPECT_EQ(read(dst_ + "/doc.txt"), "old");

        RunResult r = run(kMirror);
        EXPECT_EQ(r.code, 1) << r.out;  // copied; the leftover is no extra
        EXPECT_EQ(r.rows["Files"].extras, 0) << r.out;
        EXPECT_EQ(snapshot(dst_),
                  (std::map<std::string, std::string>{{"doc.txt", "new contents"}}));
        EXPECT_EQ(snapshot(src_),
                  (std::map<std::string, std::string>{{"doc.txt", "new contents"}}));
    }
}

// Of the files that look like temporaries, only an ended run's of this machine goes, with
// a line in the report; a running process's stays and is no extra; another machine's stays,
// noted once, except that a purge deletes it as the extra it is; a user's file of the older
// shape is an ordinary file: an extra, deleted only by a purge.
TEST_F(Purge, OnlyAnEndedRunsTemporaryOfThisMachineIsRemoved) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    const std::string ended = ferrycopy::temp_name_for(child);
    std::string other_machine = ferrycopy::temp_name_for(child);
    other_machine[4] = other_machine[4] == 'a' ? 'b' : 'a';
    const std::string running = ferrycopy::temp_name_for(getpid());
    const std::string users = ".fc~" + std::to_string(child) + ".4.tmp";
    for (const bool purge : {false, true}) {
        SCOPED_TRACE(purge ? "/MIR" : "/E");
        TearDown();
        SetUp();
        write(src_ + "/doc.txt", "doc");
        for (const auto& name : {ended, other_machine, running, users})
            write(dst_ + "/" + name, "part");
        RunResult r = run(purge ? kMirror : std::vector<std::string>{"/E"});
        EXPECT_EQ(r.code, 1 | 2) << r.out;
        EXPECT_EQ(r.rows["Files"].extras, purge ? 2 : 1) << r.out;
        EXPECT_NE(r.out.find("Removed the temporary file of an ended run: " + dst_ + "/" + ended),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("made on another machine is left") != std::string::npos, !purge)
            << r.out;
        std::set<std::string> left = {"doc.txt", running};
        if (!purge) left.insert({users, other_machine});
        EXPECT_EQ(tree(dst_), left) << r.out;
        expect_identities(r);
    }
}

// Mounts happen in a mount namespace of the tool's own, so none outlives the run.
TEST_F(Purge, SecondViewsAndMountPointsAreNeverDeleted) {
    if (!can_unshare_mounts())
        GTEST_SKIP() << "cannot create a mount namespace here (needs root or user namespaces)";
    const std::string view = root_ + "/view", other = root_ + "/other";
    fs::create_directories(view);
    write(other + "/precious.txt", "p");
    struct Case {
        const char* name;
        std::function<void(const Dirs&)> setup;
        std::string mount_from, mount_on;
        std::vector<std::string> dirs;  // source and destination
        int code;
        const char* reason;
    } cases[] = {
        {"source inside the destination through a bind mount",
         [](const Dirs& t) { write(t.dst_ + "/x/y/p.txt", "precious"); },
         dst_,
         view,
         {view + "/x/y", dst_},
         16,
         "the source lies inside the destination"},
        {"the destination root is the source's mount",
         [](const Dirs& t) { write(t.dst_ + "/x/p.txt", "precious"); },
         dst_,
         view,
         {view, dst_},
         16,
         "same folder"},
        {"a file system mounted inside an extra folder",
         [](const Dirs& t) {
             write(t.src_ + "/a.txt", "a");
             write(t.dst_ + "/a.txt", "a");
             fs::create_directories(t.dst_ + "/extra/mnt");
         },
         other,
         dst_ + "/extra/mnt",
         {src_, dst_},
         8 | 2,
         "another file system is mounted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(src_);
        fs::remove_all(dst_);
        fs::create_directories(src_);
        fs::create_directories(dst_);
        c.setup(Dirs{root_, src_, dst_});
        fs::create_directories(c.mount_on);
        const auto dst_before = snapshot(dst_), other_before = snapshot(other);
        wrapper_ = {"/usr/bin/unshare",
                    "--mount",
                    "--propagation",
                    "private",
                    "/bin/sh",
                    "-c",
                    "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
                    "sh",
                    c.mount_from,
                    c.mount_on};
        RunResult r = run(with({c.dirs[0], c.dirs[1], "/R:0", "/W:0"}, kMirror), {}, false);
        wrapper_.clear();
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        if (c.code == 16) {
            EXPECT_EQ(snapshot(dst_), dst_before);
        }
        EXPECT_EQ(snapshot(other), other_before);
        EXPECT_TRUE(fs::exists(c.mount_on)) << "the mount point itself must stay";
        EXPECT_TRUE(temp_files(dst_).empty());
    }
    EXPECT_EQ(fs::directory_iterator(view), fs::directory_iterator()) << "a mount leaked";
}

TEST_F(Purge, SparseFilesStaySparse) {
    const std::string path = src_ + "/disk.img";
    {
        std::ofstream f(path, std::ios::binary);
        f.seekp(64 << 20);
        f << "end";
    }
    struct stat in;
    ASSERT_EQ(stat(path.c_str(), &in), 0);
    if (in.st_blocks * 512 >= in.st_size) GTEST_SKIP() << "this file system keeps no holes";
    RunResult r = run({});
    ASSERT_EQ(r.code, 1) << r.out;
    struct stat out;
    ASSERT_EQ(stat((dst_ + "/disk.img").c_str(), &out), 0);
    EXPECT_EQ(out.st_size, in.st_size);
    EXPECT_LE(out.st_blocks, in.st_blocks + 64) << "holes were filled in";
    EXPECT_EQ(read(dst_ + "/disk.img").substr(static_cast<size_t>(64 << 20)), "end");
}

}  // namespace
