// What a destination file system does that a copy must allow for, found once per file
// system (by statfs and the mount table) and shared by the copy threads.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ferrycopy {

struct DestFs {
    // NFS, SMB/CIFS, 9p, FUSE (but for FUSE on a local block device: exFAT, NTFS) and the
    // like report a failed write as late as the close, or only to fsync: a copy there is
    // closed (and flushed, where the close does not say) before it takes its name.
    bool defers_errors = false;
    // Of those, the ones whose close itself writes back and waits for every write, and says
    // what failed (FUSE's flush, NFS and SMB/CIFS): a file closed there needs no fsync to be
    // known whole, only to be durable on the server.
    bool close_reports_errors = false;
    bool no_tmpfile = false;    // refused O_TMPFILE once: go straight to a named temporary
    bool no_noreplace = false;  // refused renameat2's RENAME_NOREPLACE once: look, then rename
    // A new file's mode did not take (exFAT, FAT, a share with a fixed mode): not set again.
    bool keeps_no_modes = false;
    uint64_t max_file_size = 0;  // 0: no limit we know of (FAT holds 4 GiB - 1)
    // FAT through FUSE stamps a renamed file with the time of the rename: -1 not known yet
    // (no probe there: the first copies read their times back), 0 keeps the time, 1 resets
    // it (so times are set again after the file has its name).
    int rename_resets_time = -1;
};

class DestFsTable {
public:
    // The file system `dir_fd` is on (`dev`, or 0 to look it up).
    DestFs of(int dir_fd, dev_t dev);
    // What a read-back after a rename showed: the destination's probe, or else a copy.
    void note_rename_resets_time(int dir_fd, dev_t dev, bool resets);
    // What the file system refused once, one of the flags above.
    void note_refusal(int dir_fd, dev_t dev, bool DestFs::*refused);

private:
    dev_t device(int dir_fd, dev_t dev) const;
    std::mutex mutex_;
    std::vector<std::pair<dev_t, DestFs>> known_;
};

// The mount table's type for the file system `dev` ("fuse.fusefat", "fuseblk", ...), or "".
std::string mount_type(dev_t dev);

// Looks at the file system itself; DestFsTable keeps the answer.
DestFs examine_dest_fs(int dir_fd, dev_t dev);

}  // namespace ferrycopy
