// Power cuts in the middle of a run on a real kernel file system: exFAT through exfat-fuse
// on a loop device whose disk has a volatile write cache (volatile_disk.c). exfat-fuse
// writes its directory entries (name, size, time) and its data clusters to the device in
// its own order, and the kernel writes them back in its own; a cut keeps what the disk was
// told to flush and any part of what it received since. Whatever a cut keeps, a plain
// re-run must leave every file whole: no file carries its source's name, size and time
// over other contents, which a re-run would trust and skip.
//
// While the tool runs, the test asks the kernel to write back the device's dirty pages
// without a flush, as writeback does during any longer copy, and the cut comes after a
// random number of writes has reached the disk. Kinds: a first copy, a re-copy over older
// copies, /MIR and /MOV. FERRYCOPY_DISK_CUTS sets the cuts per kind (more, to measure);
// FERRYCOPY_CUT_TOOL runs another build of the tool instead, to compare.
//
// What this cannot show: a disk that tears one write; ext4 and NTFS, whose own order
// differs; writeback that the kernel starts on its own timing rather than the test's.
#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

#include "tools/ferrycopy/ferrycopy_fixture.h"
#include "tools/ferrycopy/mounted_fs.h"
#include "tools/ferrycopy/power_cut_scenarios.h"

namespace {

struct Version {
    std::string content;
    time_t mtime = 0;
};
using Tree = std::map<std::string, Version>;  // relative path -> file

// Many small files of distinct contents in a few folders, and a few larger ones.
Tree make_tree(std::mt19937& rng, time_t mtime) {
    Tree t;
    std::uniform_int_distribution<int> size(1, 12'000), byte(1, 255);
    for (int i = 0; i < 150; ++i) {
        std::string content(static_cast<size_t>(size(rng)), '\0');
        for (char& c : content) c = static_cast<char>(byte(rng));
        t["d" + std::to_string(i % 8) + "/f" + std::to_string(i)] = {content, mtime};
    }
    for (int i = 0; i < 2; ++i) {
        std::string content(1u << 20, '\0');
        for (char& c : content) c = static_cast<char>(byte(rng));
        t["big" + std::to_string(i)] = {content, mtime};
    }
    return t;
}

using power_cut::kScenarios;
using power_cut::Scenario;

int cuts_per_scenario() {
    const char* n = getenv("FERRYCOPY_DISK_CUTS");
    return n && *n ? atoi(n) : 1;
}

unsigned seed_for_this_run() {
    const char* fixed = getenv("FERRYCOPY_POWER_CUT_SEED");
    return fixed && *fixed ? static_cast<unsigned>(strtoul(fixed, nullptr, 10))
                           : std::random_device{}();
}

// Waits for `done` to hold, up to 60 s; whether it did.
bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class DiskCacheCut : public Ferrycopy, public ::testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override {
        Ferrycopy::SetUp();
        for (const char* p : {"mkfs.exfat", "fsck.exfat", "mount.exfat-fuse", "fusermount"}) {
            if (!realfs::have_program(p)) skip(std::string("no ") + p);
        }
        if (access("/dev/fuse", R_OK | W_OK) != 0) skip("no /dev/fuse");
        if (access("/dev/loop-control", R_OK | W_OK) != 0) skip("no loop devices");
        if (IsSkipped()) return;
        const char* tool = getenv("FERRYCOPY_CUT_TOOL");  // another build, to compare
        tool_ = tool && *tool ? tool : FERRYCOPY_PATH;
        disk_dir_ = root_ + "/disk";
        volume_ = root_ + "/volume";
        fs::create_directories(disk_dir_);
        fs::create_directories(volume_);
        log_ = root_ + "/mount.log";
    }
    void TearDown() override {
        unmount(volume_);
        unmount(disk_dir_);
        Ferrycopy::TearDown();
    }
    void skip(const std::string& why) {
        realfs::note_skipped("mid-run power cut tests", why);
        GTEST_SKIP() << why;
    }

    void unmount(const std::string& dir) {
        if (realfs::is_fuse(dir) && realfs::run_program({"fusermount", "-u", dir}, log_) != 0)
            realfs::run_program({"umount", "-l", dir}, log_);
    }
    // Mounts the exFAT image or device file `image` at the volume through a loop device.
    // The loop device goes when exfat-fuse lets it go.
    bool mount_volume(const std::string& image) {
        std::string device;
        const int dev = realfs::attach_loop(image, device);
        if (dev < 0) return false;
        device_ = device;
        const int rc = realfs::run_program({"mount.exfat-fuse", device, volume_}, log_);
        close(dev);
        return rc == 0 && realfs::is_fuse(volume_);
    }
    static void write_tree(const std::string& dir, const Tree& t) {
        for (const auto& [name, v] : t) write(dir + "/" + name, v.content, v.mtime);
    }
    static bool same_file(const std::string& path, const Version& v) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               static_cast<size_t>(st.st_size) == v.content.size() && read(path) == v.content;
    }
    // Files under their real name with the source's size and time but other contents.
    int trusted_but_damaged(const Tree& files) const {
        int damaged = 0;
        for (const auto& [name, v] : files) {
            const std::string path = dst_ + "/" + name;
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) continue;
            if (static_cast<size_t>(st.st_size) == v.content.size() && st.st_mtime == v.mtime &&
                !same_file(path, v))
                ++damaged;
        }
        return damaged;
    }
    std::vector<std::string> tool_args(const Scenario& sc) const {
        std::vector<std::string> args = {tool_,     src_,   dst_,   "/COPY:DAT",
                                         "/XA:SHO", "/R:0", "/W:0", "/NP"};
        args.insert(args.end(), sc.args.begin(), sc.args.end());
        return args;
    }
    long writes_received() const {
        struct stat st;
        return stat((disk_dir_ + "/cut").c_str(), &st) == 0 ? st.st_size : 0;
    }
    // The kernel writes back what it holds for the device, without a flush: the disk
    // receives it into its cache, as it would from writeback during any longer copy.
    void write_back() const {
        const int fd = open(device_.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << device_;
        EXPECT_EQ(sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE), 0);
        close(fd);
    }
    void take_cut(unsigned seed, const std::string& image) const {
        std::ofstream(disk_dir_ + "/cut") << seed << " " << image << "\n";
    }

    std::string tool_, disk_dir_, volume_, device_, log_;
};

