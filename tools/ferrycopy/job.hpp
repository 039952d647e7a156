// The job: walks source and destination side by side, classifies every entry, hands copies
// to the copier and deletions to the deleter, and counts.
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "classify.hpp"
#include "copier.hpp"
#include "deletion.hpp"
#include "destination.hpp"
#include "durable.hpp"
#include "guards.hpp"
#include "listing.hpp"
#include "options.hpp"
#include "output.hpp"
#include "pool.hpp"
#include "report.hpp"
#include "selection.hpp"
#include "summary.hpp"
#include "unique_fd.hpp"

namespace ferrycopy {

// Runs the whole job after the command line was accepted. Returns the exit code.
int run_job(const Options& options, Output& out);

// A directory descriptor shared by the walker and copy tasks still using it.
using DirRef = std::shared_ptr<const UniqueFd>;

struct DirNode {
    DirNode* parent = nullptr;
    const Entry* entry = nullptr;      // in the parent's source listing
    const Entry* dst_entry = nullptr;  // in the parent's destination listing, if any
    // The source folder that a destination ignoring case gives this one's name instead.
    const Entry* clash_keeper = nullptr;
    bool open_failed = false;
    std::future<Listing> src_listing, dst_listing;  // read ahead by the scan threads
    std::string name;                               // last component
    std::string src_path;                           // for the report, with trailing '/'
    std::string dst_path;
    std::string rel;  // relative to the roots, "" for the roots
    unsigned level = 1;
    DirRef src;
    DirRef dst;  // null while the destination folder does not exist (yet)
    bool dst_existed = false;
    bool ready = false;  // exists, was created, or would be (under /L)
    bool created = false;
    bool failed = false;
    bool charged = false;  // a failure was counted for this folder: it is counted no more
    // Reached through a followed folder link, this one included: a move copies what lies
    // there and leaves it in place.
    bool through_link = false;
    Meta src_st;
    // Access and modification, as the folder was opened; left alone if unknown.
    struct timespec src_times[2]{{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    dev_t dst_dev = 0;                 // file system of dst, 0 = unknown
    signed char dst_acl = -1;          // dst carries a default ACL: 1, not: 0, not asked yet: -1
    const DestTraits* dest = nullptr;  // what dst's file system keeps of names and times
    // The folder's report line waits until the folder is made, or the walk of its files
    // has made nothing.
    bool line_pending = false;
    long long file_count = 0;  // for that line
};

// One folder as the walk sees it: both listings, how they pair, and what the source holds
// for the job. Lives while its folder and everything below it is walked.
struct Folder {
    Listing src, dst;
    // match[i]: one more than the index of the destination entry paired with source entry i
    // (0: none); paired[j]: destination entry j has a source namesake.
    std::vector<uint32_t> match;
    std::vector<bool> paired;
    // Where the destination ignores case: keeper[i] is one more than the index of the source
    // entry that takes source entry i's name there (0: it keeps its own); the source's keys.
    std::vector<uint32_t> keeper;
    CaseKeys keys;
    std::optional<CompleteSource> proof;  // whether extras may be deleted
    struct File {
        uint32_t index;  // in src
        Skip skip;
        bool blocked = false;  // meets a destination folder that stays
    };
    std::vector<File> files;
    struct Sub {
        const Entry* entry;
        Skip skip;
    };
    std::vector<Sub> dirs;

    const Entry* dst_of(const Entry& e) const;
    // The source entry whose name the destination gives to `e` instead, if any.
    const Entry* keeper_of(const Entry& e) const;
};

class Job {
public:
    Job(const Options& o, Output& out);
    int run();

private:
    // job.cpp: the run's steps. A step that cannot go on says why; the run then ends fatally.
    std::string open_source_root(DirNode& root);
    // The guards that must hold before anything changes.
    std::string check_before_changing(DirNode& root);
    std::string open_destination_root(DirNode& root);
    void walk_tree(DirNode& root);
    // What is left once every copy is done: folder properties, /MOVE's folders.
    void finish_tree(DirNode& root);
    int summarize(Clock::time_point started);
    int fatal(const std::string& message);

    // walk.cpp: the walk and the classification of what it finds, one folder at a time in
    // these steps.
    void walk(DirNode& n);
    void pair_folder(const DirNode& n, Folder& f);
    void sort_entries(const DirNode& n, Folder& f);
    void begin_folder(DirNode& n, const Folder& f);
    void settle_file_mismatches(DirNode& n, Folder& f);
    void copy_files(DirNode& n, const Folder& f);
    FileClass class_of(const DirNode& n, const Entry& e, const Entry* d, bool as_link) const;
    // A file that is not copied: counted, and its properties fixed where asked.
    void pass_over(DirNode& n, const Entry& e, const Entry* d, FileClass cls, bool as_link);
    std::vector<DirNode> subfolders(DirNode& n, const Folder& f);
    void descend(DirNode& n, const Folder& f, std::vector<DirNode>& kids);
    std::string passed_through_note(const Entry& e) const;
    // A source folder meets a destination file; whether the walk goes in.
    bool settle_folder_mismatch(DirNode& n, const Folder& f, DirNode& c);
    void finish_folder(DirNode& n);
    bool read_listings(DirNode& n, Listing& src, Listing& dst);
    void settle_held(DirNode& n, Listing& src);
    // Reports and counts source entries that could not be examined; returns how many.
    size_t examine(DirNode& n, Listing& src);
    void process_extras(DirNode& n, const Listing& dst, const std::vector<bool>& paired,
                        const CompleteSource* proof);
    // Opens a child folder on both sides; with `ahead`, the scan threads list it meanwhile.
    void open_dir(DirNode& parent, DirNode& child, bool ahead);
    void read_ahead(DirNode& n);
    bool ensure_dst(DirNode& n);
    void dir_line(DirNode& n, bool made);
    // The traits of the destination file system `dev`, probed in `fd` the first time.
    const DestTraits* traits_for(dev_t dev, int fd);

