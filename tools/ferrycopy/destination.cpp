#include "destination.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "dest_fs.hpp"
#include "letter_probe.hpp"
#include "temp_names.hpp"
#include "ticks.hpp"

namespace ferrycopy {

namespace {

// Local Linux file systems: case counts and times are kept to the nanosecond.
bool exact_by_type(unsigned long type) {
    switch (type) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // XFS
        case 0x9123683E:  // Btrfs
        case 0x01021994:  // tmpfs
        case 0x858458F6:  // ramfs
        case 0xF2F52010:  // F2FS
        case 0x2FC12FC1:  // ZFS
        case 0xCA451A4E:  // bcachefs
        case 0x794C7630:  // overlayfs: its upper layer is one of the above
        case 0x3153464A:  // JFS
        case 0x52654973:  // ReiserFS
            return true;
        default:
            return false;
    }
}

// Windows' own file systems, through the kernel or a FUSE driver (ntfs-3g and exfat-fuse
// mount as "fuseblk"), and SMB shares: the protocol carries none of the names Windows
// cannot open, whatever the server's own disk would take. (Asking the share with such a
// name is no way to find out: smbnetfs answers EIO and then fails every call for a while.)
bool windows_by_type(unsigned long type, dev_t dev) {
    switch (type) {
        case 0x4D44:      // FAT
        case 0x2011BAB0:  // exFAT
        case 0x5346544E:  // NTFS (the old driver)
        case 0x7366746E:  // NTFS (ntfs3)
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
            return true;
        case 0x65735546: {  // FUSE
            const std::string t = mount_type(dev);
            return t == "fuseblk" || t.find("fat") != std::string::npos ||
                   t.find("ntfs") != std::string::npos || t.find("smb") != std::string::npos;
        }
        default:
            return false;
    }
}

// On Windows' own file systems Windows' rules apply, whatever the driver here allows: a
// name it cannot open is not written, and names that differ only in case clash (NTFS keeps
// both through ntfs-3g, but Windows opens only one of them).
void windows_rules(DestTraits& t, int dir_fd, bool on_disk) {
    t.windows_names = true;
    if (!t.ignores_case) {
        t.ignores_case = true;
        t.case_scope = casefold::Scope::Unicode;
        // Windows folds by the volume's own table, which leaves some letters as they are.
        if (on_disk) t.kept_letters = letters_kept_by_upcase_table(dir_fd);
    }
}

// Windows' file systems on a disk here, through the kernel or a FUSE driver on a block
// device (exfat-fuse, ntfs-3g).
bool on_local_disk(unsigned long type, dev_t dev) {
    switch (type) {
        case 0x4D44:      // FAT
        case 0x2011BAB0:  // exFAT
        case 0x5346544E:  // NTFS (the old driver)
        case 0x7366746E:  // NTFS (ntfs3)
            return true;
        case 0x65735546:  // FUSE
            return mount_type(dev) == "fuseblk";
        default:
            return false;
    }
}

// What the type says where no probe can be made.
DestTraits guess_by_type(unsigned long type) {
    DestTraits t;
    switch (type) {
        case 0x4D44:  // FAT through the kernel: ASCII case only, 2 s
            t.ignores_case = true;
            t.time_ticks = 2 * kTicksPerSecond;
            break;
        case 0x2011BAB0:  // exFAT through the kernel: 10 ms
            t.ignores_case = true;
            t.case_scope = casefold::Scope::Unicode;
            t.time_ticks = kTicksPerSecond / 100;
            break;
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
            t.ignores_case = true;
            t.case_scope = casefold::Scope::Unicode;
            break;
        default:
            break;
    }
    return t;
}

int64_t ticks_of(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * kTicksPerSecond + t.tv_nsec / 100;
}

// True when `other` finds something in the probe's folder `fd`, which holds only `made`.
// (Inode numbers cannot tell: FUSE drivers may number each name they were asked for.)
bool found_as(int fd, const char* other) {
    struct stat st;
    return fstatat(fd, other, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The names the probe makes in its folder.
constexpr const char* kProbeNames[] = {"a", "b", "\xC3\xA4"};

// The probe proper, inside the empty folder `fd`; false when the file system refused a step.
bool probe_inside(int fd, DestTraits& t) {
    int f = openat(fd, "a", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (f < 0) return false;
    // Written to, as a copy is: a share stamps a written file at its close (SMB), and keeps
    // a mode only as far as its own rules allow.
    if (::write(f, "probe", 5) != 5) {
        close(f);
        unlinkat(fd, "a", 0);
        return false;
    }
    struct stat moded;
    t.keeps_modes =
        fchmod(f, 0640) == 0 && fstat(f, &moded) == 0 && (moded.st_mode & 07777) == 0640;
    t.ignores_case = found_as(fd, "A");
    if (t.ignores_case) {
        // U+00E4 and U+00C4; a file system that refuses the name keeps to ASCII.
        if (int u = openat(fd, "\xC3\xA4", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600); u >= 0) {
            close(u);
            if (found_as(fd, "\xC3\x84")) t.case_scope = casefold::Scope::Unicode;
            unlinkat(fd, "\xC3\xA4", 0);
        }
    }
    // Odd seconds and odd nanoseconds, one reading just past a step, one just short of the
    // next: whatever way the file system rounds, both readings show its step.
    const struct timespec stamps[2] = {{1'600'000'001, 123'456'789}, {1'600'000'001, 987'654'321}};
    int64_t set[2], got[2];
    bool stamped = true;
    for (int i = 0; i < 2 && stamped; ++i) {
        const struct timespec ts[2] = {stamps[i], stamps[i]};
        struct stat st;
        stamped = futimens(f, ts) == 0 && fstatat(fd, "a", &st, 0) == 0;
        set[i] = ticks_of(stamps[i]);
        got[i] = stamped ? ticks_of(st.st_mtim) : 0;
    }
    close(f);
    if (stamped) {
        t.time_ticks = resolution_from(set, got);
        // A copy takes its name by a rename, closed and with its times set, as here. The
        // stamp is years old, so a time reset to now shows whatever the step. The reading
        // after the rename also shows a stamp the close made (a share's client may show
        // the time it set until then).
        struct stat st;
        // The rename that never replaces, where the file system has it: a copy there needs
        // no look first where names are not told apart by case.
        int renamed = renameat2(fd, "a", fd, "b", RENAME_NOREPLACE);
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            t.rename_noreplace = false;
            renamed = renameat(fd, "a", fd, "b");
        }
        if (renamed == 0 && fstatat(fd, "b", &st, AT_SYMLINK_NOFOLLOW) == 0)
            t.rename_resets_time = std::abs(ticks_of(st.st_mtim) - got[1]) > 2 * kTicksPerSecond;
    }
    unlinkat(fd, "a", 0);
    unlinkat(fd, "b", 0);
    return stamped;
}

// Probes in a folder of its own in the folder open at `dir_fd` (as `before` found it), and
// puts what it found in `t`; leaves `t` as it is where the file system refused a step.
void probe_in_folder(int dir_fd, const struct stat& before, bool on_disk, DestTraits& t) {
    // A folder under a temporary name: a run killed meanwhile leaves it behind, and later
    // runs take it for what it is, not for an extra.
    const std::string name = temp_name();
    if (mkdirat(dir_fd, name.c_str(), 0700) != 0) return;
    DestTraits found;
    bool probed = false;
    if (int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        fd >= 0) {
        probed = probe_inside(fd, found);
        // Asked last, with the probe's own files gone. Only of a disk here: a share would be
        // asked over the network, name by name.
        if (probed && on_disk && found.ignores_case && found.case_scope == casefold::Scope::Unicode)
            found.kept_letters = letters_kept_apart(fd);
        close(fd);
    }
    // A FUSE FAT driver may still hold the probe's removed file for a moment: the folder
    // then refuses to go, and a probe folder must not stay on the user's disk.
    for (int tries = 0; tries < 50 && unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 &&
                        (errno == ENOTEMPTY || errno == EBUSY || errno == EEXIST);
         ++tries) {
        remove_probe_leftover(dir_fd, name.c_str());
        usleep(2000);
    }
    // The probe leaves the folder's modification time as it found it.
    const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    futimens(dir_fd, times);
    if (probed) t = std::move(found);
}

}  // namespace

bool remove_probe_leftover(int dir_fd, const char* name) {
    const int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    for (const char* inside : kProbeNames) unlinkat(fd, inside, 0);
    // What the probe of letters had made when the run was killed.
    if (DIR* d = fdopendir(fd)) {
        while (const struct dirent* de = readdir(d))
            if (is_letter_probe_name(de->d_name)) unlinkat(fd, de->d_name, 0);
        closedir(d);  // closes fd
    } else {
        close(fd);
    }
    return unlinkat(dir_fd, name, AT_REMOVEDIR) == 0;  // refused if anything else is in there
}

bool windows_can_open(std::string_view name) {
    if (name.empty()) return true;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    // The device names hold with any extension, and with spaces before it.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string upper;
    for (char c : base) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (upper == device) return false;
    if (upper.rfind("COM", 0) != 0 && upper.rfind("LPT", 0) != 0) return true;
    // COM1 to COM9, and COM¹ to COM³ as Windows lists them too (the same for LPT).
    const std::string_view port = std::string_view(upper).substr(3);
    const bool digit = port.size() == 1 && port[0] >= '1' && port[0] <= '9';
    return !digit && port != "\xC2\xB9" && port != "\xC2\xB2" && port != "\xC2\xB3";
}

int64_t resolution_from(const int64_t set[2], const int64_t got[2]) {
    // From the finest step up; 2 s is FAT's.
    constexpr int64_t steps[] = {
        1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, kTicksPerSecond, 2 * kTicksPerSecond};
    int64_t step = 1;
    for (int64_t s : steps)
        if (got[0] % s == 0 && got[1] % s == 0) step = s;
    for (int i = 0; i < 2; ++i) {
        for (int64_t s : steps)
            if (s > step && std::abs(set[i] - got[i]) >= step) step = s;
    }
    return step;
}

DestTraits probe_destination(int dir_fd, bool may_write) {
    struct statfs sf;
    if (fstatfs(dir_fd, &sf) != 0) return DestTraits{};
    const auto type = static_cast<unsigned long>(sf.f_type);
    if (exact_by_type(type)) return DestTraits{};
    struct stat before;
    if (fstat(dir_fd, &before) != 0) return guess_by_type(type);
    const bool on_disk = on_local_disk(type, before.st_dev);
    DestTraits t = guess_by_type(type);
    if (may_write) probe_in_folder(dir_fd, before, on_disk, t);
    if (windows_by_type(type, before.st_dev)) windows_rules(t, dir_fd, on_disk);
    return t;
}

}  // namespace ferrycopy
