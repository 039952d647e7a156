// ferrycopy onto the file systems people back up to: exFAT, NTFS, FAT and network shares,
// each really mounted (see mounted_fs.h).
#include <signal.h>
#include <sys/statvfs.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "tools/ferrycopy/ferrycopy_fixture.h"
#include "tools/ferrycopy/mounted_fs.h"

namespace {

using realfs::Kind;

class RealFs : public Ferrycopy, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override {
        Ferrycopy::SetUp();
        mount_here(GetParam());
    }
    void TearDown() override {
        mounted_.reset();  // unmounted before the temporary folder goes
        Ferrycopy::TearDown();
    }

    // Mounts `kind` and points the destination into it; skips the test, saying why, where
    // the machine cannot.
    void mount_here(Kind kind, realfs::MountOptions options = {}) {
        mounted_.reset();
        std::string why_not;
        mounted_ = realfs::MountedFs::mount(kind, root_, why_not, options);
        if (!mounted_) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            realfs::note_skipped(std::string(realfs::name_of(kind)) + " tests", why_not);
            GTEST_SKIP() << realfs::name_of(kind) << ": " << why_not << " (" << info->name() << ")";
        }
        dst_ = mounted_->path() + "/dst";
    }

    // Bytes that compress badly and differ per file, so a misplaced block shows.
    static std::string noise(size_t n, unsigned seed) {
        std::mt19937 gen(seed);
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(gen());
        return s;
    }

    std::unique_ptr<realfs::MountedFs> mounted_;
};

std::string param_name(const ::testing::TestParamInfo<Kind>& info) {
    return realfs::name_of(info.param);
}

