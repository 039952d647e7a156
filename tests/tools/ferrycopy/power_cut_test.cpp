// What a copy leaves on a device whose power is cut: at random points during a run, and
// after it has ended. The device is power_cut_fs (see power_cut_fs.c), which keeps only what
// was flushed to it; the source lies on the test's ordinary folder, which keeps everything.
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>

#include "tools/ferrycopy/ferrycopy_fixture.h"
#include "tools/ferrycopy/mounted_fs.h"
#include "tools/ferrycopy/power_cut_scenarios.h"

namespace {

using realfs::Kind;

struct Version {
    std::string content;
    time_t mtime = 0;
};
using Tree = std::map<std::string, Version>;  // relative path -> file

// A small tree of files of a few sizes, including ones a copy writes in several pieces.
Tree make_tree(char fill, time_t mtime) {
    Tree t;
    const size_t sizes[] = {0, 700, 70'000, 200'000};
    int i = 0;
    for (const char* dir : {"", "a/b/"}) {
        for (size_t size : sizes) {
            std::string content(size, fill);
            for (size_t p = 0; p < size; p += 997) content[p] = static_cast<char>('0' + i % 10);
            t[std::string(dir) + "f" + std::to_string(i++)] = {content, mtime};
        }
    }
    return t;
}

using power_cut::kScenarios;
using power_cut::Scenario;

constexpr int kCutsPerScenario = 3;

class PowerCut : public Ferrycopy {
protected:
    void SetUp() override {
        Ferrycopy::SetUp();
        std::string why_not;
        device_ = realfs::MountedFs::mount(Kind::PowerCut, root_, why_not);
        if (!device_) {
            realfs::note_skipped("power cut tests", why_not);
            GTEST_SKIP() << "power cut: " << why_not;
        }
        dst_ = device_->path() + "/dst";
    }
    void TearDown() override {
        device_.reset();
        Ferrycopy::TearDown();
    }

    static void write_tree(const std::string& dir, const Tree& t) {
        for (const auto& [name, v] : t) write(dir + "/" + name, v.content, v.mtime);
    }
    // Everything written to the device so far reaches it: one fsync of its root folder.
    void flush_device() {
        int fd = open(device_->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fsync(fd), 0);
        close(fd);
    }
    static bool same_file(const std::string& path, const Version& v) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && read(path) == v.content;
    }
    static bool says_current(const struct stat& st, const Version& v) {
        return static_cast<size_t>(st.st_size) == v.content.size() && st.st_mtime == v.mtime;
    }

    std::unique_ptr<realfs::MountedFs> device_;
};

unsigned seed_for_this_run() {
    const char* fixed = getenv("FERRYCOPY_POWER_CUT_SEED");
    return fixed && *fixed ? static_cast<unsigned>(strtoul(fixed, nullptr, 10))
                           : std::random_device{}();
}

