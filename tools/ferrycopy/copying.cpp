// Copying: hands one file to the copier (in the pool when /MT asks for threads), counts
// the outcome, and sets folder properties once every copy is done.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>

#include "job.hpp"
#include "progress.hpp"

namespace ferrycopy {

namespace {

// Opens the folder `rel` below `root` one component at a time: no path length limit.
int open_beneath(int root, const std::string& rel) {
    int fd = fcntl(root, F_DUPFD_CLOEXEC, 0);
    size_t start = 0;
    while (fd >= 0 && start < rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos) slash = rel.size();
        const std::string part = rel.substr(start, slash - start);
        int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
        start = slash + 1;
    }
    return fd;
}

}  // namespace

void Job::finish_copy(const std::string& name, const std::string& full, const Meta& st,
                      FileClass cls, int err, uint64_t bytes, const DirRef& src_dir) {
    const auto size = static_cast<uint64_t>(st.size);
    progress_channel().done(size);
    if (err) {
        tally_.file(&Row::failed, size);
        return;
    }
    if (o_.no_copy) {
        tally_.file(&Row::skipped, size);
    } else {
        tally_.file(&Row::copied, o_.create_only ? bytes : size);
    }
    report_.file_line(class_tag(cls, true), false, size, &st, name, full, true);
    if (o_.move_files && !o_.list_only && !o_.no_copy && src_dir) {
        // Only a complete, renamed-into-place copy lets the source go.
        if (unlinkat(src_dir->fd, name.c_str(), 0) != 0)
            report_.failure(errno, "Deleting Source File", full);
    }
}

void Job::copy_one(DirNode& n, const Entry& e, const Entry* d, FileClass cls, bool as_link) {
    const std::string full = n.src_path + e.name;
    if (o_.list_only || o_.no_copy) {
        finish_copy(e.name.str(), full, e.st(), cls, 0, 0, nullptr);
        return;
    }
    if (!ensure_dst(n)) {
        tally_.file(&Row::failed, static_cast<uint64_t>(e.st().size));
        progress_channel().done(static_cast<uint64_t>(e.st().size));
        return;
    }
    if (n.dst_acl < 0) {
        n.dst_acl = fgetxattr(n.dst->fd, "system.posix_acl_default", nullptr, 0) > 0 ? 1 : 0;
    }
    DirRef sdir = n.src, ddir = n.dst;
    // The task may outlive this folder's listing: it keeps copies of what it needs.
    auto name = std::make_shared<std::string>(e.name.str());
    // The destination's own name for it, where case made no difference.
    auto dst_name =
        d && d->name.view() != e.name.view() ? std::make_shared<std::string>(d->name.str()) : name;
    auto dir_name = std::make_shared<std::string>(n.name);
    const Meta st = e.st();
    FileCopy base;
    base.as_link = as_link;
    base.empty = o_.create_only || !o_.copy.data;
    // What the listing found there: publishing checks again, atomically, so a stale answer
    // costs a retry step, never a file.
    base.dst_exists = d != nullptr && cls != FileClass::Lonely;
    base.dst_mode = d ? d->lst.mode : 0;
    base.dst_dev = n.dst_dev;
    base.dst_default_acl = n.dst_acl != 0;
    base.dst_ignores_case = n.dest->ignores_case;
    auto task = [this, sdir, ddir, name, dst_name, dir_name, st, cls, as_link, full, base] {
        FileCopy fc = base;
        fc.src_dir = sdir->fd;
        fc.src_name = name->c_str();
        fc.dst_dir = ddir->fd;
        fc.dst_name = dst_name->c_str();
        fc.dst_dir_name = dir_name->c_str();
        progress_channel().file(static_cast<uint64_t>(st.size), full);
        const auto start = Clock::now();
        uint64_t bytes = 0;
        int err = 0;
        if (!o_.copy.data && fc.dst_exists && !as_link) {
            // Properties only: the contents stay as they are.
            err = report_.retry("Copying File", full, [&] {
                return apply_properties_in_place(fc.src_dir, fc.src_name, fc.dst_dir, fc.dst_name,
                                                 true, o_.copy.times, o_.copy.attrs,
                                                 copy_settings_);
            });
        } else {
            err = report_.retry("Copying File", full, [&] {
                CopyResult r = copy_file(fc, copy_settings_);
                bytes = r.bytes;
                return r.err;
            });
        }
        tally_.add_copy_time(seconds_since(start));
        finish_copy(*name, full, st, cls, err, bytes, sdir);
    };
    if (pool_) {
        pool_->submit(std::move(task));
    } else {
        task();
    }
}

void Job::apply_dir_properties() {
    // Deepest first, so setting a folder's times is the last change inside its parent.
    for (auto it = finishes_.rbegin(); it != finishes_.rend(); ++it) {
        if (!o_.dir_copy.attrs && !o_.dir_copy.times) break;
        int fd = -1;
        int err = 0;
        if (it->rel.empty()) {
            fd = fcntl(dst_root_fd_, F_DUPFD_CLOEXEC, 0);
        } else if (o_.dest.size() + it->rel.size() + 2 < PATH_MAX) {
            fd = openat(dst_root_fd_, it->rel.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } else {
            fd = open_beneath(dst_root_fd_, it->rel);
        }
        if (fd < 0) err = errno;
        if (!err && o_.dir_copy.attrs && fchmod(fd, (it->src_mode & 0777) | S_IRWXU) != 0 &&
            !keeps_none(errno, false))
            err = errno;
        if (!err && o_.dir_copy.times) {
            if (futimens(fd, it->src_times) != 0) err = errno;
        }
        if (fd >= 0) close(fd);
        if (err) {
            report_.failure(err, "Setting Directory Properties", o_.dest + "/" + it->rel);
            if (it->counted != &Row::failed) tally_.move_dir(it->counted, &Row::failed);
        }
    }
}

}  // namespace ferrycopy
