#include "dest_fs.hpp"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace ferrycopy {

namespace {

// statfs f_type values (linux/magic.h and the file systems' own headers).
constexpr long kFuse = 0x65735546, kNfs = 0x6969, kSmb = 0x517B, kCifs = 0xFF534D42,
               kSmb2 = 0xFE534D42, kV9fs = 0x01021997, kCeph = 0x00C36400, kAfs = 0x5346414F,
               kCoda = 0x73757245, kVboxsf = 0x786F4256, kMsdos = 0x4d44;

constexpr uint64_t kFatMaxFile = 0xFFFFFFFFull;  // FAT's size field: 32 bits

bool defers_errors(long type) {
    for (long t : {kFuse, kNfs, kSmb, kCifs, kSmb2, kV9fs, kCeph, kAfs, kCoda, kVboxsf})
        if (static_cast<uint32_t>(type) == static_cast<uint32_t>(t)) return true;
    return false;
}

bool close_reports_errors(long type) {
    for (long t : {kFuse, kNfs, kSmb, kCifs, kSmb2})
        if (static_cast<uint32_t>(type) == static_cast<uint32_t>(t)) return true;
    return false;
}

}  // namespace

// Read from the mount table; statfs says only "FUSE" of a driver in user space.
std::string mount_type(dev_t dev) {
    std::ifstream f("/proc/self/mountinfo");
    const std::string want = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string id, parent, devno;
        if (!(in >> id >> parent >> devno) || devno != want) continue;
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream rest(line.substr(dash + 3));
        std::string type;
        rest >> type;
        return type;
    }
    return "";
}

DestFs examine_dest_fs(int dir_fd, dev_t dev) {
    DestFs d;
    struct statfs sf;
    if (fstatfs(dir_fd, &sf) != 0) return d;
    const long type = static_cast<long>(sf.f_type);
    d.defers_errors = defers_errors(type);
    d.close_reports_errors = d.defers_errors && close_reports_errors(type);
    if (static_cast<uint32_t>(type) == kMsdos) {
        d.max_file_size = kFatMaxFile;
    } else if (static_cast<uint32_t>(type) == static_cast<uint32_t>(kFuse)) {
        const std::string t = mount_type(dev);
        // FUSE on a block device (exfat-fuse, ntfs-3g) writes through to the disk in each
        // write and says there what failed, as a kernel file system on a local disk does.
        if (t == "fuseblk") d.defers_errors = false;
        // A FAT driver in user space ("fuse.fusefat"); exFAT has no such limit.
        if (t.find("fat") != std::string::npos && t.find("exfat") == std::string::npos)
            d.max_file_size = kFatMaxFile;
    }
    return d;
}

dev_t DestFsTable::device(int dir_fd, dev_t dev) const {
    if (dev != 0) return dev;
    struct stat st;
    return fstat(dir_fd, &st) == 0 ? st.st_dev : 0;
}

DestFs DestFsTable::of(int dir_fd, dev_t dev) {
    dev = device(dir_fd, dev);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [d, fs] : known_)
            if (d == dev) return fs;
    }
    // Examined outside the lock: two threads may both look once; the answers agree.
    DestFs fs = examine_dest_fs(dir_fd, dev);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [d, known] : known_)
        if (d == dev) return known;
    known_.emplace_back(dev, fs);
    return fs;
}

void DestFsTable::note_rename_resets_time(int dir_fd, dev_t dev, bool resets) {
    dev = device(dir_fd, dev);
    of(dir_fd, dev);  // the destination's probe tells before any copy there
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [d, fs] : known_)
        if (d == dev) fs.rename_resets_time = resets ? 1 : 0;
}

void DestFsTable::note_refusal(int dir_fd, dev_t dev, bool DestFs::*refused) {
    dev = device(dir_fd, dev);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [d, fs] : known_)
        if (d == dev) fs.*refused = true;
}

}  // namespace ferrycopy