// The file system itself: only what was flushed survives a cut, in order, and a cut at a
// known operation stops everything after it.
TEST_F(PowerCut, KeepsWhatWasFlushedAndNothingElse) {
    const std::string mnt = device_->path();
    write(mnt + "/flushed", "kept", 1'600'000'000);
    flush_device();
    write(mnt + "/unflushed", "lost");
    ASSERT_EQ(rename((mnt + "/flushed").c_str(), (mnt + "/renamed").c_str()), 0);
    // syncfs does not reach a FUSE daemon: it flushes nothing here.
    int fd = open(mnt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    syncfs(fd);
    close(fd);
    ASSERT_TRUE(device_->power_cut());
    EXPECT_EQ(tree(mnt), (std::set<std::string>{"flushed"}));
    EXPECT_EQ(read(mnt + "/flushed"), "kept");
    struct stat st;
    ASSERT_EQ(stat((mnt + "/flushed").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1'600'000'000);

    // A file fsync'd on its own survives, and so does all that came before it.
    write(mnt + "/before", "b");
    fd = open((mnt + "/synced").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "s", 1), 1);
    ASSERT_EQ(fsync(fd), 0);
    close(fd);
    write(mnt + "/after", "a");
    const long ops = device_->operations();
    ASSERT_TRUE(device_->power_cut(2));
    EXPECT_EQ(tree(mnt), (std::set<std::string>{"before", "flushed", "synced"}));
    EXPECT_EQ(read(mnt + "/synced"), "s");
    EXPECT_GT(ops, 4);

    // Cut at the second changing operation: the first is done, the rest fail.
    EXPECT_EQ(mkdir((mnt + "/one").c_str(), 0755), 0);
    EXPECT_NE(mkdir((mnt + "/two").c_str(), 0755), 0);
    EXPECT_EQ(errno, EIO);
}

// Cuts at random points of each kind of run, and one after the run has ended. After each:
// no file under its real name holds what is neither its old nor its new version while its
// size and time tell the next run it is current; under /MOV no file is in neither place; a
// plain re-run repairs everything.
class PowerCutDuring : public PowerCut, public ::testing::WithParamInterface<Scenario> {};

TEST_P(PowerCutDuring, LeavesNothingANextRunWouldTrustAndLosesNothingOnceEnded) {
    const unsigned seed = seed_for_this_run();
    std::cout << "power cut seed: " << seed << " (FERRYCOPY_POWER_CUT_SEED repeats it)\n";
    SCOPED_TRACE("FERRYCOPY_POWER_CUT_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    const Tree old_files = make_tree('o', 1'500'000'000);
    Tree new_files = make_tree('n', 1'600'000'000);
    // Some files change in content alone (same size, new time), some not at all.
    int i = 0;
    for (auto& [name, v] : new_files)
        if (i++ % 3 == 0) v = old_files.at(name);

    const std::string empty = root_ + "/empty";
    fs::create_directory(empty);
    {
        const Scenario& sc = GetParam();
        // The device as it was before the run, flushed.
        ASSERT_TRUE(device_->power_cut(0, empty));
        if (sc.old_tree) write_tree(dst_, old_files);
        if (sc.extras) write_tree(dst_ + "/gone", make_tree('x', 1'400'000'000));
        fs::create_directories(dst_);
        flush_device();
        const std::string before = root_ + "/before";
        fs::remove_all(before);
        ASSERT_EQ(realfs::run_program({"cp", "-a", device_->backing(), before}, "/dev/null"), 0);

        auto fresh_source = [&] {
            fs::remove_all(src_);
            fs::create_directories(src_);
            write_tree(src_, new_files);
        };
        auto whole_at_destination = [&] {
            int missing = 0;
            for (const auto& [name, v] : new_files) missing += !same_file(dst_ + "/" + name, v);
            return missing;
        };

        // A whole run, to learn how many operations it takes; then the power is cut once it
        // has ended.
        ASSERT_TRUE(device_->power_cut(0, before));
        fresh_source();
        RunResult r = run(sc.args);
        ASSERT_LT(r.code, 8) << r.out;
        ASSERT_EQ(whole_at_destination(), 0) << r.out;
        const long ops = device_->operations();
        ASSERT_TRUE(device_->power_cut());
        const int lost_after_exit = whole_at_destination();
        EXPECT_EQ(lost_after_exit, 0) << "files not on the device once the tool had ended";

        int trusted_damage = 0, flagged_damage = 0, lost = 0, repaired = 0;
        for (int cut = 0; cut < kCutsPerScenario; ++cut) {
            const long at = std::uniform_int_distribution<long>(1, ops)(rng);
            SCOPED_TRACE("cut at operation " + std::to_string(at) + " of " + std::to_string(ops));
            ASSERT_TRUE(device_->power_cut(at, before));
            fresh_source();
            run(sc.args);
            ASSERT_TRUE(device_->power_cut());

            for (const auto& [name, v] : new_files) {
                const std::string path = dst_ + "/" + name;
                struct stat st;
                if (lstat(path.c_str(), &st) != 0) continue;
                const bool is_old = sc.old_tree && same_file(path, old_files.at(name));
                if (same_file(path, v)) continue;
                if (says_current(st, v)) {
                    ++trusted_damage;
                    ADD_FAILURE() << name << " has its source's size and time but not its data";
                } else if (!is_old) {
                    ++flagged_damage;
                }
            }
            if (sc.move) {
                for (const auto& [name, v] : new_files) {
                    if (!same_file(src_ + "/" + name, v) && !same_file(dst_ + "/" + name, v)) {
                        ++lost;
                        ADD_FAILURE() << name << " is neither at the source nor whole at the "
                                      << "destination";
                    }
                }
            }
            // A plain re-run (of the sources still there) repairs the rest.
            r = run(sc.args);
            EXPECT_LT(r.code, 8) << r.out;
            if (!sc.move) {
                const int missing = whole_at_destination();
                EXPECT_EQ(missing, 0) << r.out;
                repaired += missing == 0;
            } else {
                int missing = 0;
                for (const auto& [name, v] : new_files)
                    missing += !same_file(dst_ + "/" + name, v) && !same_file(src_ + "/" + name, v);
                repaired += missing == 0;
            }
        }
        std::cout << "power cut, " << sc.name << ": " << kCutsPerScenario << " cuts in " << ops
                  << " operations; files lost after the tool ended: " << lost_after_exit << " of "
                  << new_files.size()
                  << "; damaged files a next run would trust: " << trusted_damage
                  << "; damaged files flagged by size or time: " << flagged_damage
                  << "; moved files lost: " << lost << "; cuts a re-run repaired: " << repaired
                  << " of " << kCutsPerScenario << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, PowerCutDuring, ::testing::ValuesIn(kScenarios),
                         power_cut::ScenarioName);

}  // namespace
