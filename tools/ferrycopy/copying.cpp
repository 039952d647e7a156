// Copying: hands one file to the copier (in the pool when /MT asks for threads), counts
// the outcome, and sets folder properties once every copy is done.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/utf.h"
#include "beneath.hpp"
#include "held_source.hpp"
#include "job.hpp"
#include "progress.hpp"
#include "temp_names.hpp"

namespace ferrycopy {

void Job::finish_copy(const std::string& name, const std::string& full, const Meta& st,
                      FileClass cls, int err, uint64_t bytes, const DirRef& src_dir,
                      const CopyResult* copy, bool follow_link) {
    const auto size = static_cast<uint64_t>(st.size);
    // A copy abandoned on a stop has neither failed nor been done: it was
    // never written, and the counts say what the destination holds.
    if (err == EINTR && g_interrupted.load()) return;
    progress_channel().done(size);
    if (err) return;  // counted as failed
    report_.file_line(class_tag(cls, true), false, size, &st, name, full, true);
    if (o_.no_copy) {
        tally_.file(&Row::skipped, size);
        return;
    }
    tally_.file(&Row::copied, o_.create_only ? bytes : size);
    // Only a complete, renamed-into-place copy of the contents (not /CREATE's empty file, not
    // properties alone) lets the source go, once the copy is on the device, and only while
    // the source is still what was copied; a source that changed stays and is a failed item.
    if (o_.move_files && src_dir && copy && copy->copied.st_ino != 0)
        queue_removal({src_dir, name, full, follow_link, copy->copied, size, copy->stamp_due});
}

namespace {

// A batch of sources waiting for their copies' flush: small enough that a stop leaves
// little copied twice and the batch holds few folders open, large enough that a slow
// stick is flushed seldom.
constexpr size_t kBatchFiles = 1000, kBatchDirs = 64;
constexpr uint64_t kBatchBytes = 1ull << 30;
// Copies waiting for their times: bounded by the folders they hold open.
constexpr size_t kStampFiles = 10000, kStampDirs = 256;

// Why a source stays, and the name it stays under where that is not its own.
std::string stays_as(int err, const std::string& folder, const std::string& name) {
    const std::string why = reason_of(err);
    if (held_source(name))
        return why + " It could not be given a visible name again and stays as " +
               utf::VisibleText(folder + name) + "; the next run in this folder puts it back.";
    return why + " It stays as " + utf::VisibleText(folder + name) +
           ": its own name was taken meanwhile, or could not be taken back without the risk "
           "of replacing a file made there.";
}

}  // namespace

void Job::queue_removal(Removal r) {
    std::vector<Removal> batch;
    std::vector<Stamp> stamps;
    {
        std::lock_guard<std::mutex> lock(removals_mu_);
        if (removals_.empty() || removals_.back().dir != r.dir) ++removal_dirs_;
        removal_bytes_ += r.size;
        removals_.push_back(std::move(r));
        if (removals_.size() < kBatchFiles && removal_bytes_ < kBatchBytes &&
            removal_dirs_ < kBatchDirs)
            return;
        batch.swap(removals_);
        stamps.swap(stamps_);
        removal_bytes_ = 0;
        removal_dirs_ = 0;
    }
    settle_batch(stamps, batch);
}

void Job::queue_stamp(Stamp st) {
    std::vector<Removal> batch;
    std::vector<Stamp> stamps;
    {
        std::lock_guard<std::mutex> lock(removals_mu_);
        if (stamps_.empty() || stamps_.back().dir != st.dir) ++removal_dirs_;
        stamps_.push_back(std::move(st));
        if (stamps_.size() < kStampFiles && removal_dirs_ < kStampDirs) return;
        batch.swap(removals_);
        stamps.swap(stamps_);
        removal_bytes_ = 0;
        removal_dirs_ = 0;
    }
    settle_batch(stamps, batch);
}

void Job::settle_batch(std::vector<Stamp>& stamps, std::vector<Removal>& removals) {
    std::lock_guard<std::mutex> lock(saving_mu_);
    const bool saved = save_to_device();
    apply_stamps(stamps, saved);
    remove_sources(removals);
}

bool Job::save_to_device() {
    if (flusher_.pending()) flushed_any_.store(true);
    const auto failure = flusher_.flush();
    if (!failure) return !unsaved_.load();
    if (failure->err == 0) {
        abandoned_.store(true);
        return false;
    }
    unsaved_.store(true);
    report_.failure(failure->err, "Saving Data To Device", failure->where, Charge::unsaved(),
                    std::string("What was copied there may be incomplete: the destination "
                                "reported a write error while saving the data to the device (") +
                        strerror(failure->err) + ").");
    return false;
}

void Job::apply_stamps(const std::vector<Stamp>& batch, bool saved) {
    for (const Stamp& st : batch) {
        // A copy not known to be on the device keeps a time no run trusts, so the next run
        // copies it again; it counts as failed.
        if (!saved) {
            if (!abandoned_.load()) tally_.charge(Charge::file(st.size, &Row::copied));
            continue;
        }
        if (utimensat(st.dir->get(), st.name.c_str(), st.times, AT_SYMLINK_NOFOLLOW) != 0) {
            report_.failure(errno, "Setting File Times", st.dst_path + st.name,
                            Charge::file(st.size, &Row::copied));
            continue;
        }
        flusher_.stamped(st.dev, st.dir->get(), st.dst_path, &st.name);
    }
}

void Job::remove_sources(const std::vector<Removal>& batch) {
    for (const Removal& r : batch) {
        // A stop leaves every source of this batch in place: its copy may not be durable.
        if (g_interrupted.load()) return;
        const bool unsaved = unsaved_.load();
        std::string left_as;
        const int e = unsaved ? static_cast<int>(kNotSaved)
                              : remove_copied_source(r.dir->get(), r.name.c_str(), r.follow_link,
                                                     r.copied, left_as);
        // An unsaved copy that waited for its times was counted as failed already.
        const auto was = unsaved && r.stamp_due ? &Row::failed : &Row::copied;
        if (e)
            report_.failure(
                e, "Deleting Source File", r.full, Charge::file(r.size, was),
                left_as.empty()
                    ? std::string()
                    : stays_as(e, r.full.substr(0, r.full.size() - r.name.size()), left_as));
    }
}

void Job::finish_saving() {
    std::lock_guard<std::mutex> lock(saving_mu_);
    std::vector<Removal> last;
    std::vector<Stamp> stamps;
    {
        std::lock_guard<std::mutex> lock2(removals_mu_);
        last.swap(removals_);
        stamps.swap(stamps_);
    }
    // A stop ends the run promptly, also while a flush waits for a slow or hung device;
    // the sources of a move stay, and copies not yet stamped are copied again next time.
    const auto stopped = [&] {
        if (!g_interrupted.load()) return false;
        if (flusher_.pending() || abandoned_.load()) {
            const char* note =
                "NOTE : stopped before the destination was flushed: what was written "
                "may not all be on the device yet.";
            report_.note(note);
            progress_channel().summary(note);
        }
        return true;
    };
    if (stopped()) return;
    bool saved = !unsaved_.load();
    if (flusher_.pending()) saved = flush_showing_progress();
    if (stopped()) return;
    apply_stamps(stamps, saved);
    // The times just set, flushed too: the run ends once everything it wrote is there.
    if (saved && flusher_.pending()) saved = flush_showing_progress();
    if (stopped()) return;
    // A run that wrote nothing claims nothing.
    saved_ = saved && flushed_any_.load() && !unsaved_.load() && !abandoned_.load();
    remove_sources(last);
}

bool Job::flush_showing_progress() {
    const auto began = Clock::now();
    progress_channel().flushing(flusher_.unwritten());
    auto flushed = std::async(std::launch::async, [this] { return save_to_device(); });
    while (flushed.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
        progress_channel().flushing(flusher_.unwritten());
    const bool saved = flushed.get();
    // The flush is a phase of its own in the summary, apart from the copy.
    tally_.add_flush_time(seconds_since(began));
    return saved;
}

void Job::copy_one(DirNode& n, const Entry& e, const Entry* d, FileClass cls, bool as_link) {
    const std::string full = n.src_path + e.name;
    if (o_.list_only || o_.no_copy) {
        finish_copy(e.name.str(), full, e.st(), cls, 0, 0, nullptr, nullptr, false);
        return;
    }
    if (!ensure_dst(n)) {
        tally_.file(&Row::failed, static_cast<uint64_t>(e.st().size));
        progress_channel().done(static_cast<uint64_t>(e.st().size));
        return;
    }
    if (n.dst_acl < 0) {
        n.dst_acl = fgetxattr(n.dst->get(), "system.posix_acl_default", nullptr, 0) > 0 ? 1 : 0;
    }
    DirRef sdir = n.src, ddir = n.dst;
    // The task may outlive this folder's listing: it keeps copies of what it needs.
    auto name = std::make_shared<std::string>(e.name.str());
    // The destination's own name for it, where case made no difference.
    auto dst_name =
        d && d->name.view() != e.name.view() ? std::make_shared<std::string>(d->name.str()) : name;
    const Meta st = e.st();
    FileCopy base;
    base.as_link = as_link;
    base.follow_link = e.is_link() && !as_link;
    base.listed = st;
    // What lies behind a followed folder link is copied, never removed.
    base.keep_source = o_.move_files && !n.through_link;
    base.empty = o_.create_only || !o_.copy.data;
    // What the listing found there: publishing checks again, atomically, so a stale answer
    // costs a retry step, never a file.
    base.dst_exists = d != nullptr && cls != FileClass::Lonely;
    base.dst_mode = d ? d->lst.mode : 0;
    base.dst_dev = n.dst_dev;
    base.dst_default_acl = n.dst_acl != 0;
    base.dst_ignores_case = n.dest->ignores_case;
    base.dst_made_by_run = n.created && !n.dst_existed;
    const Meta dst_listed = d ? d->lst : Meta{};
    auto task = [this, sdir, ddir, name, dst_name, st, dst_listed, cls, full, base,
                 dst_path = n.dst_path] {
        FileCopy fc = base;
        fc.src_dir = sdir->get();
        fc.src_name = name->c_str();
        fc.dst_dir = ddir->get();
        fc.dst_name = dst_name->c_str();
        perform_copy(fc, *name, full, st, dst_listed, cls, sdir, ddir, dst_path);
    };
    if (pool_) {
        pool_->submit(std::move(task));
    } else {
        task();
    }
}

void Job::perform_copy(const FileCopy& fc, const std::string& name, const std::string& full,
                       const Meta& st, const Meta& dst_listed, FileClass cls, const DirRef& sdir,
                       const DirRef& ddir, const std::string& dst_path) {
    progress_channel().file(static_cast<uint64_t>(st.size), full);
    const auto start = Clock::now();
    const Charge failed_copy = Charge::file(static_cast<uint64_t>(st.size));
    CopyResult copy;
    int err = 0;
    if (!o_.copy.data && fc.dst_exists && !fc.as_link) {
        // Properties only: the contents stay as they are, and so does the source.
        err = report_.retry("Copying File", full, failed_copy, [&] {
            return apply_properties_in_place(fc, dst_listed, true, o_.copy.times, o_.copy.attrs,
                                             copy_settings_);
        });
    } else {
        err = report_.retry("Copying File", full, failed_copy, [&] {
            copy = copy_file(fc, copy_settings_);
            // Said, so the user can remove it; the file's own failure is what counts.
            if (!copy.stranded.empty())
                report_.failure(copy.stranded_err, "Deleting Temporary File",
                                dst_path + copy.stranded, Charge::file(0, &Row::failed));
            return copy.err;
        });
    }
    tally_.add_copy_time(seconds_since(start));
    const std::string dst_name = fc.dst_name;
    flusher_.wrote(fc.dst_dev, fc.dst_dir, dst_path, err ? nullptr : &dst_name, copy.bytes);
    if (!err && copy.stamp_due && !o_.no_copy)
        queue_stamp({ddir,
                     dst_name,
                     dst_path,
                     fc.dst_dev,
                     {copy.times[0], copy.times[1]},
                     static_cast<uint64_t>(st.size)});
    finish_copy(name, full, st, cls, err, copy.bytes, sdir, &copy, fc.follow_link);
}

std::unordered_set<std::string> Job::apply_dir_properties() {
    std::unordered_set<std::string> failed;
    // Deepest first, so setting a folder's times is the last change inside its parent.
    for (auto it = finishes_.rbegin(); it != finishes_.rend(); ++it) {
        if (!o_.dir_copy.attrs && !o_.dir_copy.times) break;
        // Reached from the destination root again, through no link: a folder swapped for
        // one since the walk passed it leads nowhere else.
        UniqueFd fd = open_dir_beneath(dst_root_fd_, it->rel);
        int err = fd.valid() ? 0 : errno;
        struct stat st {};
        if (!err && (fstat(fd.get(), &st) != 0 || !Meta(st).same_file(it->dst))) err = kChanged;
        // A mode it has already is not set again: a run that changes nothing writes nothing,
        // and has nothing to flush.
        const mode_t mode = (it->src_mode & 0777) | S_IRWXU;
        const bool chmod_due = o_.dir_copy.attrs && (st.st_mode & 07777) != mode;
        if (!err && chmod_due && fchmod(fd.get(), mode) != 0 && !keeps_none(errno, false))
            err = errno;
        if (!err && o_.dir_copy.times) {
            if (futimens(fd.get(), it->src_times) != 0) err = errno;
        }
        if (fd.valid() && st.st_ino != 0 && (chmod_due || o_.dir_copy.times))
            flusher_.stamped(st.st_dev, fd.get(), folder_path(o_.dest, it->rel));
        if (!err) continue;
        report_.failure(err, "Setting Directory Properties", folder_path(o_.dest, it->rel),
                        Charge::dir(it->counted));
        failed.insert(it->rel);
    }
    return failed;
}

namespace {

// A folder that still holds something stays: what stayed was counted where it stayed. So
// does a folder another file system is mounted on, such as a stick moved off in full.
bool left_by_design(int err) {
    return err == ENOTEMPTY || err == EEXIST || err == EBUSY;
}

}  // namespace

void Job::remove_moved_dirs(int src_root_fd, const std::unordered_set<std::string>& failed) {
    // Deepest first: the walk lists a folder after everything in it. Each is reached from
    // the source root through no link and removed only while it is the folder the walk saw.
    for (const MovedDir& m : moved_dirs_) {
        const size_t slash = m.rel.find_last_of('/');
        const std::string parent = slash == std::string::npos ? "" : m.rel.substr(0, slash);
        const std::string name = m.rel.substr(slash == std::string::npos ? 0 : slash + 1);
        UniqueFd pfd = open_dir_beneath(src_root_fd, parent);
        struct stat st;
        if (m.link) {
            // The link goes only while it still leads to the folder walked through it, and
            // only when nothing behind it failed to copy (the next run reaches it that way).
            struct stat entry;
            if (!pfd.valid() || m.counted == &Row::failed ||
                fstatat(pfd.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISLNK(entry.st_mode) || fstatat(pfd.get(), name.c_str(), &st, 0) != 0 ||
                !Meta(st).same_file(m.dir))
                continue;
            if (unlinkat(pfd.get(), name.c_str(), 0) != 0)
                report_.failure(errno, "Deleting Source Link", folder_path(o_.source, m.rel),
                                Charge::dir(m.counted));
            continue;
        }
        if (!pfd.valid() || fstatat(pfd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode) || !Meta(st).same_file(m.dir))
            continue;
        if (unlinkat(pfd.get(), name.c_str(), AT_REMOVEDIR) == 0) continue;
        const int err = errno;
        if (left_by_design(err)) continue;
        report_.failure(err, "Deleting Source Directory", folder_path(o_.source, m.rel),
                        Charge::dir(failed.count(m.rel) ? &Row::failed : m.counted));
    }
}

void Job::remove_moved_root(const Meta& root, const std::unordered_set<std::string>& failed) {
    // The root last, by the path it was given, while it is still the folder walked.
    struct stat st;
    if (lstat(o_.source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !Meta(st).same_file(root))
        return;
    if (rmdir(o_.source.c_str()) == 0) return;
    const int err = errno;
    if (left_by_design(err)) return;
    report_.failure(err, "Deleting Source Directory", folder_path(o_.source, ""),
                    Charge::dir(failed.count("") ? &Row::failed : root_counted_));
}

}  // namespace ferrycopy
