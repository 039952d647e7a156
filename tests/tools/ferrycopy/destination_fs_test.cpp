// ferrycopy allows for what a destination keeps: times to its own step, names without their
// case. On really mounted exFAT, NTFS, FAT, sshfs and SMB (see mounted_fs.h).
#include <ctime>
#include <memory>
#include <regex>

#include "destination.hpp"
#include "temp_names.hpp"
#include "tools/ferrycopy/ferrycopy_fixture.h"
#include "tools/ferrycopy/mounted_fs.h"

namespace {

using realfs::Kind;

// Ferrydock's own options.
const std::vector<std::string> kDefaults = {"/COPY:DAT", "/E", "/XA:SHO", "/NP"};

// The folders the report says were made ("New Dir"), as printed.
std::set<std::string> new_dirs(const std::string& out) {
    std::set<std::string> made;
    static const std::regex line(R"(^\s*New Dir\s+\d+\s+(.*)$)");
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (std::smatch m; std::regex_match(l, m, line)) made.insert(m[1]);
    return made;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class OnMounted : public Ferrycopy {
protected:
    void TearDown() override {
        mounted_.reset();  // unmounted before the temporary folder goes
        Ferrycopy::TearDown();
    }
    // Mounts `kind` and points the destination into it; skips the test, saying why, where
    // the machine cannot.
    void mount(Kind kind) {
        std::string why_not;
        mounted_ = realfs::MountedFs::mount(kind, root_, why_not);
        if (!mounted_) {
            realfs::note_skipped(std::string(realfs::name_of(kind)) + " tests", why_not);
            GTEST_SKIP() << realfs::name_of(kind) << ": " << why_not;
        }
        dst_ = mounted_->path() + "/dst";
    }
    std::unique_ptr<realfs::MountedFs> mounted_;
};

class EveryKind : public OnMounted, public ::testing::WithParamInterface<Kind> {};

std::string param_name(const ::testing::TestParamInfo<Kind>& info) {
    return realfs::name_of(info.param);
}

// exFAT, sshfs and SMB keep whole seconds, FAT 2 s, NTFS 100 ns: the copies' times are
// rounded, and a re-run must still find them unchanged (on SMB, though the server stamps a
// written file when it is closed).
TEST_P(EveryKind, ARerunCopiesOnlyWhatChanged) {
    mount(GetParam());
    const struct {
        const char* name;
        time_t sec;
        long nsec;
    } files[] = {
        {"odd.txt", 1'600'000'001, 987'654'321},  // just short of the next second
        {"even.txt", 1'600'000'002, 1},
        {"sub/deep.txt", 1'600'000'003, 500'000'000},
        {"sub/whole.txt", 1'600'000'004, 0},
    };
    for (const auto& f : files) {
        write(src_ + "/" + f.name, std::string("contents of ") + f.name);
        set_mtime(src_ + "/" + f.name, f.sec, f.nsec);
    }
    RunResult r = run(kDefaults);
    ASSERT_EQ(r.code, 1) << r.out;
    ASSERT_EQ(r.rows["Files"].copied, 4) << r.out;

    r = run(kDefaults);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.rows["Files"].copied, 0) << r.out;
    EXPECT_EQ(r.rows["Files"].skipped, 4) << r.out;

    // Changed in between, size and all but the time kept: still copied.
    write(src_ + "/sub/deep.txt", "CONTENTS OF sub/deep.txt", 1'600'000'063);
    r = run(kDefaults);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.rows["Files"].copied, 1) << r.out;
    EXPECT_EQ(read(dst_ + "/sub/deep.txt"), "CONTENTS OF sub/deep.txt");
    EXPECT_EQ(run(kDefaults).code, 0);
}

// A copy takes its name by a rename, once closed. FAT through FUSE then stamps it with the
// time of the rename, an SMB server with the time of the close; the others keep the time set
// before. Only sshfs keeps a mode as set, and Linux' rules for names. The probe finds out
// before any copy, and leaves nothing behind.
TEST_P(EveryKind, ProbeFindsWhatTheFileSystemKeeps) {
    const Kind kind = GetParam();
    mount(kind);
    const int fd = open(mounted_->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ferrycopy::DestTraits traits = ferrycopy::probe_destination(fd, true);
    close(fd);
    EXPECT_EQ(traits.rename_resets_time, kind == Kind::Fat || kind == Kind::Smb ? 1 : 0);
    EXPECT_EQ(traits.keeps_modes, kind == Kind::Sshfs);
    // An SMB share keeps Windows' rules for names and their case.
    EXPECT_EQ(traits.windows_names, kind != Kind::Sshfs);
    EXPECT_EQ(traits.ignores_case, kind != Kind::Sshfs);
    EXPECT_TRUE(tree(mounted_->path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Mounted, EveryKind,
                         ::testing::Values(Kind::Exfat, Kind::Ntfs, Kind::Fat, Kind::Sshfs,
                                           Kind::Smb),
                         param_name);

// FAT keeps even seconds. A file saved one step before the copy is too close to the time of
// the copy for a read-back to tell a reset time from its own; it keeps its time all the same,
// so a re-run leaves it. (Started early in a step, so the copy falls in that step.)
TEST_F(OnMounted, AFreshFileKeepsItsTimeOnFat) {
    mount(Kind::Fat);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec % 2 == 1 && now.tv_nsec > 300'000'000) {
        usleep(static_cast<useconds_t>((1'000'000'000 - now.tv_nsec) / 1000 + 1000));
        clock_gettime(CLOCK_REALTIME, &now);
    }
    const time_t saved = now.tv_sec - now.tv_sec % 2 - 2;
    write(src_ + "/fresh.txt", "fresh", saved);
    RunResult r = run(kDefaults);
    ASSERT_EQ(r.code, 1) << r.out;
    struct stat st;
    ASSERT_EQ(stat((dst_ + "/fresh.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, saved);
    r = run(kDefaults);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.rows["Files"].copied, 0) << r.out;
}

class CaseOfNames : public OnMounted, public ::testing::WithParamInterface<Kind> {};

// exFAT and FAT ignore case (exFAT for every letter, fusefat for ASCII); NTFS through ntfs-3g
// keeps it, but Windows opens only one name of a pair, so it is taken as ignoring case too.
// The second name of a pair fails, on every run, and is never copied over the first.
TEST_P(CaseOfNames, NamesTheDestinationCannotTellApart) {
    const Kind kind = GetParam();
    mount(kind);
    write(src_ + "/A.txt", "upper");
    write(src_ + "/a.txt", "lower!");
    write(src_ + "/X/in-upper.txt", "1");
    write(src_ + "/x/in-lower.txt", "2");
    const bool unicode = kind != Kind::Fat;  // fusefat takes ASCII names only
    if (unicode) {
        write(src_ + "/\xC3\x84.txt", "A umlaut");
        write(src_ + "/\xC3\xA4.txt", "a umlaut");
    }
    std::set<std::string> kept = {"A.txt", "X/", "X/in-upper.txt"};
    if (unicode) kept.insert("\xC3\x84.txt");
    const long long clashing_files = unicode ? 2 : 1;
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE("run " + std::to_string(pass));
        RunResult r = run(kDefaults);
        EXPECT_EQ(r.code, pass == 1 ? 9 : 8) << r.out;
        EXPECT_EQ(r.rows["Files"].copied, pass == 1 ? static_cast<long long>(kept.size()) - 1 : 0)
            << r.out;
        EXPECT_EQ(r.rows["Files"].failed, clashing_files) << r.out;
        EXPECT_EQ(r.rows["Dirs"].failed, 1) << r.out;
        EXPECT_EQ(tree(dst_), kept);
        EXPECT_EQ(read(dst_ + "/A.txt"), "upper");
        // Each failure names the name the destination keeps instead.
        EXPECT_EQ(count(r.out, "takes this name for \"A.txt\""), 1u) << r.out;
        EXPECT_EQ(count(r.out, "takes this name for \"X\""), 1u) << r.out;
        if (unicode) {
            EXPECT_EQ(count(r.out, "takes this name for \"\xC3\x84.txt\""), 1u) << r.out;
        }
        EXPECT_EQ(new_dirs(r.out).count(src_ + "/x/"), 0u) << r.out;
        EXPECT_TRUE(temp_files(dst_).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Mounted, CaseOfNames,
                         ::testing::Values(Kind::Exfat, Kind::Ntfs, Kind::Fat), param_name);

class LettersOfTheVolume : public OnMounted, public ::testing::WithParamInterface<Kind> {};

// Windows' file systems fold names by the volume's own up-case table, which leaves some
// letters that Unicode upcases as they are: exfat-fuse holds "ı" beside "I", "ǅ" beside "ǆ",
// "ſ" beside "s" and "µ" beside "μ", and Windows opens each of them on NTFS (which ntfs-3g
// shows as "$UpCase"). Each of those names arrives, on every run; names the table does fold
// still clash: "ä" and "Ä", and on exFAT Greek's two small sigmas, which NTFS keeps apart.
TEST_P(LettersOfTheVolume, LettersTheVolumeKeepsApartAreNoClash) {
    const Kind kind = GetParam();
    mount(kind);
    std::vector<std::string> apart = {
        "\xC4\xB1.txt", "I.txt",         // dotless i, I
        "\xC7\x86.txt", "\xC7\x85.txt",  // dž, Dž
        "\xC5\xBF.txt", "s.txt",         // long s, s
        "\xC2\xB5.txt", "\xCE\xBC.txt",  // micro sign, mu
    };
    std::vector<std::pair<std::string, std::string>> clashing = {
        {"\xC3\x84.txt", "\xC3\xA4.txt"}};  // Ä kept, ä fails
    const std::pair<std::string, std::string> sigmas = {"\xCF\x82.txt", "\xCF\x83.txt"};
    if (kind == Kind::Exfat) {
        clashing.push_back(sigmas);
    } else {
        apart.insert(apart.end(), {sigmas.first, sigmas.second});
    }
    for (const auto& name : apart) write(src_ + "/" + name, name);
    for (const auto& [kept, other] : clashing) {
        write(src_ + "/" + kept, kept);
        write(src_ + "/" + other, other);
    }
    const auto clashes = static_cast<long long>(clashing.size());
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE("run " + std::to_string(pass));
        RunResult r = run(kDefaults);
        EXPECT_EQ(r.code, pass == 1 ? 9 : 8) << r.out;
        EXPECT_EQ(r.rows["Files"].copied,
                  pass == 1 ? static_cast<long long>(apart.size()) + clashes : 0)
            << r.out;
        EXPECT_EQ(r.rows["Files"].failed, clashes) << r.out;
        for (const auto& name : apart) EXPECT_EQ(read(dst_ + "/" + name), name);
        for (const auto& [kept, other] : clashing) {
            EXPECT_EQ(count(r.out, "takes this name for \"" + kept + "\""), 1u) << r.out;
            EXPECT_EQ(read(dst_ + "/" + kept), kept);
        }
    }
    EXPECT_EQ(tree(dst_).size(), apart.size() + clashing.size());
}

INSTANTIATE_TEST_SUITE_P(Mounted, LettersOfTheVolume, ::testing::Values(Kind::Exfat, Kind::Ntfs),
                         param_name);

// A backup made when the source had x/ only; the source now has X/ as well. A purge must not
// copy X's file into x/ and then delete it as an extra, nor take README.txt for an extra of
// readme.TXT; a real extra still goes.
TEST_F(OnMounted, MirrorKeepsWhatAnswersToASourceNameOnExfat) {
    mount(Kind::Exfat);
    write(src_ + "/X/a.txt", "from X");
    write(src_ + "/x/b.txt", "from x");
    write(src_ + "/readme.TXT", "read me");
    write(dst_ + "/x/b.txt", "from x");
    write(dst_ + "/README.txt", "read me");
    write(dst_ + "/old.txt", "gone soon");
    const std::vector<std::string> mirror = {"/MIR", "/COPY:DAT", "/XA:SHO", "/NP"};
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE("run " + std::to_string(pass));
        RunResult r = run(mirror);
        EXPECT_EQ(r.code, pass == 1 ? 8 + 2 : 8) << r.out;
        EXPECT_EQ(r.rows["Files"].copied, 0) << r.out;
        EXPECT_EQ(r.rows["Files"].extras, pass == 1 ? 1 : 0) << r.out;
        EXPECT_EQ(r.rows["Dirs"].failed, 1) << r.out;
        EXPECT_EQ(tree(dst_), (std::set<std::string>{"README.txt", "x/", "x/b.txt"}));
    }
}

// smbnetfs lists a name with '%' in it escaped ("100%.txt" as "100%25.txt"), while the
// name itself opens. The copy answers to the source's name: re-runs of a mirror copy
// nothing and delete nothing, and the file stays on the server.
TEST_F(OnMounted, AMirrorKeepsNamesWithPercentOnASmbShare) {
    mount(Kind::Smb);
    write(src_ + "/100%.txt", "full");
    write(src_ + "/sub/50%25 off.txt", "half");
    const std::vector<std::string> mirror = {"/MIR", "/COPY:DAT", "/XA:SHO", "/NP"};
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE("run " + std::to_string(pass));
        RunResult r = run(mirror);
        EXPECT_EQ(r.code, pass == 1 ? 1 : 0) << r.out;
        EXPECT_EQ(r.rows["Files"].copied, pass == 1 ? 2 : 0) << r.out;
        EXPECT_EQ(r.rows["Files"].extras, 0) << r.out;
        EXPECT_EQ(read(dst_ + "/100%.txt"), "full");
        EXPECT_EQ(read(dst_ + "/sub/50%25 off.txt"), "half");
    }
}

// Moving everything off a stick: the folder it is mounted on cannot go, which is no failure.
TEST_F(OnMounted, MovingAVolumeOffInFullIsNoFailure) {
    mount(Kind::Exfat);
    src_ = mounted_->path();
    dst_ = root_ + "/dst";
    write(src_ + "/b.txt", "b");
    write(src_ + "/sub/a.txt", "a");
    RunResult r = run({"/MOVE", "/E"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.out.find(" ERROR "), std::string::npos) << r.out;
    EXPECT_TRUE(tree(src_).empty());
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"b.txt", "sub/", "sub/a.txt"}));
}

// A run killed during its probe of the destination leaves the probe's folder; the next run
// takes it for what it is, not for an extra, and removes what the probe makes, nothing else.
TEST_F(Ferrycopy, AKilledProbesFolderIsRemovedByTheNextRun) {
    write(src_ + "/a.txt", "a");
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const std::string dead = "/" + ferrycopy::temp_name_for(ended),
                      other = "/" + ferrycopy::temp_name_for(ended);
    write(dst_ + dead + "/a", "");
    write(dst_ + dead + "/7-\xC4\xB1\xC5\xBF", "");  // one of the probe's names for letters
    write(dst_ + other + "/not the probe's", "kept");
    RunResult r = run({"/MIR"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.rows["Dirs"].extras, 0) << r.out;
    EXPECT_FALSE(exists(dst_ + dead));
    EXPECT_EQ(read(dst_ + other + "/not the probe's"), "kept");
    // Each said, the one left with why.
    EXPECT_NE(r.out.find("Removed the temporary folder of an ended run: " + dst_ + dead),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("holds more than that run made there: " + dst_ + other), std::string::npos)
        << r.out;
}

// A stick that was pulled, or lost power, in mid-copy holds the temporary of a run whose
// boot is over: on this machine it goes, with a line. Another machine's is left and noted
// once in the summary; a purge deletes it as an extra, with its line.
TEST_F(OnMounted, TemporariesOfEarlierBootsAndOtherMachinesOnExfat) {
    mount(Kind::Exfat);
    const std::string& machine = ferrycopy::machine_tag();
    if (machine.empty()) GTEST_SKIP() << "no /etc/machine-id here";
    const std::string boot = "0123456789abcdef0123456789abcdef";
    const std::string earlier =
        ".fc~" + machine + "-" + boot + ".4026531836.77.0123456789abcdef.3.tmp";
    const std::string elsewhere =
        ".fc~0011223344556677-" + boot + ".4026531836.78.0123456789abcdef.4.tmp";
    write(src_ + "/a.txt", "a");
    write(dst_ + "/" + earlier, "half a file");
    write(dst_ + "/sub/" + elsewhere, "half another");
    fs::create_directories(src_ + "/sub");
    RunResult r = run(kDefaults);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(count(r.out, "Removed the temporary file of an ended run: " + dst_ + "/" + earlier),
              1u)
        << r.out;
    EXPECT_EQ(count(r.out,
                    "A temporary file of a copy made on another machine is left in the "
                    "destination (" +
                        dst_ + "/sub/" + elsewhere + ")"),
              1u)
        << r.out;
    EXPECT_EQ(r.rows["Files"].extras, 0) << r.out;
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"a.txt", "sub/", "sub/" + elsewhere}));

    r = run({"/MIR", "/COPY:DAT", "/XA:SHO", "/NP"});
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_EQ(r.rows["Files"].extras, 1) << r.out;
    EXPECT_EQ(count(r.out, "*EXTRA File"), 1u) << r.out;
    EXPECT_EQ(r.out.find("made on another machine"), std::string::npos) << r.out;
    EXPECT_EQ(tree(dst_), (std::set<std::string>{"a.txt", "sub/"}));
}

// Such a temporary is a destination file like any other to /XF and /XX: where they tell the
// run to leave what the destination holds, it stays, with no line; a plain run removes it.
TEST_F(Ferrycopy, TemporariesOfEarlierBootsStayWhereXfOrXxLeaveThem) {
    const std::string& machine = ferrycopy::machine_tag();
    if (machine.empty()) GTEST_SKIP() << "no /etc/machine-id here";
    const std::string earlier =
        ".fc~" + machine + "-0123456789abcdef0123456789abcdef.4026531836.77.0123456789abcdef.3.tmp";
    write(src_ + "/a.txt", "a");
    const std::vector<std::vector<std::string>> leaving = {{"/XF", "*.tmp"}, {"/XX"}};
    for (const auto& options : leaving) {
        SCOPED_TRACE(options[0]);
        write(dst_ + "/" + earlier, "half a file");
        RunResult r = run(options);
        EXPECT_EQ(r.out.find("Removed the temporary file"), std::string::npos) << r.out;
        EXPECT_EQ(read(dst_ + "/" + earlier), "half a file");
    }
    RunResult r = run({});
    EXPECT_NE(r.out.find("Removed the temporary file of an ended run"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(dst_ + "/" + earlier));
}

// "New Dir" in the report means a folder was made: not one that had nothing to hold under /S,
// nor one whose making failed. A folder made only for a file further down says so too.
TEST_F(Ferrycopy, NewDirOnlyForAFolderMade) {
    write(src_ + "/has/f.txt", "f");
    write(src_ + "/p/q/f.txt", "f");  // p/ holds no file of its own
    write(src_ + "/skipped/x.tmp", "x");
    fs::create_directories(src_ + "/empty");
    write(src_ + "/old/f.txt", "f");
    fs::create_directories(dst_ + "/old");
    RunResult r = run({"/S", "/XF", "*.tmp"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(new_dirs(r.out),
              (std::set<std::string>{src_ + "/has/", src_ + "/p/", src_ + "/p/q/"}))
        << r.out;
    EXPECT_EQ(r.rows["Dirs"].copied, 3) << r.out;
    EXPECT_FALSE(exists(dst_ + "/skipped"));
    EXPECT_FALSE(exists(dst_ + "/empty"));

    // Writing into p/ is refused: q/ is not made, and the report does not say it was.
    fs::remove_all(dst_);
    r = run({"/S"}, {{"FAULTSHIM_DENY_WRITE", "p"}});
    EXPECT_EQ(r.code, 9) << r.out;
    EXPECT_EQ(new_dirs(r.out).count(src_ + "/p/q/"), 0u) << r.out;
    EXPECT_EQ(new_dirs(r.out).count(src_ + "/p/"), 1u) << r.out;
    EXPECT_FALSE(exists(dst_ + "/p/q"));
}

}  // namespace
