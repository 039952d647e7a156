// Copying one file: contents in the kernel where possible, always under a name nobody
// else sees until the copy is complete.
#pragma once

#include <sys/stat.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dest_fs.hpp"
#include "interrupt.hpp"
#include "listing.hpp"
#include "options.hpp"
#include "unique_fd.hpp"

namespace ferrycopy {

struct CopySettings {
    CopyFlags flags;
    unsigned a_plus = 0, a_minus = 0;
    mode_t umask_bits = 022;
    // What the kernel refused once, not asked again in this run. Shared by the copy threads.
    struct Refusals {
        std::atomic<bool> link_by_fd{false};  // linkat(AT_EMPTY_PATH) needs a capability
        std::atomic<dev_t> no_clone_src{0}, no_clone_dst{0};  // last pair that cannot reflink
        std::atomic<dev_t> no_range_src{0}, no_range_dst{0};  // ... nor copy_file_range
    };
    std::shared_ptr<Refusals> refused = std::make_shared<Refusals>();
    std::shared_ptr<DestFsTable> dest_fs = std::make_shared<DestFsTable>();

    static CopySettings from(const Options& o);
};

struct FileCopy {
    int src_dir = -1;
    const char* src_name = nullptr;
    int dst_dir = -1;
    const char* dst_name = nullptr;
    bool as_link = false;  // recreate a symlink (/SL, /SJ)
    // What the listing saw of the source: a link it follows (then `listed` is its target,
    // which the object opened must be), or the entry itself, opened without following.
    bool follow_link = false;
    Meta listed;
    bool keep_source = false;  // the caller removes the source afterwards (/MOV): hand it back
    bool empty = false;        // /CREATE: zero-length file, no contents
    bool dst_exists = false;
    mode_t dst_mode = 0;  // mode of the existing destination file
    dev_t dst_dev = 0;    // file system of dst_dir, 0 = unknown
    // The destination folder carries a default ACL: the creation mode is masked by it, not by
    // the umask, so the mode is always set explicitly.
    bool dst_default_acl = true;
    // The destination ignores case: a name found there that the listing had not shown may
    // be another name, and is never replaced.
    bool dst_ignores_case = false;
    bool dst_made_by_run = false;  // the destination folder was made by this run
};

struct CopyResult {
    int err = 0;         // errno of the failing step; 0 = done
    uint64_t bytes = 0;  // contents written
    // With keep_source, after a complete copy: what fstat said of the source before its
    // contents were read.
    struct stat copied {};
    // A failed copy's temporary that could not be removed (a share that went away, say): its
    // name in the destination folder and why, for the report. Empty when none is left.
    std::string stranded;
    int stranded_err = 0;
    // The copy holds a time no run trusts; the source's, here, are due once it is durable.
    bool stamp_due = false;
    struct timespec times[2]{};
};

CopyResult copy_file(const FileCopy& job, const CopySettings& s);

// Properties only, onto an existing destination file (/SECFIX, /TIMFIX, /COPY without D).
// The source is taken as `job` describes it; the destination must still be the plain file
// `dst_listed` the listing found, and is never reached through a link.
int apply_properties_in_place(const FileCopy& job, const Meta& dst_listed, bool acl_owner,
                              bool times, bool attrs, const CopySettings& s);

// FAT, MTP and many FUSE file systems keep no modes or owners: such a refusal of fchmod or
// fchown says the destination cannot hold them, not that the copy went wrong. On a file or
// folder of our own making EPERM is the file system's answer too, not a lack of rights.
bool keeps_none(int err, bool our_new_file);

// Set a directory's ACLs from the source (/COPY:S); 0 or errno.
int copy_acls(int src_fd, int dst_fd, bool directory);

}  // namespace ferrycopy