TEST_P(DiskCacheCut, ARerunLeavesEveryFileWhole) {
    const Scenario& sc = GetParam();
    const unsigned seed = seed_for_this_run();
    std::cout << "seed " << seed << " (FERRYCOPY_POWER_CUT_SEED repeats it)\n";
    std::mt19937 rng(seed);
    dst_ = volume_ + "/dst";
    const Tree old_files = make_tree(rng, 1'500'000'000);
    const Tree new_files = make_tree(rng, 1'600'000'000);
    const std::string extra = "d0/extra", run_out = root_ + "/run.txt";

    // The volume before the run, made once: empty, or holding the older copies.
    const std::string before = root_ + "/before.img";
    {
        std::ofstream(before).close();
        fs::resize_file(before, 48u << 20);
        ASSERT_EQ(realfs::run_program({"mkfs.exfat", before}, log_), 0);
        if (sc.old_tree) {
            ASSERT_TRUE(mount_volume(before));
            write_tree(dst_, old_files);
            if (sc.extras) write(dst_ + "/" + extra, "gone after a mirror");
            unmount(volume_);  // exfat-fuse writes everything out as it lets go
        }
    }

    int damaged_after_cut = 0, damaged_after_rerun = 0, lost = 0;
    const int cuts = cuts_per_scenario();
    for (int cut = 0; cut < cuts; ++cut) {
        const unsigned cut_seed = static_cast<unsigned>(rng());
        const long at = std::uniform_int_distribution<long>(1, 300)(rng);
        SCOPED_TRACE("cut " + std::to_string(cut) + " after " + std::to_string(at) +
                     " writes, disk seed " + std::to_string(cut_seed));
        fs::remove_all(src_);
        write_tree(src_, new_files);

        // The disk starts from the volume before the run; the tool runs until `at` files are
        // through (or it ends), and the cut is taken while it runs.
        const std::string cut_image = root_ + "/cut.img";
        ASSERT_EQ(realfs::run_program({VOLATILE_DISK, before, disk_dir_, "-s"}, log_), 0);
        ASSERT_TRUE(mount_volume(disk_dir_ + "/disk"));
        unlink(run_out.c_str());
        // Writes at a few MB/s (fault_shim.c), so that the run lasts long enough to be cut.
        std::vector<std::string> slowed = {"env", "LD_PRELOAD=" FAULT_SHIM_PRELOAD,
                                           "FAULTSHIM_WRITE_RATE=4000000"};
        for (const auto& a : tool_args(sc)) slowed.push_back(a);
        const pid_t tool = realfs::start_program(slowed, run_out);
        ASSERT_GT(tool, 0);
        // Writeback runs while the tool does, as in any copy longer than a few seconds; the
        // cut comes once the disk has received `at` writes, or once the tool has ended.
        int status = 0;
        wait_until([&] {
            write_back();
            return writes_received() >= at || waitpid(tool, &status, WNOHANG) == tool;
        });
        write_back();
        take_cut(cut_seed, cut_image);
        ASSERT_TRUE(wait_until([&] { return exists(cut_image + ".txt"); })) << read(log_);
        std::cout << "cut " << cut << ": " << read(cut_image + ".txt");
        unlink((cut_image + ".txt").c_str());
        kill(tool, SIGKILL);
        waitpid(tool, &status, 0);
        unmount(volume_);
        unmount(disk_dir_);
        ASSERT_TRUE(exists(cut_image)) << read(log_);

        // What the device held: checked and mended as a user would, then looked at.
        realfs::run_program({"fsck.exfat", "-y", cut_image}, log_);
        ASSERT_TRUE(mount_volume(cut_image)) << read(log_);
        const int damaged = trusted_but_damaged(new_files);
        damaged_after_cut += damaged;
        EXPECT_EQ(damaged, 0) << "files a re-run would trust hold other data";
        if (sc.move) {
            for (const auto& [name, v] : new_files) {
                if (!same_file(src_ + "/" + name, v) && !same_file(dst_ + "/" + name, v)) {
                    ++lost;
                    ADD_FAILURE() << name << " is neither at the source nor whole at the "
                                  << "destination";
                }
            }
        }

        // A plain re-run: every file the source still has is whole at the destination.
        unlink(run_out.c_str());
        const int code = realfs::run_program(tool_args(sc), run_out);
        EXPECT_LT(code, 8) << read(run_out);
        damaged_after_rerun += trusted_but_damaged(new_files);
        for (const auto& [name, v] : new_files) {
            if (sc.move && !exists(dst_ + "/" + name) && same_file(src_ + "/" + name, v)) {
                continue;
            }
            EXPECT_TRUE(same_file(dst_ + "/" + name, v)) << name << " is not whole after a re-run";
        }
        if (sc.extras) {
            EXPECT_FALSE(exists(dst_ + "/" + extra));
        }
        unmount(volume_);
        unlink(cut_image.c_str());
    }
    std::cout << "mid-run power cut on exFAT, " << sc.name << ": " << cuts
              << " cuts; damaged files a re-run would trust, after the cut: " << damaged_after_cut
              << ", after a re-run: " << damaged_after_rerun << "; moved files lost: " << lost
              << "\n";
}

INSTANTIATE_TEST_SUITE_P(Runs, DiskCacheCut, ::testing::ValuesIn(kScenarios),
                         power_cut::ScenarioName);

}  // namespace