// With Ferrydock's own options: every file arrives whole, under its own name, with its time.
TEST_P(RealFs, TreeArrivesByteIdentical) {
    std::map<std::string, std::string> files = {
        {"empty.txt", ""},
        {"one.txt", "1"},
        {"big.bin", noise((3u << 20) + 17, 1)},  // more than one buffer, not a multiple of one
        {"sub/deeper/page.html", noise(70'000, 2)},
        {"sub/with space.txt", "spaced"},
    };
    // fusefat takes ASCII names only.
    if (GetParam() != Kind::Fat) files["sub/Übersicht.txt"] = noise(4096, 3);
    for (const auto& [name, content] : files) write(src_ + "/" + name, content, 1'600'000'000);
    fs::create_directories(src_ + "/empty folder");

    RunResult r = run({"/COPY:DAT", "/E", "/XA:SHO", "/NP"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.rows["Files"].copied, static_cast<long long>(files.size())) << r.out;
    EXPECT_EQ(r.rows["Files"].failed, 0) << r.out;
    EXPECT_EQ(tree(dst_), tree(src_));
    for (const auto& [name, content] : files) {
        EXPECT_TRUE(read(dst_ + "/" + name) == content) << name << " differs";
        struct stat st;
        ASSERT_EQ(stat((dst_ + "/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000) << name;
    }
    EXPECT_TRUE(temp_files(dst_).empty());
}

// Killed while a file is being written, the copy leaves the older version whole under the
// real name, and the next run finishes the job and leaves no temporary behind.
TEST_P(RealFs, KillInMidCopyLeavesNoTornFile) {
    // Large enough to be caught in the middle; fusefat and sshfs are slow, so less will do.
    const size_t size = GetParam() == Kind::Fat     ? 2u << 20
                        : GetParam() == Kind::Sshfs ? 4u << 20
                                                    : 8u << 20;
    const std::string fresh = noise(size, 4), old = noise(1u << 20, 5);
    write(src_ + "/a.txt", "first");
    write(src_ + "/movie.bin", fresh, 1'700'000'000);
    write(dst_ + "/movie.bin", old, 1'600'000'000);

    const std::string out = root_ + "/killed.txt";
    const pid_t pid =
        realfs::start_program({FERRYCOPY_PATH, src_, dst_, "/R:0", "/W:0", "/NP"}, out);
    ASSERT_GT(pid, 0);
    // The moment the new movie.bin is being written, under a name of its own.
    bool writing = false;
    for (int i = 0; i < 20'000 && !writing; ++i) {
        // Only the top folder, and never throwing: entries come and go under the copy (the
        // destination probe's folder among them).
        std::error_code ec;
        for (fs::directory_iterator it(dst_, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            writing = writing || (name.rfind(".fc~", 0) == 0 && !it->is_directory(ec));
        }
        if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(writing) << "the copy never showed a file being written";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before the kill:\n" << read(out);
    EXPECT_TRUE(read(dst_ + "/movie.bin") == old) << "movie.bin is torn";

    RunResult r = run({"/NP"});
    EXPECT_EQ(r.code & 8, 0) << r.out;
    EXPECT_TRUE(read(dst_ + "/movie.bin") == fresh);
    EXPECT_EQ(read(dst_ + "/a.txt"), "first");
    EXPECT_TRUE(temp_files(dst_).empty());
}

INSTANTIATE_TEST_SUITE_P(Mounted, RealFs,
                         ::testing::Values(Kind::Exfat, Kind::Ntfs, Kind::Fat, Kind::Sshfs),
                         param_name);

// The file systems that refuse Windows' reserved characters (NTFS as desktops mount it; the
// FUSE drivers of exFAT and FAT refuse them too, but keep a trailing dot).
class RefusingFs : public RealFs {};

// Names FAT and Windows refuse fail with that reason; the rest of the folder arrives.
TEST_P(RefusingFs, RefusedNameFailsSayingSo) {
    write(src_ + "/fine.txt", "fine");
    write(src_ + "/what?.txt", "q");
    write(src_ + "/a:b.txt", "c");
    RunResult r = run({});
    EXPECT_EQ(r.code, 8 | 1) << r.out;
    EXPECT_EQ(r.rows["Files"].failed, 2) << r.out;
    EXPECT_EQ(read(dst_ + "/fine.txt"), "fine");
    EXPECT_NE(r.out.find("Windows cannot open this name"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("No such file or directory"), std::string::npos) << r.out;
    EXPECT_TRUE(temp_files(dst_).empty());
}

// A folder of such a name fails once, with that reason; what lies below it is not tried one
// by one, and counts as failed with it.
TEST_P(RefusingFs, RefusedFolderNameFailsOnceSayingSo) {
    write(src_ + "/fine/ok.txt", "ok");
    write(src_ + "/what?/a.txt", "a");
    write(src_ + "/what?/deeper/b.txt", "b");
    RunResult r = run({"/E"});
    EXPECT_EQ(r.code, 8 | 1) << r.out;
    const std::string line =
        " ERROR Creating Destination Directory " + dst_ + "/what?/\nWindows cannot open this name";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    size_t errors = 0;
    for (size_t at = 0; (at = r.out.find(" ERROR ", at)) != std::string::npos; ++at) ++errors;
    EXPECT_EQ(errors, 1u) << r.out;
    EXPECT_EQ(r.rows["Dirs"].failed, 2) << r.out;
    EXPECT_EQ(r.rows["Files"].failed, 2) << r.out;
    EXPECT_EQ(r.rows["Files"].copied, 1) << r.out;
    expect_identities(r);
    // Nothing else made there, not even for a moment's look at the folder.
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"fine/", "fine/ok.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Mounted, RefusingFs, ::testing::Values(Kind::Exfat, Kind::Ntfs, Kind::Fat),
                         param_name);

// Windows' file systems and shares that take names beyond ASCII.
class UnicodeNamesFs : public RealFs {};

// Windows reserves COM¹ to COM³ and LPT¹ to LPT³ beside COM1 to COM9 and LPT1 to LPT9: the
// drivers here take them, and Windows then cannot open the file. Each fails with the reason;
// a port that is no device name (COM⁴, COM¹¹) still arrives.
TEST_P(UnicodeNamesFs, SuperscriptDeviceNamesAreRefused) {
    const std::vector<std::string> refused = {"COM\xC2\xB9", "com\xC2\xB2.txt", "LPT\xC2\xB3.log",
                                              "lpt\xC2\xB9 .doc"};
    const std::set<std::string> fine = {"COM\xE2\x81\xB4.txt", "COM\xC2\xB9\xC2\xB9", "x.txt"};
    for (const auto& name : refused) write(src_ + "/" + name, name);
    for (const auto& name : fine) write(src_ + "/" + name, name);
    RunResult r = run({"/R:0", "/W:0"});
    EXPECT_EQ(r.code, 8 | 1) << r.out;
    EXPECT_EQ(r.rows["Files"].failed, static_cast<long long>(refused.size())) << r.out;
    for (const auto& name : refused)
        EXPECT_NE(r.out.find(src_ + "/" + name + "\nWindows cannot open this name"),
                  std::string::npos)
            << name << "\n"
            << r.out;
    EXPECT_EQ(tree(dst_), fine);
    EXPECT_TRUE(temp_files(dst_).empty());
}

INSTANTIATE_TEST_SUITE_P(Mounted, UnicodeNamesFs,
                         ::testing::Values(Kind::Exfat, Kind::Ntfs, Kind::Smb), param_name);

// NTFS as ntfs-3g mounts it without Windows' names takes every name Linux allows, and keeps
// names that differ only in case apart; Windows then cannot open them. Each such name fails
// once, with the reason, and is counted; a folder's contents fail with it.
TEST_F(Ferrycopy, NamesWindowsCannotOpenAreNotWrittenToNtfs) {
    realfs::MountOptions linux_names;
    linux_names.windows_names = false;
    std::string why_not;
    auto ntfs = realfs::MountedFs::mount(Kind::Ntfs, root_, why_not, linux_names);
    if (!ntfs) {
        realfs::note_skipped("NTFS tests", why_not);
        GTEST_SKIP() << "NTFS: " << why_not;
    }
    dst_ = ntfs->path() + "/dst";
    const std::vector<std::string> refused = {
        "a:b", "back\\slash", "p|q",      "st*r", "what?",    "x<y",    "say\"hi\"", "tab\there",
        "con", "CON.txt",     "Nul .log", "com1", "lpt9.doc", "trail.", "trail "};
    for (const auto& name : refused) write(src_ + "/" + name, name);
    write(src_ + "/aux/inside.txt", "inside");
    // Near misses are fine: no device name, no trailing dot or space.
    const std::set<std::string> fine = {"com10.txt", "console", ".hidden", "a.b c", "README"};
    for (const auto& name : fine) write(src_ + "/" + name, name);
    write(src_ + "/readme", "second of a case pair");
    RunResult r = run({"/E", "/R:0", "/W:0"});
    EXPECT_EQ(r.code, 8 | 1) << r.out;
    EXPECT_EQ(r.rows["Files"].copied, static_cast<long long>(fine.size())) << r.out;
    // Each name, the file in aux/ and the second of the pair.
    EXPECT_EQ(r.rows["Files"].failed, static_cast<long long>(refused.size()) + 2) << r.out;
    EXPECT_EQ(r.rows["Dirs"].failed, 1) << r.out;
    size_t reasons = 0;
    for (size_t at = 0; (at = r.out.find("Windows cannot open this name", at)) != std::string::npos;
         ++at)
        ++reasons;
    EXPECT_EQ(reasons, refused.size() + 1) << r.out;
    EXPECT_NE(r.out.find("takes this name for \"README\""), std::string::npos) << r.out;
    EXPECT_EQ(tree(dst_), fine);
    EXPECT_EQ(read(dst_ + "/README"), "README");
    ntfs.reset();
}

}  // namespace

namespace {

// A share that fills up: sshfs or SMB over a 4 MiB tmpfs. Both report the failed write only
// when the file is flushed or closed; SMB also refuses to remove a file still open.
class FullShare : public RealFs {
protected:
    void SetUp() override {
        Ferrycopy::SetUp();
        realfs::MountOptions small;
        small.backing_bytes = 4u << 20;
        mount_here(GetParam(), small);
    }
};

class OnShare : public RealFs {
protected:
    void SetUp() override {
        Ferrycopy::SetUp();
        mount_here(Kind::Sshfs);
    }
};

// The file that does not fit leaves nothing behind to hold the space: the files after it
// that fit still arrive.
TEST_P(FullShare, FileThatDoesNotFitFailsAndTheOlderCopyStaysWhole) {
    const std::string old = noise(1u << 20, 6);
    write(src_ + "/small.txt", "small");
    write(dst_ + "/report.pdf", old, 1'600'000'000);
    // Only the last few writes find no room: the share says so no earlier than the close.
    struct statvfs v;
    ASSERT_EQ(statvfs(mounted_->backing().c_str(), &v), 0);
    const uint64_t room = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
    write(src_ + "/report.pdf", noise(room + 20'000, 7), 1'700'000'000);
    write(src_ + "/tables.bin", noise(room / 2, 8));
    RunResult r = run({"/R:0", "/W:0"});
    EXPECT_EQ(r.code & 8, 8) << r.out;
    EXPECT_EQ(r.rows["Files"].failed, 1) << r.out;
    EXPECT_EQ(r.rows["Files"].copied, 2) << r.out;
    EXPECT_NE(r.out.find("No space left on device"), std::string::npos) << r.out;
    EXPECT_TRUE(read(dst_ + "/report.pdf") == old) << "the older copy was replaced";
    EXPECT_EQ(read(dst_ + "/small.txt"), "small");
    EXPECT_EQ(read(dst_ + "/tables.bin").size(), room / 2);
    EXPECT_TRUE(temp_files(mounted_->backing()).empty());
}

INSTANTIATE_TEST_SUITE_P(Mounted, FullShare, ::testing::Values(Kind::Sshfs, Kind::Smb), param_name);

// A share keeps modes: each file's own arrives, also where the temporary is made with
// another one first (a mode the umask would cut) and however many files went before.
TEST_F(OnShare, EveryFileKeepsItsMode) {
    const std::vector<std::pair<std::string, mode_t>> files = {
        {"a_shared.txt", 0666}, {"b_private.txt", 0600}, {"c_tool.sh", 0775},
        {"d_group.txt", 0640},  {"e_shared.txt", 0666},  {"f_plain.txt", 0644},
    };
    for (const auto& [name, mode] : files) {
        write(src_ + "/" + name, name);
        ASSERT_EQ(chmod((src_ + "/" + name).c_str(), mode), 0);
    }
    const mode_t old_umask = umask(022);
    RunResult r = run({"/COPY:DAT", "/NP"});
    umask(old_umask);
    EXPECT_EQ(r.rows["Files"].copied, static_cast<long long>(files.size())) << r.out;
    for (const auto& [name, mode] : files) {
        struct stat st;
        ASSERT_EQ(stat((mounted_->backing() + "/dst/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
        EXPECT_EQ(read(dst_ + "/" + name), name);
    }
}

// FAT32 holds a file up to 4 GiB less one byte: a larger one fails before a byte is written.
class FatVolume : public RealFs {
protected:
    void SetUp() override {
        Ferrycopy::SetUp();
        mount_here(Kind::Fat);
    }
};

TEST_F(FatVolume, FileLargerThanFatHoldsFailsSayingSo) {
    write(src_ + "/ok.txt", "ok");
    write(src_ + "/disk.img", "");
    // Sparse: costs the source nothing.
    ASSERT_EQ(truncate((src_ + "/disk.img").c_str(), 4ll << 30), 0);
    RunResult r = run({});
    EXPECT_EQ(r.code, 8 | 1) << r.out;
    EXPECT_EQ(r.rows["Files"].failed, 1) << r.out;
    EXPECT_NE(r.out.find("larger than the destination's file system can hold"), std::string::npos)
        << r.out;
    EXPECT_EQ(read(dst_ + "/ok.txt"), "ok");
    EXPECT_FALSE(exists(dst_ + "/disk.img"));
    EXPECT_TRUE(temp_files(dst_).empty());
}

// fusefat takes no name beyond ASCII, and answers a flush without writing its volume out.
// Each is said in words: the refusal names what the name holds, and the run claims nothing
// about the device, in its report or to a watching program.
TEST_F(FatVolume, WhatFusefatCannotDoIsSaidInWords) {
    write(src_ + "/plain.txt", "plain");
    write(src_ + "/café.txt", "accent");
    const std::string records = root_ + "/records";
    wrapper_ = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 3>\"$FC_RECORDS\""};
    RunResult r = run({}, {{"FC_RECORDS", records}, {"FERRYCOPY_PROGRESS_FD", "3"}});
    EXPECT_EQ(r.code, 8 | 1) << r.out;
    EXPECT_EQ(read(dst_ + "/plain.txt"), "plain");
    EXPECT_NE(r.out.find("takes only names of plain ASCII characters"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("refuses characters such as"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("on the device:"), std::string::npos) << r.out;
    const char* const unflushed = "does not write its data to the device when asked to";
    EXPECT_NE(r.out.find(unflushed), std::string::npos) << r.out;
    EXPECT_NE(read(records).find(std::string("summary\tNOTE : the destination's driver")),
              std::string::npos)
        << read(records);
}

// A full FAT volume says so, where fusefat says only "Operation not permitted"; a sparse
// file, whose holes FAT must write out, says it cannot be held at its size. What fits still
// arrives, and nothing is left behind.
// A FAT16 volume of 4 MiB, which fills up fast.
class SmallFatVolume : public RealFs {
protected:
    void SetUp() override {
        Ferrycopy::SetUp();
        realfs::MountOptions small;
        small.image_bytes = 4u << 20;
        mount_here(Kind::Fat, small);
    }
};

TEST_F(SmallFatVolume, AFullVolumeSaysWhyInWords) {
    write(src_ + "/a.txt", "fits");
    write(src_ + "/b.bin", noise(5u << 20, 9));
    write(src_ + "/c.img", "data before the hole");
    ASSERT_EQ(truncate((src_ + "/c.img").c_str(), 64ll << 20), 0);
    RunResult r = run({"/R:0", "/W:0"});
    EXPECT_EQ(r.code, 8 | 1) << r.out;
    EXPECT_EQ(r.rows["Files"].failed, 2) << r.out;
    EXPECT_NE(r.out.find("b.bin\nNo space left on device"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("c.img\nThe destination's file system cannot hold a sparse file of "
                         "this size"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Operation not permitted"), std::string::npos) << r.out;
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"a.txt"}));
}

}  // namespace