    // copying.cpp: one file's copy, in the pool or inline.
    // `d` is the destination entry of that name the listing found, if any.
    void copy_one(DirNode& n, const Entry& e, const Entry* d, FileClass cls, bool as_link);
    // The copy itself, in whichever thread runs it; `dst_listed`: what the listing found at
    // the destination name.
    // `dst_path`: the destination folder's path, with its slash.
    void perform_copy(const FileCopy& fc, const std::string& name, const std::string& full,
                      const Meta& st, const Meta& dst_listed, FileClass cls, const DirRef& sdir,
                      const DirRef& ddir, const std::string& dst_path);
    // `copy` is the copier's result when it ran, `follow_link` whether it followed a link.
    void finish_copy(const std::string& name, const std::string& full, const Meta& st,
                     FileClass cls, int err, uint64_t bytes, const DirRef& src_dir,
                     const CopyResult* copy, bool follow_link);
    // A move's source, copied whole, waits in a batch until its copy is on the device.
    struct Removal {
        DirRef dir;
        std::string name, full;
        bool follow_link;
        struct stat copied;
        uint64_t size;
        bool stamp_due;  // its copy waits for the source's times too
    };
    void queue_removal(Removal r);
    // A copy that a later run would trust once it has the source's times: it gets them in
    // a batch, once its data is on the device.
    struct Stamp {
        DirRef dir;
        std::string name, dst_path;
        dev_t dev;
        struct timespec times[2];
        uint64_t size;
    };
    void queue_stamp(Stamp s);
    // Flushes, then stamps and removes what waited for it; under `saving_mu_`.
    void settle_batch(std::vector<Stamp>& stamps, std::vector<Removal>& removals);
    // Flushes every destination written to; a failure is reported and counted, and from
    // then on no source is removed. Whether all of it is on the device.
    bool save_to_device();
    void apply_stamps(const std::vector<Stamp>& batch, bool saved);
    void remove_sources(const std::vector<Removal>& batch);
    // The last flush (told to a watching program) and the last batch.
    void finish_saving();
    bool flush_showing_progress();
    // Returns the folders (by their path below the root) whose failure it counted.
    std::unordered_set<std::string> apply_dir_properties();
    // `failed`: folders counted as failed already, which a failed removal does not count again.
    void remove_moved_dirs(int src_root_fd, const std::unordered_set<std::string>& failed);
    void remove_moved_root(const Meta& root, const std::unordered_set<std::string>& failed);

    bool is_log(const Meta& st) const { return deleter_.is_log(st); }
    // What no option selects, the same for the walk, the count ahead and the guard.
    SetApart set_apart() const {
        return {deleter_.log_file(), exclude_valid_ ? &exclude_ : nullptr};
    }

    const Options& o_;
    Output& out_;
    Tally tally_;
    Reporter report_;
    Selection sel_;
    CopySettings copy_settings_;
    SourceLineage lineage_;
    Meta log_id_;
    Deleter deleter_;
    bool virtual_ = false;  // nothing may be written to the destination
    std::unique_ptr<Pool> pool_;
    std::unique_ptr<Pool> scan_;  // reads directory listings ahead of the walk; made when needed
    std::vector<std::pair<dev_t, ino_t>> ancestors_;
    bool exclude_valid_ = false;  // destination inside source: left out of the walk
    Meta exclude_;
    int dst_root_fd_ = -1;
    std::map<dev_t, DestTraits> dest_traits_;
    const DestTraits exact_dest_{};  // where the destination is not there to ask
    struct DirFinish {
        std::string rel;
        Meta dst;  // the destination folder the walk filled
        mode_t src_mode;
        struct timespec src_times[2];
        uint64_t Row::*counted;  // where the folder was counted, should its properties fail
    };
    std::vector<DirFinish> finishes_;
    struct MovedDir {
        std::string rel;
        Meta dir;                // the source folder the walk emptied
        bool link = false;       // a followed link to it: the link goes, the folder stays
        uint64_t Row::*counted;  // where the folder was counted, should its removal fail
    };
    std::vector<MovedDir> moved_dirs_;  // deepest first
    uint64_t Row::*root_counted_ = &Row::skipped;
    Flusher flusher_;
    std::mutex removals_mu_;
    std::vector<Removal> removals_;
    std::vector<Stamp> stamps_;
    uint64_t removal_bytes_ = 0;
    size_t removal_dirs_ = 0;  // folders the batch holds open
    std::mutex saving_mu_;     // one batch flushed at a time: a flush covers what came before
    std::atomic<bool> unsaved_{false};
    std::atomic<bool> abandoned_{false};  // a stop came during a flush
    std::atomic<bool> flushed_any_{false};
    bool saved_ = false;  // the last flush succeeded
};

}  // namespace ferrycopy
