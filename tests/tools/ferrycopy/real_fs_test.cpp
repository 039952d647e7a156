// ferrycopy onto the file systems people back up to: exFAT, NTFS, FAT and a network share,
// each really mounted (see mounted_fs.h).
#include <memory>
#include <random>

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

INSTANTIATE_TEST_SUITE_P(Mounted, RealFs,
                         ::testing::Values(Kind::Exfat, Kind::Ntfs, Kind::Fat, Kind::Sshfs),
                         param_name);

}  // namespace
