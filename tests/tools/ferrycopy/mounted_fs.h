// Real file systems for ferrycopy's tests: the kinds people back up to, mounted the way a
// desktop mounts them, in a folder of the test's own.
//
// - exFAT: an image file made by mkfs.exfat, attached to a free loop device (autoclear, so
//   the device goes when exfat-fuse lets it go), mounted by exfat-fuse.
// - NTFS: an image made by mkntfs, attached to a loop device as for exFAT, mounted by ntfs-3g
//   with windows_names, as udisks does (or without, as a plain mount does).
// - FAT: a FAT image made by mkfs.fat, mounted read-write by fusefat (no modes, no owners).
// - sshfs: an sshd of the test's own on 127.0.0.1 (its own host and user keys, a free port,
//   ended with the test or with the test process), sshfs onto a backing folder; the backing
//   folder can be a small tmpfs, for a destination that fills up.
// - SMB: an smbd of the test's own on 127.0.0.1 (a private configuration and state, a free
//   port, one guest share over a backing folder, which can be a small tmpfs as for sshfs),
//   mounted by smbnetfs (FUSE over libsmbclient) as a desktop user without root would.
// - power cut: our own FUSE file system (power_cut_fs.c) that keeps only what was flushed
//   to its device, so a test can cut the power and look at what survives.
//
// Everything lives under the test's temporary folder and is unmounted when the MountedFs
// goes, also when the test failed. What the machine lacks (/dev/fuse, loop devices, a
// program, the right to mount) is a reason the test is skipped with, never a silent pass.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace realfs {

enum class Kind { Exfat, Ntfs, Fat, Sshfs, Smb, PowerCut };

const char* name_of(Kind kind);
inline void PrintTo(Kind kind, std::ostream* os) {
    *os << name_of(kind);
}

struct MountOptions {
    // exFAT, NTFS and FAT: the size of the volume. FAT is FAT32 from 40 MiB; a smaller
    // one (that fills up fast) is the FAT12 or FAT16 mkfs.fat picks.
    uint64_t image_bytes = 64u << 20;
    uint64_t backing_bytes = 0;  // sshfs and SMB: a tmpfs of this size behind the share (0: none)
    bool windows_names = true;   // NTFS: ntfs-3g refuses names Windows cannot open, as udisks asks
    long cut_after = 0;          // power cut: the changing operation the power fails at (0: never)
};

class MountedFs {
public:
    // Mounts a fresh, empty file system of `kind` under `work_dir`. Null when it cannot;
    // `why_not` then says what is missing, in a few words ("no /dev/fuse").
    static std::unique_ptr<MountedFs> mount(Kind kind, const std::string& work_dir,
                                            std::string& why_not, MountOptions options = {});
    ~MountedFs();
    MountedFs(const MountedFs&) = delete;
    MountedFs& operator=(const MountedFs&) = delete;

    Kind kind() const { return kind_; }
    // The mounted file system's top (for SMB, the share's folder under smbnetfs' mount).
    const std::string& path() const { return path_; }
    // sshfs and SMB: the folder the share shows, seen directly (for checking what the server
    // holds). power cut: the folder that holds what reached the device.
    const std::string& backing() const { return backing_; }

    // power cut: cuts the power now (what was not flushed is lost) and mounts again what
    // the device holds, to fail at the `cut_after`-th changing operation (0: never). With
    // `device_from`, the device is first made a copy of that folder (a state saved earlier).
    bool power_cut(long cut_after = 0, const std::string& device_from = "");
    // power cut: how many changing operations were done since the last mount.
    long operations() const;

private:
    MountedFs() = default;
    void unmount();
    // The share's folder, on a tmpfs of `bytes` where that is not 0.
    bool make_backing(const std::string& work_dir, uint64_t bytes);
    bool mount_power_cut();

    Kind kind_ = Kind::Exfat;
    std::string mount_point_, path_, backing_, log_;
    bool mounted_ = false, backing_mounted_ = false;
    pid_t server_ = -1;  // sshd or smbd, with its own process group
    long cut_after_ = 0;
};

// Starts a program (a path, or a name looked up in PATH) with its output appended to `log`
// and no input; its process id, or -1 when it could not be started.
pid_t start_program(const std::vector<std::string>& argv, const std::string& log);
// The same, waited for: its exit code, or -1 when it could not be started or did not end
// normally.
int run_program(const std::vector<std::string>& argv, const std::string& log);

// Whether a program (a path, or a name looked up in PATH and the sbin folders) can be run.
bool have_program(const std::string& name);
// Whether `path` is the top of a FUSE mount.
bool is_fuse(const std::string& path);
// Attaches `image` to a free loop device that detaches itself when its last user closes it.
// Returns the open device (the caller closes it once a mount holds it) or -1.
int attach_loop(const std::string& image, std::string& device);

// Notes a skipped test where scripts/test.sh collects them for its last line
// ($FERRYDOCK_SKIPPED_NOTES), so a machine without FUSE shows in the total.
void note_skipped(const std::string& what, const std::string& why);

}  // namespace realfs
