/*
 * Copies one folder tree onto another: it walks the source depth first, compares folders with
 * their destination counterparts, and copies, skips, reports or purges what it finds. run_job
 * builds a Job, whose run checks both roots, starts the worker pools, walks the tree, then sets
 * folder properties and writes the summary. Within walk, a folder's extras come first, then its
 * files, then its subfolders. Listings of coming subfolders are read ahead on two scan threads,
 * and copies go to a second pool when more than one thread is asked for. Shared directory
 * descriptors let a queued copy outlive the walk of its folder. The counters in sum_ are shared
 * with the copy threads under stats_mu_, so folder properties and final totals wait until those
 * threads are joined.
 */
#include "walker.hpp"
#include "progress.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "classify.hpp"
#include "copier.hpp"
#include "match.hpp"

namespace ferrycopy {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is used so that a change of the system time during a run cannot distort a
// duration.
double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A directory descriptor shared by the walker and copy tasks still using it.
struct DirFd {
    int fd = -1;
    explicit DirFd(int f) : fd(f) {}
    ~DirFd() {
        if (fd >= 0) close(fd);
    }
    // A second copy would close the same number twice, and by then that number may belong to
    // another open file; share through DirRef instead.
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
};
using DirRef = std::shared_ptr<DirFd>;

// The few fields of struct stat the walk uses: a listing of these is a fraction of the size,
// so it is cheaper to build, sort and hand over between threads.
struct Meta {
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    off_t size = 0;
    struct timespec mtim {};
    struct timespec atim {};
    Meta() = default;
    explicit Meta(const struct stat& s)
        : dev(s.st_dev),
          ino(s.st_ino),
          mode(s.st_mode),
          size(s.st_size),
          mtim(s.st_mtim),
          atim(s.st_atim) {}
};

// Masking with 0777 keeps the permission bits and drops the file type, set-id and sticky bits:
// 0100644 becomes 0644.
FileFacts facts_of(const Meta& m) {
    FileFacts f;
    f.mtime_sec = m.mtim.tv_sec;
    f.mtime_nsec = m.mtim.tv_nsec;
    f.size = static_cast<uint64_t>(m.size);
    f.mode = m.mode & 0777;
    return f;
}

// One name from a listing. For a broken link st stays equal to lst, so its mode is still that of a
// link; test target_err before relying on st as the target.
struct Entry {
    std::string name;
    Meta lst;            // the entry itself
    Meta st;             // what a symlink points at (= lst otherwise)
    int target_err = 0;  // a symlink whose target cannot be reached
    bool is_link() const { return S_ISLNK(lst.mode); }
};

// Plain byte order of names. find_entry searches with the same comparison, so the two have to
// change together.
bool by_name(const Entry& a, const Entry& b) {
    return a.name < b.name;
}

// Reads a directory once: names plus lstat (and stat for links when asked).
int list_dir(int fd, bool follow_links, std::vector<Entry>& out) {
    // closedir also closes the descriptor given to fdopendir, so a duplicate is handed over and
    // the caller's fd stays open for later openat and unlinkat calls.
    int dupfd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dupfd < 0) return errno;
    DIR* d = fdopendir(dupfd);
    if (!d) {
        int e = errno;
        // fdopendir takes over the descriptor only when it succeeds, so after a failure the
        // duplicate is still ours to close.
        close(dupfd);
        return e;
    }
    // A duplicate shares its read position with the original. The source root, for example, may be
    // listed by the purge guard in run and then again by walk; without the rewind the second pass
    // would start at the end and find nothing.
    rewinddir(d);
    errno = 0;
    while (struct dirent* de = readdir(d)) {
        const char* n = de->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        struct stat st;
        if (fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished meanwhile
        Entry& e = out.emplace_back();
        e.name = n;
        e.lst = Meta(st);
        e.st = e.lst;
        if (follow_links && S_ISLNK(st.st_mode)) {
            if (fstatat(fd, n, &st, 0) == 0) {
                e.st = Meta(st);
            } else {
                // The link stays in the listing with its errno, so that walk can report it instead
                // of silently losing it.
                e.target_err = errno;
            }
        }
        errno = 0;
    }
    int e = errno;
    closedir(d);
    // find_entry needs this order, and it also makes the walk and its report follow the names.
    std::sort(out.begin(), out.end(), by_name);
    return e;
}

// Binary search, so v must be sorted by by_name. The result points into v and is valid only while
// v is neither changed nor destroyed; null means the name is absent.
const Entry* find_entry(const std::vector<Entry>& v, const std::string& name) {
    auto it = std::lower_bound(v.begin(), v.end(), name,
                               [](const Entry& e, const std::string& n) { return e.name < n; });
    return (it != v.end() && it->name == name) ? &*it : nullptr;
}

// Simple fixed pool; the walker blocks when too much work is queued.
class Pool {
public:
    explicit Pool(unsigned n) {
        for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
    }
    // Drains before it ends: a worker leaves work() only when the queue is empty, so tasks
    // submitted earlier still run before join returns.
    ~Pool() {
        {
            std::lock_guard<std::mutex> l(mu_);
            // Set under the lock, or a worker that has just tested stop_ and is about to sleep
            // could miss the notify and leave join waiting forever.
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : workers_) t.join();
    }
    void submit(std::function<void()> f) {
        std::unique_lock<std::mutex> l(mu_);
        // With 4096 tasks waiting, the submitter sleeps until a worker takes one, which bounds
        // memory on huge trees. A task must not submit to its own pool: if every worker waited
        // here, none would be left to make room.
        room_.wait(l, [this] { return queue_.size() < 4096; });
        queue_.push_back(std::move(f));
        ++pending_;
        cv_.notify_one();
    }
    void wait_all() {
        std::unique_lock<std::mutex> l(mu_);
        // An empty queue is not enough, since tasks already taken may still be running; pending_
        // falls only after a task has returned.
        idle_.wait(l, [this] { return pending_ == 0; });
    }

private:
    void work() {
        for (;;) {
            std::function<void()> f;
            {
                std::unique_lock<std::mutex> l(mu_);
                cv_.wait(l, [this] { return stop_ || !queue_.empty(); });
                if (queue_.empty()) return;
                f = std::move(queue_.front());
                queue_.pop_front();
                room_.notify_one();
            }
            // Runs without the lock so other workers can fetch tasks meanwhile. Nothing here
            // catches exceptions, and one that leaves a thread function ends the program, so a
            // task must not throw.
            f();
            std::lock_guard<std::mutex> l(mu_);
            if (--pending_ == 0) idle_.notify_all();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_, room_, idle_;
    std::deque<std::function<void()>> queue_;
    // Tasks queued plus tasks running.
    size_t pending_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

struct Listing {
    std::vector<Entry> entries;
    int err = 0;
};

// Runs on a scan thread and reports nothing itself. If a source listing carries an error, walk
// drops it and reads the folder again with the usual retries and messages.
Listing list_one(const DirRef& dir, bool follow) {
    Listing l;
    l.err = list_dir(dir->fd, follow, l.entries);
    return l;
}

// One folder pair during the walk. parent and entry are plain pointers into the parent's walk
// frame (its node and its source listing), so a node must not outlive that call.
struct DirNode {
    DirNode* parent = nullptr;
    const Entry* entry = nullptr;  // in the parent's source listing
    bool dst_present = false;      // the parent's destination listing has this folder
    bool opened = false, open_failed = false;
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
    Meta src_st;
};

// What is needed to set a destination folder's properties at the end of the run, when its node and
// descriptors are gone.
struct DirFinish {
    std::string rel;
    Meta src_st;
};

// State of one run. It keeps references to the options and the output, which must outlive it. The
// walk stays on the calling thread, so ancestors_, finishes_ and moved_dirs_ need no lock; sum_
// and copy_busy_ are also changed by copy threads and do.
class Job {
public:
    Job(const Options& o, Output& out) : o_(o), out_(out), cs_(CopySettings::from(o)) {
        xf_ = NameList(o.xf);
        xd_ = NameList(o.xd);
        virtual_ = o.list_only || o.nocopy;
    }

    int run();

private:
    // --- reporting ---
    std::string tag_field(const char* tag, bool anomaly, int width) const {
        // An anomaly such as *MISMATCH keeps its tag even with nc set. Other tags are blanked
        // then, but the column is still padded so that sizes and names line up.
        std::string t = o_.nc && !anomaly ? "" : tag;
        std::string s = anomaly ? t : "    " + t;
        if (static_cast<int>(s.size()) < width)
            s.append(static_cast<size_t>(width) - s.size(), ' ');
        return s;
    }
    // The tag is padded to 16 characters and the size is right-aligned in 12. Longer values are
    // not cut; they push the rest of the line to the right. st may be null, which leaves the time
    // out.
    void file_line(const char* tag, bool anomaly, uint64_t size, const Meta* st,
                   const std::string& name, const std::string& full, bool done_copy) {
        if (o_.nfl) return;
        std::string s = tag_field(tag, anomaly, 16);
        if (!o_.ns) {
            std::string sz = format_size(size, o_.bytes);
            if (sz.size() < 12) s.append(12 - sz.size(), ' ');
            s += sz;
        }
        s += "   ";
        if (o_.ts && st) s += format_time(st->mtim.tv_sec, "%Y/%m/%d %H:%M:%S") + " ";
        s += printable(o_.fp ? full : name);
        if (done_copy && !o_.np) s += "  100%";
        out_.line(s);
    }
    // Callers pass a count of -1 for extra and mismatched folders, whose files are not counted.
    void dir_line(const char* tag, bool anomaly, long long count, const std::string& path) {
        if (o_.ndl) return;
        std::string s = anomaly || o_.nc ? tag_field(tag, anomaly, 16) : "  " + std::string(tag);
        if (s.size() < 16) s.append(16 - s.size(), ' ');
        std::string c = std::to_string(count);
        if (c.size() < 12) s.append(12 - c.size(), ' ');
        s += c + "   " + printable(path);
        out_.line(s);
    }
    void report_error(int err, const char* action, const std::string& path) {
        char head[96];
        // The code appears in decimal and hex: error 13 gives " ERROR 13 (0x0000000D) ".
        snprintf(head, sizeof head, " ERROR %d (0x%08X) ", err, static_cast<unsigned>(err));
        out_.error_line(format_time(time(nullptr), "%Y/%m/%d %H:%M:%S") + head + action + " " +
                        printable(path) + "\n" + strerror(err));
        // A file abandoned on a stop is not a failure of the file.
        if (!(err == EINTR && g_interrupted.load()))
            progress_channel().failed(err, strerror(err), path);
    }

    // Runs `f` (returns errno) up to /R more times, waiting /W seconds in between.
    template <class F>
    int retry(const char* action, const std::string& path, F f) {
        // attempt counts from 0, so retries = 2 allows three calls of f: attempts 0 and 1 are
        // followed by a wait, attempt 2 gives up. Each failure is reported, the last one included.
        for (uint64_t attempt = 0;; ++attempt) {
            int e = f();
            if (e == 0) return 0;
            report_error(e, action, path);
            if (g_interrupted.load()) return e;
            if (attempt >= o_.retries) {
                // With retries at 0 nothing was retried, so there is no limit to speak of.
                if (o_.retries > 0) out_.error_line("ERROR: RETRY LIMIT EXCEEDED.");
                return e;
            }
            out_.error_line("Waiting " + std::to_string(o_.wait) + " seconds... Retrying...");
            auto start = Clock::now();
            auto until = start + std::chrono::seconds(o_.wait);
            // Sleeping in 50 ms slices lets an interrupt end a long wait quickly. f then runs once
            // more, and if it fails its error is returned at once.
            while (Clock::now() < until && !g_interrupted.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Locked only after the wait, so other threads can go on counting. Waits of several
            // threads add up, and the sum can exceed the time that really passed.
            std::lock_guard<std::mutex> l(stats_mu_);
            sum_.wait_seconds += seconds_since(start);
        }
    }

    // The member pointers pick the row and the column: count(&Summary::dirs, &Row::extras) adds
    // one to sum_.dirs.extras.
    void count(Row Summary::*row, uint64_t Row::*col, uint64_t n = 1) {
        std::lock_guard<std::mutex> l(stats_mu_);
        (sum_.*row).*col += n;
    }

    // A file and its bytes under one lock: this runs once per file.
    void count_file(uint64_t Row::*col, uint64_t size) {
        std::lock_guard<std::mutex> l(stats_mu_);
        sum_.files.*col += 1;
        sum_.bytes.*col += size;
    }

    // --- checks ---
    bool same_inode(const Meta& m, dev_t dev, ino_t ino) const {
        // Device and inode together identify a file whatever path or link led to it, which a
        // comparison of names cannot do.
        return m.dev == dev && m.ino == ino;
    }
    // Finds the log by inode, so a log kept inside either tree is recognised under whatever name
    // the walk meets it.
    bool is_log(const Meta& st) const {
        return out_.has_log() && same_inode(st, out_.log_dev(), out_.log_ino());
    }
    bool dir_excluded(const std::string& name, const std::string& full) const {
        return xd_.matches(name, full);
    }

    bool ensure_dst(DirNode& n);
    void walk(DirNode& n);
    void process_extras(DirNode& n, const std::vector<Entry>& src, const std::vector<Entry>& dst);
    // Deletes an extra tree; false when something in it had to stay.
    bool delete_tree(int parent_fd, const std::string& name, const std::string& full);
    bool delete_extra_file(DirNode& n, const Entry& e, const std::string& full);
    void copy_one(DirNode& n, const Entry& e, FileClass cls, bool as_link);
    void finish_copy(const std::string& name, const std::string& full, const Entry& e,
                     FileClass cls, int err, uint64_t bytes, DirRef src_dir);
    void apply_dir_properties();
    // Opens a child folder on both sides and queues its listing for the scan threads.
    void open_dir(DirNode& parent, DirNode& child);

    const Options& o_;
    Output& out_;
    CopySettings cs_;
    NameList xf_, xd_;
    bool virtual_ = false;  // nothing may be written to the destination
    // Null when copies are to run directly on the walking thread.
    std::unique_ptr<Pool> pool_;
    std::unique_ptr<Pool> scan_;  // reads directory listings ahead of the walk
    std::mutex stats_mu_;
    Summary sum_;
    double copy_busy_ = 0;  // summed over threads
    // Device and inode of the folders from the source root down to the one being walked; open_dir
    // looks here for loops.
    std::vector<std::pair<dev_t, ino_t>> ancestors_;
    bool exclude_valid_ = false;  // destination inside source: left out of the walk
    dev_t exclude_dev_ = 0;
    ino_t exclude_ino_ = 0;
    dev_t src_root_dev_ = 0;
    ino_t src_root_ino_ = 0;
    // Borrowed from root.dst in run, which closes it; do not close it here.
    int dst_root_fd_ = -1;
    // Filled during the walk, used by apply_dir_properties once the copies are done.
    std::vector<DirFinish> finishes_;
    std::vector<std::string> moved_dirs_;
};

bool Job::ensure_dst(DirNode& n) {
    if (n.ready) return true;
    // A failure is remembered: a folder with 1000 files goes through the creation retries once,
    // not once per file, and its subfolders fail at once as well.
    if (n.failed) return false;
    if (n.parent && !ensure_dst(*n.parent)) {
        n.failed = true;
        return false;
    }
    // Marks the folder as made without touching the disk, so listing and counting go on as in a
    // real run.
    if (virtual_) {
        n.ready = n.created = true;
        return true;
    }
    int pfd = n.parent->dst->fd;
    int e = retry("Creating Destination Directory", n.dst_path, [&] {
        // Checked inside the retried function, so a refusal is reported and retried just like an
        // EACCES from the system.
        if (!cs_.hooks.deny_write.empty() && wildcard_match(cs_.hooks.deny_write, n.parent->name))
            return EACCES;
        // The folder starts out open to its owner alone; apply_dir_properties gives it the
        // source's mode later if folder attributes are copied. EEXIST is accepted because a retry,
        // or something else, may have made it already.
        if (mkdirat(pfd, n.name.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        // EEXIST may also have meant a file or a symlink. O_DIRECTORY and O_NOFOLLOW refuse those,
        // so copies are not led out of the destination tree.
        int fd = openat(pfd, n.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno;
        n.dst = std::make_shared<DirFd>(fd);
        return 0;
    });
    if (e) {
        n.failed = true;
        return false;
    }
    n.ready = n.created = true;
    return true;
}

bool Job::delete_tree(int parent_fd, const std::string& name, const std::string& full) {
    // In a list-only run nothing is removed, and true lets callers go on as if the tree were gone:
    // walk then lists a mismatched file as one it would copy.
    if (o_.list_only) return true;
    // Opened relative to the parent and without following links, so a symlink put in the folder's
    // place is not entered.
    int fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        report_error(errno, "Deleting Extra Dir", full + "/");
        return false;
    }
    DirRef d = std::make_shared<DirFd>(fd);
    std::vector<Entry> entries;
    if (int e = list_dir(fd, false, entries)) {
        report_error(e, "Scanning Extra Dir", full + "/");
        return false;
    }
    bool all = true;
    for (const auto& e : entries) {
        std::string path = full + "/" + e.name;
        if (S_ISDIR(e.lst.mode)) {
            if (dir_excluded(e.name, path)) {
                // An excluded subfolder stays, and so must the folders above it, since a folder
                // with contents cannot be removed.
                all = false;
            } else if (!delete_tree(fd, e.name, path)) {
                all = false;
            }
        } else if (xf_.matches(e.name, path) || is_log(e.lst)) {
            all = false;
        } else if (unlinkat(fd, e.name.c_str(), 0) != 0) {
            report_error(errno, "Deleting Extra File", path);
        } else {
            progress_channel().deleted(path);
            all = false;
        }
    }
    if (!all) return false;
    if (unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0) {
        report_error(errno, "Deleting Extra Dir", full + "/");
        return false;
    }
    return true;
}

bool Job::delete_extra_file(DirNode& n, const Entry& e, const std::string& full) {
    // A list-only run counts as success, so the caller does not add a failure for a file it merely
    // listed.
    if (o_.list_only) return true;
    int err = retry("Deleting Extra File", full,
                    [&] { return unlinkat(n.dst->fd, e.name.c_str(), 0) == 0 ? 0 : errno; });
    if (err == 0) progress_channel().deleted(full);
    return err == 0;
}

// Handles destination names that the source listing lacks. Both lists must be complete and sorted:
// a source name missing from src by mistake would be purged here.
void Job::process_extras(DirNode& n, const std::vector<Entry>& src, const std::vector<Entry>& dst) {
    // The same depth rule as for descending in walk, so extra folders below the level limit are
    // neither reported nor purged.
    const bool dirs_considered = o_.recurse() && (o_.lev == 0 || n.level + 1 <= o_.lev);
    for (const auto& e : dst) {
        if (find_entry(src, e.name)) continue;
        const std::string full = n.dst_path + e.name;
        if (is_log(e.lst)) continue;
        // lst describes the entry itself, so a symlink to a folder does not come in here; it is
        // handled as a file below, and a purge removes the link and not what it points to.
        if (S_ISDIR(e.lst.mode)) {
            if (same_inode(e.lst, src_root_dev_, src_root_ino_)) continue;  // source lives here
            // Applies at the top of the destination only; further down a folder of this name is
            // treated like any other.
            if (n.rel.empty() && e.name == "System Volume Information") continue;
            if (!dirs_considered || dir_excluded(e.name, full) || o_.xx) continue;
            count(&Summary::dirs, &Row::extras);
            dir_line("*EXTRA Dir", true, -1, full + "/");
            if (o_.purge && !delete_tree(n.dst->fd, e.name, full)) {
                // Kept content (excluded names) is not a failure; real errors were reported.
            }
            continue;
        }
        const bool included = include_match(o_.patterns, e.name);
        // With report_all_extras, files outside the patterns are listed too, but they are neither
        // counted nor purged, as the checks on included below ensure.
        if (!included && !o_.report_all_extras) continue;
        if (xf_.matches(e.name, full) || o_.xx) continue;
        if (included) {
            count_file(&Row::extras, static_cast<uint64_t>(e.lst.size));
        }
        file_line("*EXTRA File", true, static_cast<uint64_t>(e.lst.size), &e.lst, e.name, full,
                  false);
        if (o_.purge && included && !delete_extra_file(n, e, full))
            count(&Summary::files, &Row::failed);
    }
}

// Shared end of each copy attempt, real or virtual. It can run on a pool thread, so it works on
// what it is passed and does not touch the DirNode.
void Job::finish_copy(const std::string& name, const std::string& full, const Entry& e,
                      FileClass cls, int err, uint64_t bytes, DirRef src_dir) {
    const auto size = static_cast<uint64_t>(e.st.size);
    // Balances the found(size) call in walk, for failures as well; otherwise the progress would
    // stop short of its total.
    progress_channel().done(size);
    if (err) {
        count_file(&Row::failed, size);
        return;
    }
    if (o_.nocopy) {
        count_file(&Row::skipped, size);
    } else {
        // With create set the files are made empty, so the bytes reported by the copy are counted,
        // not the size of the source.
        count_file(&Row::copied, o_.create ? bytes : size);
    }
    file_line(class_tag(cls, true), false, size, &e.st, name, full, true);
    // src_dir is null in virtual runs, which come here without having copied anything.
    if (o_.mov && !o_.list_only && !o_.nocopy && src_dir) {
        // Only a complete, renamed-into-place copy lets the source go.
        if (unlinkat(src_dir->fd, name.c_str(), 0) != 0)
            report_error(errno, "Deleting Source File", full);
    }
}

void Job::copy_one(DirNode& n, const Entry& e, FileClass cls, bool as_link) {
    const std::string full = n.src_path + e.name;
    // Returns before ensure_dst and before any descriptor is used, because in a virtual run the
    // destination folder may not exist.
    if (o_.list_only || o_.nocopy) {
        finish_copy(e.name, full, e, cls, 0, 0, nullptr);
        return;
    }
    if (!ensure_dst(n)) {
        count_file(&Row::failed, static_cast<uint64_t>(e.st.size));
        // The file was already announced with found, so it has to be ticked off here, as
        // finish_copy will not run for it.
        progress_channel().done(static_cast<uint64_t>(e.st.size));
        return;
    }
    // Copies of the shared pointers keep both descriptors open until the task has run, even though
    // walk drops its own references after the folder.
    DirRef sdir = n.src, ddir = n.dst;
    auto name = std::make_shared<std::string>(e.name);
    auto dir_name = std::make_shared<std::string>(n.name);
    // The entry and both names are copied because the listing and the node belong to walk, which
    // may have returned before a worker gets to this task.
    auto entry = std::make_shared<Entry>(e);
    auto task = [this, sdir, ddir, name, dir_name, entry, cls, as_link, full] {
        FileCopy fc;
        fc.src_dir = sdir->fd;
        fc.src_name = name->c_str();
        fc.dst_dir = ddir->fd;
        fc.dst_name = name->c_str();
        fc.dst_dir_name = dir_name->c_str();
        fc.as_link = as_link;
        fc.empty = o_.create || !o_.copy.data;
        fc.dst_exists = cls != FileClass::Lonely;
        if (fc.dst_exists) {
            struct stat dst;
            // The class comes from a listing that may be old by the time a worker runs, so the
            // target is looked up again; if it has vanished, the file is copied as a new one.
            if (fstatat(ddir->fd, name->c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0)
                fc.dst_mode = dst.st_mode;
            else
                fc.dst_exists = false;
        }
        progress_channel().file(static_cast<uint64_t>(entry->st.size), full);
        auto start = Clock::now();
        uint64_t bytes = 0;
        int err = 0;
        if (!o_.copy.data && fc.dst_exists && !as_link) {
            // Properties only: the contents stay as they are.
            err = retry("Copying File", full, [&] {
                return apply_properties_in_place(fc.src_dir, fc.src_name, fc.dst_dir, fc.dst_name,
                                                 true, o_.copy.times, o_.copy.attrs, cs_);
            });
        } else {
            err = retry("Copying File", full, [&] {
                CopyResult r = copy_file(fc, cs_);
                bytes = r.bytes;
                return r.err;
            });
        }
        {
            // The measured time includes any retry waits inside the copy; run caps the resulting
            // figure to allow for that.
            std::lock_guard<std::mutex> l(stats_mu_);
            copy_busy_ += seconds_since(start);
        }
        finish_copy(*name, full, *entry, cls, err, bytes, sdir);
    };
    if (pool_) {
        pool_->submit(std::move(task));
    } else {
        task();
    }
}

// Handles one folder and, by recursion, everything below it. The order matters: extras are purged
// first, then mismatches are settled, then files are queued, and subfolders come last. src and dst
// live for the whole call, because files, dirs and kids all point into src.
void Job::walk(DirNode& n) {
    std::vector<Entry> src, dst;
    bool have = false;
    if (n.src_listing.valid()) {
        Listing ls = n.src_listing.get();
        if (!ls.err) {
            src = std::move(ls.entries);
            have = true;
            if (n.dst_listing.valid()) {
                Listing ld = n.dst_listing.get();
                dst = std::move(ld.entries);
                if (ld.err) {
                    report_error(ld.err, "Scanning Destination Directory", n.dst_path);
                    // A partial list is thrown away, so nothing from it is taken for an extra and
                    // purged; the source files are then handled as if the folder held nothing.
                    dst.clear();
                }
            }
        }
    }
    // Reached for the root, which is not read ahead, and for folders whose early read of the
    // source failed.
    if (!have) {
        int le = retry("Scanning Source Directory", n.src_path, [&] {
            // list_dir appends, so without this a retry after a partial read would hold entries
            // twice.
            src.clear();
            return list_dir(n.src->fd, true, src);
        });
        // Leaving here keeps an incomplete source listing away from process_extras, where the
        // unread names would look like extras and be purged.
        if (le) {
            count(&Summary::dirs, &Row::failed);
            return;
        }
        if (n.dst) {
            if (int e = list_dir(n.dst->fd, false, dst)) {
                report_error(e, "Scanning Destination Directory", n.dst_path);
                dst.clear();
            }
        }
    }

    // Sort the source entries into what they are to this job.
    struct FileItem {
        const Entry* e;
        bool as_link;
        const char* skip = nullptr;  // filter tag, or null
    };
    std::vector<FileItem> files;
    std::vector<const Entry*> dirs;
    for (const auto& e : src) {
        // A symlink to the log is left out as well as the log itself; following it would copy a
        // file that grows while the run writes to it.
        if (is_log(e.lst) || (!e.target_err && is_log(e.st))) continue;
        const bool link = e.is_link();
        // A link counts as a folder only if its target can be reached. A broken link falls through
        // to the files, where it is reported as a failure.
        const bool target_dir = link ? (!e.target_err && S_ISDIR(e.st.mode)) : S_ISDIR(e.lst.mode);
        // sl keeps all links as links, sj only those that lead to folders. Such a link goes
        // through the file list and is not descended into.
        if (link && (o_.sl || (o_.sj && target_dir))) {
            if (include_match(o_.patterns, e.name)) files.push_back({&e, true});
            continue;
        }
        if (target_dir) {
            dirs.push_back(&e);
        } else if (include_match(o_.patterns, e.name)) {
            files.push_back({&e, false});
        }
    }

    // Counts the files that match the patterns, before the filters below take any away.
    size_t file_count = files.size();
    dir_line(n.dst_existed ? "" : "New Dir", false, static_cast<long long>(file_count), n.src_path);
    // Comes before the extras so that, with empty_dirs, the folder exists even if no file will ask
    // for it.
    if (o_.empty_dirs) ensure_dst(n);

    if (n.dst) process_extras(n, src, dst);

    // Filters come first: a filtered file is skipped whatever its class.
    const auto now_filter = [&](FileItem& f) {
        const Entry& e = *f.e;
        const bool link = e.is_link();
        if (!xf_.empty() && xf_.matches(e.name, n.src_path + e.name)) return "named";
        if (link && (o_.xj || o_.xjf)) return "link";
        // For a link copied as a link the contents do not matter, so the size, age and attribute
        // limits below are passed over.
        if (f.as_link) return static_cast<const char*>(nullptr);
        if (e.target_err) return static_cast<const char*>(nullptr);  // fails when copied
        // st is the target of a link here: a link to a regular file passes, while a pipe, socket
        // or device does not.
        if (!S_ISREG(e.st.mode)) return "other";
        const unsigned attrs = attributes_of(e.name.c_str(), e.st.mode);
        if (o_.ia && !(attrs & o_.ia)) return "attrib";
        if (o_.xa && (attrs & o_.xa)) return "attrib";
        const auto size = static_cast<uint64_t>(e.st.size);
        // Both size limits are inclusive: with max_size 100, a file of 100 bytes passes and one of
        // 101 is "large".
        if (o_.max_size && size > *o_.max_size) return "large";
        if (o_.min_size && size < *o_.min_size) return "small";
        // The age limits are points in time and not numbers of days. With *max_age at 1000, an
        // mtime of 999 is "old" and 1000 passes; min_age works the other way round.
        if (o_.max_age && e.st.mtim.tv_sec < *o_.max_age) return "old";
        if (o_.min_age && e.st.mtim.tv_sec > *o_.min_age) return "new";
        if (o_.max_lad && e.st.atim.tv_sec < *o_.max_lad) return "old";
        if (o_.min_lad && e.st.atim.tv_sec > *o_.min_lad) return "new";
        return static_cast<const char*>(nullptr);
    };
    for (auto& f : files) f.skip = now_filter(f);

    // Mismatches: a source file meets a destination folder.
    std::vector<bool> blocked(files.size(), false);
    for (size_t i = 0; i < files.size(); ++i) {
        auto& f = files[i];
        if (f.skip) continue;
        const Entry* d = find_entry(dst, f.e->name);
        // dst has entries only when n.dst is open, so a match here, or in the loops below, means
        // n.dst may be used.
        if (!d || !S_ISDIR(d->lst.mode)) continue;
        const std::string dfull = n.dst_path + d->name;
        count_file(&Row::mismatch, static_cast<uint64_t>(f.e->st.size));
        file_line("*MISMATCH", true, static_cast<uint64_t>(f.e->st.size), &f.e->st, f.e->name,
                  n.src_path + f.e->name, false);
        // The file stays blocked unless the folder in its way is purged; a blocked file counts as
        // a mismatch and is neither copied nor counted as skipped.
        blocked[i] = true;
        if (o_.purge && !dir_excluded(d->name, dfull) && delete_tree(n.dst->fd, d->name, dfull))
            blocked[i] = false;  // now the file is simply new here
    }

    // Files.
    for (size_t i = 0; i < files.size(); ++i) {
        if (g_interrupted.load()) break;
        auto& f = files[i];
        const Entry& e = *f.e;
        // Built only when a report line or a copy needs it.
        const auto full = [&] { return n.src_path + e.name; };
        const auto size = static_cast<uint64_t>(e.st.size);
        if (f.skip) {
            count_file(&Row::skipped, size);
            if (o_.verbose && !o_.nfl) file_line(f.skip, false, size, &e.st, e.name, full(), false);
            continue;
        }
        const Entry* d = find_entry(dst, e.name);
        if (blocked[i]) continue;
        if (d && S_ISDIR(d->lst.mode)) d = nullptr;  // purged mismatch
        if (e.target_err && !f.as_link) {
            // A link whose target is gone: nothing to copy, reported as a failure.
            retry("Copying File", full(), [&] {
                struct stat st;
                return fstatat(n.src->fd, e.name.c_str(), &st, 0) == 0 ? 0 : errno;
            });
            count(&Summary::files, &Row::failed);
            continue;
        }
        FileClass cls;
        if (f.as_link) {
            cls = FileClass::Lonely;
            if (d) {
                // An existing destination entry is to be replaced, unless it turns out to be a
                // link with the same text.
                cls = FileClass::Changed;
                if (S_ISLNK(d->lst.mode)) {
                    char a[PATH_MAX], b[PATH_MAX];
                    ssize_t na = readlinkat(n.src->fd, e.name.c_str(), a, sizeof a);
                    ssize_t nb = readlinkat(n.dst->fd, d->name.c_str(), b, sizeof b);
                    // readlinkat adds no terminating zero, so the lengths are compared first and
                    // then exactly that many bytes. Failed reads give -1 and leave the class at
                    // Changed.
                    if (na >= 0 && na == nb && memcmp(a, b, static_cast<size_t>(na)) == 0)
                        cls = FileClass::Same;
                }
            }
        } else {
            FileFacts sf = facts_of(e.st), df;
            if (d) df = facts_of(d->lst);
            cls = classify(sf, d ? &df : nullptr, o_.fft, o_.dst, o_.it);
        }
        bool copy = should_copy(cls, o_);
        // create makes empty files, so it may only add new ones; an existing file would lose its
        // contents.
        if (o_.create && cls != FileClass::Lonely) copy = false;
        if (copy) {
            // Announced before copy_one, since each path through it reports the same size as done.
            progress_channel().found(size);
            copy_one(n, e, cls, f.as_link);
        } else {
            count_file(&Row::skipped, size);
            if (o_.verbose && !o_.nfl)
                file_line(class_tag(cls, false), false, size, &e.st, e.name, full(), false);
            // A file whose contents need no copy can still have its security or times brought into
            // line, provided it exists on both sides.
            if (d && !f.as_link && (o_.timfix || o_.secfix) && !virtual_ && n.dst) {
                int err = retry("Copying File", full(), [&] {
                    return apply_properties_in_place(n.src->fd, e.name.c_str(), n.dst->fd,
                                                     e.name.c_str(), o_.secfix, o_.timfix, false,
                                                     cs_);
                });
                if (err) count(&Summary::files, &Row::failed);
            }
        }
    }

    // Subdirectories.
    const bool may_descend = o_.recurse() && (o_.lev == 0 || n.level + 1 <= o_.lev);
    std::vector<DirNode> kids;
    kids.reserve(dirs.size());  // children point at their parent: no reallocation
    for (const Entry* ep : dirs) {
        if (!may_descend || g_interrupted.load()) break;
        const Entry& e = *ep;
        const std::string full = n.src_path + e.name;
        // Skipping the destination keeps the run from copying its own output into itself over and
        // over.
        if (exclude_valid_ && same_inode(e.st, exclude_dev_, exclude_ino_)) continue;
        if (dir_excluded(e.name, full)) {
            if (o_.verbose) dir_line("named", false, 0, full + "/");
            continue;
        }
        if (e.is_link() && (o_.xj || o_.xjd)) {
            if (o_.verbose) dir_line("link", false, 0, full + "/");
            continue;
        }
        const Entry* d = find_entry(dst, e.name);
        const std::string dfull = n.dst_path + e.name;
        if (d && !S_ISDIR(d->lst.mode)) {
            count(&Summary::dirs, &Row::mismatch);
            dir_line("*MISMATCH", true, -1, full + "/");
            // The blocking file is removed only under purge, and an xf pattern that matches it
            // protects it; otherwise the whole source folder is passed over.
            if (!o_.purge || xf_.matches(d->name, dfull)) continue;
            if (!o_.list_only && retry("Deleting Extra File", dfull, [&] {
                                     return unlinkat(n.dst->fd, d->name.c_str(), 0) == 0 ? 0
                                                                                         : errno;
                                 }) != 0)
                continue;
            // From here the folder counts as missing at the destination. A list-only run gets here
            // without deleting, so it reports what a real run would do.
            d = nullptr;
        }
        if (!d && o_.xl) {
            count(&Summary::dirs, &Row::skipped);
            if (o_.verbose) dir_line("lonely", false, 0, full + "/");
            continue;
        }
        DirNode& c = kids.emplace_back();
        c.parent = &n;
        c.entry = &e;
        c.dst_present = d != nullptr;
        c.name = e.name;
        c.src_path = full + "/";
        c.dst_path = dfull + "/";
        c.rel = n.rel.empty() ? e.name : n.rel + "/" + e.name;
        c.level = n.level + 1;
        c.src_st = e.st;
    }
    // Walk in order while the scan threads read the next few folders ahead.
    constexpr size_t kAhead = 8;
    size_t opened = 0;
    for (size_t i = 0; i < kids.size() && !g_interrupted.load(); ++i) {
        // Keeps a window of eight open: the first step opens children 0 to 7, and each later step
        // opens one more. Every open child can hold two descriptors, and this happens at each
        // level of the recursion, so a larger window costs many more.
        for (; opened < kids.size() && opened < i + kAhead; ++opened) open_dir(n, kids[opened]);
        DirNode& c = kids[i];
        if (c.open_failed) {
            count(&Summary::dirs, &Row::failed);
            continue;
        }
        // Must be in place while the child is walked, because open_dir checks the grandchildren
        // against this list.
        ancestors_.emplace_back(c.src_st.dev, c.src_st.ino);
        walk(c);
        ancestors_.pop_back();
        // Without these resets the descriptors of all finished siblings would stay open until the
        // whole list of children is destroyed. Queued copies hold their own references.
        c.src.reset();
        c.dst.reset();
    }

    // This folder's own counts and properties.
    if (n.failed) {
        // The folder could not be created. A folder that was never needed, and so never created,
        // falls into the skipped case below.
        count(&Summary::dirs, &Row::failed);
    } else if (n.created && !n.dst_existed) {
        count(&Summary::dirs, &Row::copied);
    } else {
        count(&Summary::dirs, &Row::skipped);
    }
    // Also recorded for folders that existed before, so their properties are set even when no file
    // was copied.
    if (n.dst && !virtual_) finishes_.push_back({n.rel, n.src_st});
    if (o_.move && !o_.list_only) moved_dirs_.push_back(n.rel);
}

// Opens ahead of the walk, so c must already have its paths and entry filled in, while ancestors_
// ends with n, the folder being walked.
void Job::open_dir(DirNode& n, DirNode& c) {
    const Entry& e = *c.entry;
    // Only links can lead back up. If a/b is a link to a, then b has the device and inode of a,
    // which is on the list, and the result is ELOOP instead of endless descent.
    const bool loop = std::find(ancestors_.begin(), ancestors_.end(),
                                std::make_pair(e.st.dev, e.st.ino)) != ancestors_.end();
    int err = retry("Accessing Source Directory", c.src_path, [&] {
        if (loop) return ELOOP;
        int fd = openat(n.src->fd, e.name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (e.is_link() ? 0 : O_NOFOLLOW));
        if (fd < 0) return errno;
        c.src = std::make_shared<DirFd>(fd);
        return 0;
    });
    if (err) {
        c.open_failed = true;
        return;
    }
    if (c.dst_present && n.dst) {
        int fd = openat(n.dst->fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A failure is not reported here: dst stays null and ready stays false, so ensure_dst
        // tries again, with messages, if a file needs the folder.
        if (fd >= 0) {
            c.dst = std::make_shared<DirFd>(fd);
            c.dst_existed = c.ready = true;
        }
    }
    // In a list-only run a destination folder that cannot be opened still counts as existing, so
    // it is not shown as new.
    if (c.dst_present && o_.list_only && !c.dst) c.dst_existed = c.ready = true;
    if (scan_) {
        auto queue = [this](DirRef dir, bool follow) {
            // std::function needs a copyable target and packaged_task can only be moved, hence the
            // shared pointer. The task holds its own DirRef, so it can still run after an
            // interrupted walk has dropped the node; destroying its future does not wait for it.
            auto task = std::make_shared<std::packaged_task<Listing()>>(
                [dir, follow] { return list_one(dir, follow); });
            auto f = task->get_future();
            scan_->submit([task] { (*task)(); });
            return f;
        };
        c.src_listing = queue(c.src, true);
        if (c.dst) c.dst_listing = queue(c.dst, false);
    }
}

// Must run after the last copy, because creating or renaming a file in a folder changes that
// folder's modification time.
void Job::apply_dir_properties() {
    // Deepest first, so setting a folder's times is the last change inside its parent.
    for (auto it = finishes_.rbegin(); it != finishes_.rend(); ++it) {
        const char* rel = it->rel.empty() ? "." : it->rel.c_str();
        // The owner's full rights are added whatever the source has: 0555 becomes 0755. Otherwise
        // this run or the next might be unable to enter or write the folder.
        if (o_.dcopy.attrs) fchmodat(dst_root_fd_, rel, (it->src_st.mode & 0777) | S_IRWXU, 0);
        if (o_.dcopy.times) {
            struct timespec ts[2] = {it->src_st.atim, it->src_st.mtim};
            utimensat(dst_root_fd_, rel, ts, AT_SYMLINK_NOFOLLOW);
        }
    }
}

// Real path of `p`, or of its nearest existing ancestor.
std::string real_or_ancestor(const std::string& p) {
    // Cuts one component at a time until realpath succeeds: if only /data exists, "/data/new/x"
    // yields "/data". The missing part is not added back.
    std::string cur = p;
    for (;;) {
        char buf[PATH_MAX];
        if (realpath(cur.c_str(), buf)) return buf;
        auto slash = cur.find_last_of('/');
        if (slash == std::string::npos) {
            cur.assign(1, '.');
        } else {
            cur.resize(slash == 0 ? 1 : slash);  // "/x" -> "/"
        }
    }
}

// True only when inner lies strictly below outer; equal paths give false. The test for '/' after
// the prefix keeps "/ab" from passing as inside "/a". Both must be real paths without a trailing
// slash.
bool path_inside(const std::string& inner, const std::string& outer) {
    if (outer == "/") return inner != "/";
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '/';
}

// Creates missing parents from the top down by recursion and returns 0 or an errno. An existing
// path that is not a folder gives ENOTDIR.
int mkdir_parents(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    auto slash = path.find_last_of('/');
    // slash > 0 ends the recursion at "/a", whose parent is the root and needs no creating.
    if (slash != std::string::npos && slash > 0) {
        if (int e = mkdir_parents(path.substr(0, slash))) return e;
    }
    // Something else may create the folder between the stat and this call, which is as good as
    // having made it.
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    return 0;
}

// The root is left alone so that it does not turn into "//".
std::string with_slash(const std::string& p) {
    return p == "/" ? p : p + "/";
}

int Job::run() {
    const auto started = Clock::now();
    const time_t start_time = time(nullptr);
    const std::string rule(78, '-');
    if (!o_.njh) {
        out_.line(rule);
        out_.line("   FERRYCOPY :: folder tree copy");
        out_.line(rule);
        out_.line("");
        out_.line("  Started : " + format_time(start_time, "%Y-%m-%d %H:%M:%S"));
        out_.line("   Source : " + printable(with_slash(o_.source)));
        out_.line("     Dest : " + printable(with_slash(o_.dest)));
        out_.line("");
        if (o_.patterns.empty()) {
            out_.line("    Files : *.*");
        } else {
            for (size_t i = 0; i < o_.patterns.size(); ++i)
                out_.line(std::string(i ? "            " : "    Files : ") +
                          printable(o_.patterns[i]));
        }
        for (size_t i = 0; i < o_.xf.size(); ++i)
            out_.line(std::string(i ? "            " : "Exc Files : ") + printable(o_.xf[i]));
        for (size_t i = 0; i < o_.xd.size(); ++i)
            out_.line(std::string(i ? "            " : " Exc Dirs : ") + printable(o_.xd[i]));
        out_.line("");
        out_.line("  Options : " + printable(o_.describe()));
        out_.line("");
        out_.line(rule);
        out_.line("");
    }
    auto fatal = [&](const std::string& msg) {
        out_.error_line("ERROR : " + msg);
        progress_channel().summary("ERROR : " + msg);
        out_.flush();
        // Lies outside what exit_code_of can return, whose four bits add up to 15 at most, so a
        // run that never started is told apart from one with failures.
        return 16;
    };

    // Source.
    int src_fd = -1;
    int e = retry("Accessing Source Directory", with_slash(o_.source), [&] {
        src_fd = open(o_.source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return src_fd < 0 ? errno : 0;
    });
    if (e)
        return fatal("cannot use the source folder " + printable(o_.source) + ": " + strerror(e));
    DirNode root;
    root.src = std::make_shared<DirFd>(src_fd);
    root.name = o_.dest.substr(
        o_.dest.find_last_of('/') == std::string::npos ? 0 : o_.dest.find_last_of('/') + 1);
    struct stat root_st {};
    fstat(src_fd, &root_st);
    root.src_st = Meta(root_st);
    src_root_dev_ = root.src_st.dev;
    src_root_ino_ = root.src_st.ino;

    // Guards that must hold before anything changes.
    struct stat dst_st;
    const bool dst_exists = stat(o_.dest.c_str(), &dst_st) == 0;
    if (dst_exists && !S_ISDIR(dst_st.st_mode))
        return fatal("the destination " + printable(o_.dest) + " is not a folder");
    // Compared by inode, so a link or a different spelling of the same folder is caught too.
    if (dst_exists && same_inode(Meta(dst_st), src_root_dev_, src_root_ino_))
        return fatal("source and destination are the same folder");
    const std::string real_src = real_or_ancestor(o_.source);
    const std::string real_dst = real_or_ancestor(o_.dest);
    if (o_.purge && dst_exists && path_inside(real_src, real_dst))
        return fatal("the source lies inside the destination; /PURGE or /MIR would delete it");
    if (o_.purge && dst_exists) {
        std::vector<Entry> se, de;
        // A source that cannot be read also leaves se empty, so it is refused as well if the
        // destination holds anything. An unmounted source volume often looks just like this.
        list_dir(src_fd, false, se);
        int dfd = open(o_.dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            list_dir(dfd, false, de);
            close(dfd);
        }
        if (se.empty() && !de.empty())
            return fatal("the source folder is empty; /PURGE or /MIR would empty the destination");
    }
    // Destination root.
    root.src_path = with_slash(o_.source);
    root.dst_path = with_slash(o_.dest);
    root.dst_existed = dst_exists;
    if (!dst_exists && !virtual_) {
        e = retry("Creating Destination Directory", root.dst_path,
                  [&] { return mkdir_parents(o_.dest); });
        if (e) return fatal("cannot create the destination folder " + printable(o_.dest));
        root.created = true;
    }
    if (!dst_exists && virtual_) root.created = true;
    if (dst_exists || !virtual_) {
        int dfd = -1;
        e = retry("Accessing Destination Directory", root.dst_path, [&] {
            dfd = open(o_.dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            return dfd < 0 ? errno : 0;
        });
        if (e) return fatal("cannot open the destination folder " + printable(o_.dest));
        root.dst = std::make_shared<DirFd>(dfd);
        dst_root_fd_ = dfd;
    }
    // Stops the upward recursion in ensure_dst: the root has no parent whose descriptor could be
    // used.
    root.ready = true;
    // Destination inside source: its subtree is left out of the walk. Matching by inode also
    // catches a way in through a symlink.
    if (root.dst) {
        struct stat ex;
        if (fstat(root.dst->fd, &ex) == 0) {
            // Recorded wherever the destination lies; if it is outside the source, the walk simply
            // does not meet it.
            exclude_valid_ = true;
            exclude_dev_ = ex.st_dev;
            exclude_ino_ = ex.st_ino;
        }
    } else {
        struct stat ex;
        if (path_inside(real_dst, real_src) && stat(real_dst.c_str(), &ex) == 0) {
            exclude_valid_ = true;
            exclude_dev_ = ex.st_dev;
            exclude_ino_ = ex.st_ino;
        }
    }

    // Virtual runs copy nothing, so they get no copy pool and copy_one finishes each file on the
    // spot.
    if (o_.threads > 1 && !o_.list_only && !o_.nocopy) pool_ = std::make_unique<Pool>(o_.threads);
    if (o_.recurse()) scan_ = std::make_unique<Pool>(2);
    // The root goes in first, so a link back to the source folder itself is recognised as a loop.
    ancestors_.emplace_back(root.src_st.dev, root.src_st.ino);
    walk(root);
    // After an interrupt listings may still be queued; this waits for them to be read and joins
    // the scan threads.
    scan_.reset();
    if (pool_) pool_->wait_all();
    // Joins the copy threads, so from here on sum_ and copy_busy_ can be read without the lock.
    pool_.reset();
    if (!g_interrupted.load()) progress_channel().listed();
    if (!virtual_ && dst_root_fd_ >= 0) apply_dir_properties();
    if (o_.move && !o_.list_only) {
        for (auto it = moved_dirs_.rbegin(); it != moved_dirs_.rend(); ++it) {
            if (it->empty()) {
                rmdir(o_.source.c_str());  // fails while anything is left, by design
            } else {
                unlinkat(root.src->fd, it->c_str(), AT_REMOVEDIR);
            }
        }
    }

    sum_.elapsed = seconds_since(started);
    // Busy time is summed over threads, so it is divided by their number: four threads busy for 10
    // s each give 40 s, shown as 10 s. The cap keeps it within the elapsed time less the waits.
    sum_.copy_seconds = std::min(copy_busy_ / std::max(1u, o_.threads),
                                 std::max(0.0, sum_.elapsed - sum_.wait_seconds));
    sum_.interrupted = g_interrupted.load();
    if (!o_.njs) {
        out_.line("");
        out_.line(rule);
        out_.line("");
        out_.line(summary_text(sum_, o_.bytes, time(nullptr)));
    }
    // The window shows the summary even when the report leaves it out.
    progress_channel().summary(summary_text(sum_, o_.bytes, time(nullptr)));
    if (sum_.interrupted) {
        out_.error_line("ERROR : interrupted; the summary counts what was done.");
        progress_channel().summary("Stopped before the end; the summary counts what was done.");
    }
    out_.flush();
    return exit_code_of(sum_);
}

// Right-aligns in ten characters; longer text is kept whole and shifts the columns after it.
std::string cell(const std::string& s) {
    std::string r = s;
    if (r.size() < 10) r.insert(0, 10 - r.size(), ' ');
    return r;
}

}  // namespace

// Each kind of result sets its own bit, so codes combine: files copied plus extras found gives 1 +
// 2 = 3. An interrupted run sets 8 even if no file failed.
int exit_code_of(const Summary& s) {
    int code = 0;
    if (s.files.copied > 0) code |= 1;
    if (s.files.extras > 0 || s.dirs.extras > 0) code |= 2;
    if (s.files.mismatch > 0 || s.dirs.mismatch > 0) code |= 4;
    if (s.files.failed > 0 || s.dirs.failed > 0 || s.interrupted) code |= 8;
    return code;
}

std::string summary_text(const Summary& s, bool raw_bytes, time_t ended) {
    std::string t;
    t += "          " + cell("Total") + cell("Copied") + cell("Skipped") + cell("Mismatch") +
         cell("FAILED") + cell("Extras") + "\n";
    auto row = [&](const char* label, const Row& r, bool sizes) {
        auto f = [&](uint64_t v) {
            return cell(sizes ? format_size(v, raw_bytes) : std::to_string(v));
        };
        t += std::string(label) + f(r.total()) + f(r.copied) + f(r.skipped) + f(r.mismatch) +
             f(r.failed) + f(r.extras) + "\n";
    };
    row("    Dirs :", s.dirs, false);
    row("   Files :", s.files, false);
    row("   Bytes :", s.bytes, true);
    // What is left after copying and waiting. Waits are summed over threads and can exceed the
    // elapsed time, hence the floor at zero.
    const double other = std::max(0.0, s.elapsed - s.copy_seconds - s.wait_seconds);
    // The 20 spaces skip two columns, which puts elapsed time under Total, copying under Copied,
    // waiting under FAILED and the rest under Extras.
    t += "   Times :" + cell(format_duration(s.elapsed)) + cell(format_duration(s.copy_seconds)) +
         std::string(20, ' ') + cell(format_duration(s.wait_seconds)) +
         cell(format_duration(other)) + "\n";
    if (s.bytes.copied > 0) {
        // The floor avoids dividing by zero when a copy took no measurable time. For example,
        // 1048576 bytes in 2 s gives 524288 bytes per second and 30 megabytes per minute.
        const double secs = std::max(s.copy_seconds, 1e-6);
        const double bps = static_cast<double>(s.bytes.copied) / secs;
        char buf[128];
        snprintf(buf, sizeof buf,
                 "\n   Speed : %20.0f Bytes/sec.\n   Speed : %20.3f MegaBytes/min.\n", bps,
                 bps * 60.0 / 1048576.0);
        t += buf;
    }
    t += "   Ended : " + format_time(ended, "%Y-%m-%d %H:%M:%S");
    return t;
}

// The Job only borrows both arguments; that is enough because it is gone when this call returns.
int run_job(const Options& options, Output& out) {
    Job job(options, out);
    return job.run();
}

}  // namespace ferrycopy
