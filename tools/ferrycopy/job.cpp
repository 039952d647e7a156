// One run from start to summary: the guards, the roots, the walk, and what is left to do
// once every copy is done.
#include "job.hpp"
#include "progress.hpp"
#include "progress_totals.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/utf.h"
#include "contract/exit_codes.h"

namespace ferrycopy {

namespace {

// The folders above the destination are made as any new folder is; the destination itself
// private (`mode`), as every folder the run makes is until its final mode is set.
int mkdir_parents(const std::string& path, mode_t mode) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (int e = mkdir_parents(path.substr(0, slash), 0777)) return e;
    }
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return errno;
    return 0;
}

}  // namespace

Job::Job(const Options& o, Output& out)
    : o_(o),
      out_(out),
      report_(o, out, tally_),
      sel_(o),
      copy_settings_(CopySettings::from(o)),
      log_id_(),
      deleter_(o, sel_, lineage_, out.has_log() ? &log_id_ : nullptr, report_, tally_) {
    if (out.has_log()) {
        log_id_.dev = static_cast<uint32_t>(out.log_dev());  // as Meta keeps it
        log_id_.ino = out.log_ino();
    }
    virtual_ = o.list_only || o.no_copy;
}

int Job::fatal(const std::string& message) {
    out_.error_line("ERROR : " + message);
    progress_channel().summary("ERROR : " + message);
    out_.flush();
    return kExitFatal;
}

int Job::run() {
    const auto started = Clock::now();
    if (!o_.no_job_header) report_.job_header(time(nullptr));
    DirNode root;
    for (auto step :
         {&Job::open_source_root, &Job::check_before_changing, &Job::open_destination_root}) {
        if (const std::string why = (this->*step)(root); !why.empty()) return fatal(why);
    }
    walk_tree(root);
    finish_tree(root);
    return summarize(started);
}

std::string Job::open_source_root(DirNode& root) {
    int src_fd = -1;
    int e = report_.retry("Accessing Source Directory", with_slash(o_.source), Charge::job(), [&] {
        src_fd = open(o_.source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return src_fd < 0 ? errno : 0;
    });
    if (e)
        return "cannot use the source folder " + utf::VisibleText(o_.source) + ": " + strerror(e);
    root.src = std::make_shared<const UniqueFd>(src_fd);
    root.name = o_.dest.substr(
        o_.dest.find_last_of('/') == std::string::npos ? 0 : o_.dest.find_last_of('/') + 1);
    struct stat root_st {};
    fstat(src_fd, &root_st);
    root.src_st = Meta(root_st);
    root.src_times[0] = root_st.st_atim;
    root.src_times[1] = root_st.st_mtim;
    root.src_path = with_slash(o_.source);
    root.dst_path = with_slash(o_.dest);
    lineage_ = SourceLineage::of(src_fd);
    return {};
}

std::string Job::check_before_changing(DirNode& root) {
    struct stat dst_st;
    const bool dst_exists = stat(o_.dest.c_str(), &dst_st) == 0;
    root.dst_existed = dst_exists;
    if (std::string why = check_folders(o_, lineage_, root.src_st, dst_exists ? &dst_st : nullptr);
        !why.empty())
        return why;
    const std::string real_src = real_or_ancestor(o_.source);
    const std::string real_dst = real_or_ancestor(o_.dest);
    // Destination inside source: its subtree is left out of the walk. Matching by inode also
    // catches a way in through a symlink.
    if (dst_exists) {
        exclude_valid_ = true;
        exclude_ = Meta(dst_st);
    } else if (struct stat ex;
               path_inside(real_dst, real_src) && stat(real_dst.c_str(), &ex) == 0) {
        exclude_valid_ = true;
        exclude_ = Meta(ex);
    }
    if (!o_.purge || !dst_exists) return {};
    const Listing top = list_dir(root.src->get(), sel_.source_list_flags());
    bool dst_empty = true;
    const UniqueFd dfd(open(o_.dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.valid()) dst_empty = list_dir(dfd.get(), 0).entries.empty();
    const SetApart apart = set_apart();
    if (!top.err && !dst_empty && !source_has_selection(sel_, top, root.src_path, apart, dfd.get()))
        return "the source folder holds nothing this job would copy; /PURGE or /MIR would empty "
               "the destination";
    return {};
}

std::string Job::open_destination_root(DirNode& root) {
    const bool dst_exists = root.dst_existed;
    if (!dst_exists) {
        if (!virtual_) {
            const int e =
                report_.retry("Creating Destination Directory", root.dst_path, Charge::job(),
                              [&] { return mkdir_parents(o_.dest, 0700); });
            if (e) return "cannot create the destination folder " + utf::VisibleText(o_.dest);
        }
        root.created = true;
    }
    root.ready = true;
    if (!dst_exists && virtual_) {
        root.dest = &exact_dest_;  // not there to ask
        return {};
    }
    int dfd = -1;
    const int e =
        report_.retry("Accessing Destination Directory", root.dst_path, Charge::job(), [&] {
            dfd = open(o_.dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            return dfd < 0 ? errno : 0;
        });
    if (e) return "cannot open the destination folder " + utf::VisibleText(o_.dest);
    root.dst = std::make_shared<const UniqueFd>(dfd);
    dst_root_fd_ = dfd;
    if (struct stat ex; fstat(dfd, &ex) == 0) {
        root.dst_dev = ex.st_dev;
        exclude_valid_ = true;
        exclude_ = Meta(ex);
    }
    root.dest = traits_for(root.dst_dev, dfd);
    return {};
}

void Job::walk_tree(DirNode& root) {
    if (o_.threads > 1 && !o_.list_only && !o_.no_copy) pool_ = std::make_unique<Pool>(o_.threads);
    // The scan threads start with the first folder worth reading ahead: the root when it is
    // large (its two sides are then read at once), else the first folder with several
    // subfolders. A small tree, or a chain of single folders, is read inline sooner than
    // two threads are started. A folder of one 4 KiB block holds about a hundred names.
    if (root.src_st.size > 4096) read_ahead(root);
    ancestors_.emplace_back(root.src_st.dev, root.src_st.ino);
    std::optional<TotalsCounter> totals;
    totals.emplace(o_, root.src->get(), dst_root_fd_, root.src_path, set_apart());
    walk(root);
    scan_.reset();
    if (pool_) pool_->wait_all();
    pool_.reset();
    totals.reset();
    if (!g_interrupted.load()) progress_channel().settle();
}

void Job::finish_tree(DirNode& root) {
    std::unordered_set<std::string> failed_dirs;
    if (!virtual_ && dst_root_fd_ >= 0) failed_dirs = apply_dir_properties();
    // The run is done when what it wrote is on the device; only then do a move's last
    // sources go, and after them the folders they emptied.
    if (!virtual_) finish_saving();
    if (!o_.move_all || o_.list_only) return;
    remove_moved_dirs(root.src->get(), failed_dirs);
    remove_moved_root(root.src_st, failed_dirs);
}

int Job::summarize(Clock::time_point started) {
    Summary& sum = tally_.finish(seconds_since(started), o_.threads, g_interrupted.load());
    // A driver that answers a flush without writing its volume out gets no such claim.
    if (const std::string driver = flusher_.unflushable(); !driver.empty() && !virtual_) {
        const std::string note =
            "NOTE : the destination's driver (" + driver +
            ") does not write its data to the device when asked to: what was written may not "
            "be on the device until the destination is unmounted.";
        out_.line("\n" + note);
        progress_channel().summary(note);
    } else if (saved_) {
        out_.line("\nWhat was written is on the device: the run ended once it was.");
    }
    if (!o_.no_job_summary) {
        out_.line("");
        out_.line(std::string(78, '-'));
        out_.line("");
        out_.line(summary_text(sum, o_.raw_bytes, time(nullptr)));
    }
    // The copy window shows the summary even where the report leaves it out.
    progress_channel().summary(summary_text(sum, o_.raw_bytes, time(nullptr)));
    if (const std::string note = deleter_.foreign_temporaries_note(); !note.empty()) {
        out_.line(note);
        progress_channel().summary(note);
    }
    if (sum.interrupted) {
        out_.error_line("ERROR : interrupted; the summary counts what was done.");
        progress_channel().summary("Stopped before the end; the summary counts what was done.");
    }
    out_.flush();
    return exit_code_of(sum);
}

int run_job(const Options& options, Output& out) {
    Job job(options, out);
    return job.run();
}

}  // namespace ferrycopy
