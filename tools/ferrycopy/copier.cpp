#include "copier.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "acl_mode.hpp"
#include "progress.hpp"
#include "report.hpp"
#include "temp_names.hpp"

namespace ferrycopy {

std::atomic<bool> g_interrupted{false};

CopySettings CopySettings::from(const Options& o) {
    CopySettings s;
    s.flags = o.copy;
    s.a_plus = o.add_attrs;
    s.a_minus = o.remove_attrs;
    mode_t m = umask(0);
    umask(m);
    s.umask_bits = m;
    return s;
}

namespace {

CopyResult failed(int err, uint64_t bytes = 0) {
    CopyResult r;
    r.err = err;
    r.bytes = bytes;
    return r;
}

// What the kernel copies in one call: bounded so that a stop is noticed and a watcher sees a
// big file move a few times a second even on a slow stick (8 MiB at 30 MB/s), while the
// cost of a call stays nothing beside the copying it does.
constexpr size_t kKernelChunk = 8u << 20;

// One buffer per copy thread, reused for every file: neither allocated nor zero-filled per
// file, which on a destination the kernel cannot copy to cost more than the copying.
char* thread_buffer(size_t& size) {
    constexpr size_t kSize = 1 << 20;
    thread_local std::unique_ptr<char[]> buf(new char[kSize]);
    size = kSize;
    return buf.get();
}

// Plain read/write, where the kernel copies nothing between these two files.
int copy_rw(int in, int out, uint64_t& done) {
    size_t buf_size = 0;
    char* buf = thread_buffer(buf_size);
    for (;;) {
        if (g_interrupted.load(std::memory_order_relaxed)) return EINTR;
        ssize_t n = read(in, buf, buf_size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(out, buf + off, static_cast<size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            off += w;
            done += static_cast<uint64_t>(w);
        }
        progress_channel().within(done);
    }
}

// Copies [off, off + len) to the same offsets; returns 0 or an errno.
int copy_range(int in, int out, off_t off, off_t len) {
    const size_t chunk = kKernelChunk;
    off_t in_off = off, out_off = off;
    const off_t end = off + len;
    char* buf = nullptr;
    size_t buf_size = 0;
    while (in_off < end) {
        if (g_interrupted.load(std::memory_order_relaxed)) return EINTR;
        const auto want = static_cast<size_t>(std::min<off_t>(end - in_off, chunk));
        ssize_t n = -1;
        if (!buf) {
            n = copy_file_range(in, &in_off, out, &out_off, want, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
                buf = thread_buffer(buf_size);
                continue;
            }
        } else {
            n = pread(in, buf, std::min(want, buf_size), in_off);
            for (ssize_t w = 0; n > 0 && w < n;) {
                ssize_t k = pwrite(out, buf + w, static_cast<size_t>(n - w), out_off);
                if (k < 0) {
                    if (errno == EINTR) continue;
                    return errno;
                }
                w += k;
                out_off += k;
            }
            if (n > 0) in_off += n;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;  // the file shrank under us
        // Within a sparse file, how far the copy has come: the holes before it are done.
        progress_channel().within(static_cast<uint64_t>(in_off));
    }
    return 0;
}

// Only the data segments are copied; the holes stay holes.
int copy_sparse(int in, int out, uint64_t size, uint64_t& done) {
    const auto end = static_cast<off_t>(size);
    off_t pos = 0;
    while (pos < end) {
        off_t data = lseek(in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // nothing but a hole up to the end
            return errno;
        }
        if (data >= end) break;
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole < 0) return errno;
        hole = std::min(hole, end);
        if (int e = copy_range(in, out, data, hole - data)) return e;
        pos = hole;
    }
    if (ftruncate(out, end) != 0) return errno;
    done = size;
    return 0;
}

int copy_contents(int in, int out, const struct stat& st, const FileCopy& job,
                  const CopySettings& s, uint64_t& done) {
    const auto size = static_cast<uint64_t>(st.st_size);
    done = 0;
    if (size == 0) return 0;
    // A reflink shares the blocks: instant and no extra space, where the file system has it.
    // A pair of file systems that refused once is not asked again: most never can.
    auto& no_clone = *s.refused;
    const bool clone_refused = job.dst_dev != 0 && no_clone.no_clone_src.load() == st.st_dev &&
                               no_clone.no_clone_dst.load() == job.dst_dev;
    if (!clone_refused) {
        if (ioctl(out, FICLONE, in) == 0) {
            done = size;
            return 0;
        }
        if (job.dst_dev != 0 && (errno == EOPNOTSUPP || errno == EXDEV || errno == EINVAL ||
                                 errno == ENOTTY || errno == ENOSYS)) {
            no_clone.no_clone_src.store(st.st_dev);
            no_clone.no_clone_dst.store(job.dst_dev);
        }
    }
    // Fewer blocks than bytes: there are holes worth keeping.
    if (static_cast<uint64_t>(st.st_blocks) * 512 < size) {
        int e = copy_sparse(in, out, size, done);
        if (e != EINVAL && e != EOPNOTSUPP) return e;  // else: no SEEK_DATA here
        done = 0;
        if (ftruncate(out, 0) != 0) return errno;
    }
    // A pair of file systems that refused copy_file_range once (FUSE, most pairs of different
    // kinds) is not asked again: the refusal costs a call per file.
    const bool range_refused = job.dst_dev != 0 && no_clone.no_range_src.load() == st.st_dev &&
                               no_clone.no_range_dst.load() == job.dst_dev;
    if (range_refused) return copy_rw(in, out, done);
    const uint64_t chunk = kKernelChunk;
    // Exactly the size fstat gave: the copy then matches the times and size it is stamped
    // with, and a file that grows meanwhile is newer than its copy on the next run.
    while (done < size) {
        if (g_interrupted.load(std::memory_order_relaxed)) return EINTR;
        ssize_t n =
            copy_file_range(in, nullptr, out, nullptr, std::min<uint64_t>(chunk, size - done), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                              errno == EOPNOTSUPP || errno == EBADF)) {
                if (job.dst_dev != 0) {
                    no_clone.no_range_src.store(st.st_dev);
                    no_clone.no_range_dst.store(job.dst_dev);
                }
                return copy_rw(in, out, done);
            }
            return errno;
        }
        if (n == 0) return EIO;  // the file shrank under us
        done += static_cast<uint64_t>(n);
        progress_channel().within(done);
    }
    return 0;
}

int copy_acl_xattr(int src, int dst, const char* name) {
    char buf[4096];
    ssize_t n = fgetxattr(src, name, buf, sizeof buf);
    if (n < 0) {
        if (errno == ENODATA || errno == ENOTSUP) {
            // The source has none: a destination ACL the source lacks goes.
            if (fremovexattr(dst, name) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
            return 0;
        }
        return errno;
    }
    if (fsetxattr(dst, name, buf, static_cast<size_t>(n), 0) != 0) return errno;
    return 0;
}

// The copy's mode, open at `src_fd`: never letting in anyone the source's ACL kept out.
mode_t final_mode(int src_fd, const struct stat& src, const FileCopy& job, const CopySettings& s) {
    mode_t m;
    if (s.flags.attrs) {
        m = mode_granted(src_fd, src.st_mode) & 0777;
    } else if (job.dst_exists) {
        m = job.dst_mode & 0777;
    } else {
        m = 0666 & ~s.umask_bits;
    }
    if (s.a_plus & kAttrR) m &= ~static_cast<mode_t>(0222);
    if (s.a_minus & kAttrR) m |= S_IWUSR;
    return m;
}

// Renames `tmp` to the name the listing found free. A name that turned up meanwhile is
// the same name, replaced as if the listing had shown it, except where the destination
// ignores case: there it may be another name, and EEXIST says so.
int rename_into_free(const std::string& tmp, const FileCopy& job, const DestFs& dfs,
                     const CopySettings& s) {
    // Replaced in any case: no look first, which on a share is a round trip per file. In a
    // folder this run made, no other name was there to keep: the look would only narrow
    // the window another writer has there, as everywhere, and on a share each look for a
    // name that is not there costs the server a search of the folder.
    if (!job.dst_ignores_case || job.dst_made_by_run)
        return renameat(job.dst_dir, tmp.c_str(), job.dst_dir, job.dst_name) == 0 ? 0 : errno;
    int e = EINVAL;
    if (!dfs.no_noreplace) {
        if (renameat2(job.dst_dir, tmp.c_str(), job.dst_dir, job.dst_name, RENAME_NOREPLACE) == 0)
            return 0;
        e = errno;
        if (e == EINVAL || e == ENOSYS || e == EOPNOTSUPP)
            s.dest_fs->note_refusal(job.dst_dir, job.dst_dev, &DestFs::no_noreplace);
    }
    if (e == EINVAL || e == ENOSYS || e == EOPNOTSUPP) {
        // No such rename here (FUSE drivers, NFS): look first. Only another process writing
        // the same folder at this moment can slip in between.
        struct stat st;
        if (fstatat(job.dst_dir, job.dst_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            e = EEXIST;
        } else if (errno != ENOENT) {
            return errno;
        } else {
            return renameat(job.dst_dir, tmp.c_str(), job.dst_dir, job.dst_name) == 0 ? 0 : errno;
        }
    }
    return e;
}

// Gives the finished temporary file its real name, replacing the file the listing found
// there, if any.
int publish(int tfd, bool anonymous, const std::string& tmp, const FileCopy& job, const DestFs& dfs,
            const CopySettings& s) {
    if (!anonymous) {
        if (!job.dst_exists) return rename_into_free(tmp, job, dfs, s);
        if (renameat(job.dst_dir, tmp.c_str(), job.dst_dir, job.dst_name) != 0) return errno;
        return 0;
    }
    // By descriptor where the kernel allows it (it needs CAP_DAC_READ_SEARCH), else through
    // /proc, which costs a path walk per file.
    auto& refused = *s.refused;
    auto link_as = [&](const char* name) {
        if (!refused.link_by_fd.load(std::memory_order_relaxed)) {
            if (linkat(tfd, "", job.dst_dir, name, AT_EMPTY_PATH) == 0) return 0;
            if (errno != ENOENT && errno != EPERM) return errno;
            refused.link_by_fd.store(true, std::memory_order_relaxed);
        }
        char proc[64];
        snprintf(proc, sizeof proc, "/proc/self/fd/%d", tfd);
        if (linkat(AT_FDCWD, proc, job.dst_dir, name, AT_SYMLINK_FOLLOW) == 0) return 0;
        return errno;
    };
    if (!job.dst_exists) {
        int e = link_as(job.dst_name);
        if (e != EEXIST || job.dst_ignores_case) return e;
    }
    std::string name = temp_name();
    if (int e = link_as(name.c_str())) return e;
    if (renameat(job.dst_dir, name.c_str(), job.dst_dir, job.dst_name) != 0) {
        int e = errno;
        unlinkat(job.dst_dir, name.c_str(), 0);
        return e;
    }
    return 0;
}

// A share reports a full disk as a plain I/O error (sshfs: the server's SSH_FX_FAILURE). With
// the partial copy still in place, the free space tells whether the file could have fitted.
int name_late_failure(int err, int dst_dir, uint64_t size, const DestFs& dfs) {
    if (err != EIO || !dfs.defers_errors) return err;
    struct statvfs v;
    if (fstatvfs(dst_dir, &v) == 0 && static_cast<uint64_t>(v.f_bavail) * v.f_frsize < size)
        return ENOSPC;
    return err;
}

// Says in the right words why writing the contents failed. FAT (dfs.max_file_size set) holds
// 4 GiB less one byte; fusefat refuses a write it has no room for with EPERM, and must
// write out a sparse file's holes, which a sparse file larger than its free space cannot fit.
int contents_failure(int err, const struct stat& src, const DestFs& dfs) {
    const bool fat = dfs.max_file_size != 0;
    if (err == EFBIG) return fat ? kFatFileTooLarge : kFileTooLarge;
    if (err == EPERM && fat) {
        const bool sparse =
            static_cast<uint64_t>(src.st_blocks) * 512 < static_cast<uint64_t>(src.st_size);
        return sparse ? kSparseTooLarge : ENOSPC;
    }
    return err;
}

bool still_there(int dir, const std::string& name) {
    struct stat st;
    return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Opens the source as the listing saw it: a plain entry never through a link swapped in
// since, a followed link only to the object the listing found behind it (/XJ and its kind
// left such links out of the listing already).
int open_source(const FileCopy& job, int flags, UniqueFd& fd, struct stat& st) {
    fd.reset(openat(job.src_dir, job.src_name, flags | (job.follow_link ? 0 : O_NOFOLLOW)));
    if (!fd.valid()) return errno == ELOOP && !job.follow_link ? kChanged : errno;
    if (fstat(fd.get(), &st) != 0) return errno;
    if (job.follow_link && !Meta(st).same_file(job.listed)) return kChanged;
    return 0;
}

// /proc's name for an open descriptor: reaches exactly the object it holds, no path walked.
struct ProcName {
    char text[40];
    explicit ProcName(int fd) { snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
};

CopyResult copy_link(const FileCopy& job, const CopySettings& s) {
    CopyResult r;
    // Taken first: a link changed after this has a new change time, which a move notices.
    struct stat st;
    if (fstatat(job.src_dir, job.src_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return failed(errno);
    std::vector<char> target(4096);
    ssize_t n = readlinkat(job.src_dir, job.src_name, target.data(), target.size() - 1);
    if (n < 0) return failed(errno);
    target[static_cast<size_t>(n)] = '\0';
    std::string tmp = temp_name();
    if (symlinkat(target.data(), job.dst_dir, tmp.c_str()) != 0) return failed(errno);
    int e = 0;
    if (s.flags.owner &&
        fchownat(job.dst_dir, tmp.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
        e = errno;
    if (!e && s.flags.times) {
        struct timespec ts[2] = {st.st_atim, st.st_mtim};
        if (utimensat(job.dst_dir, tmp.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) e = errno;
    }
    if (!e && renameat(job.dst_dir, tmp.c_str(), job.dst_dir, job.dst_name) != 0) e = errno;
    if (e) unlinkat(job.dst_dir, tmp.c_str(), 0);
    r.err = e;
    if (!e && job.keep_source) r.copied = st;
    return r;
}

}  // namespace

bool keeps_none(int err, bool our_new_file) {
    return err == ENOSYS || err == EOPNOTSUPP || (our_new_file && err == EPERM);
}

int copy_acls(int src_fd, int dst_fd, bool directory) {
    if (int e = copy_acl_xattr(src_fd, dst_fd, "system.posix_acl_access")) return e;
    if (directory) return copy_acl_xattr(src_fd, dst_fd, "system.posix_acl_default");
    return 0;
}

namespace {

// The file a copy is written into before it takes its name: an unnamed file where the file
// system has them, else a file under a temporary name.
struct Unseen {
    UniqueFd fd;
    bool anonymous = true;
    std::string tmp;        // the temporary name, where there is one
    bool mode_set = false;  // made with its final mode
};

// An unnamed file vanishes by itself if we die; a named temporary is the fallback. Created
// with its final mode where the umask keeps all of it: no fchmod afterwards. The file has
// no name until it is complete, so the mode shows nothing early.
int make_unseen(const FileCopy& job, const CopySettings& s, const DestFs& dfs, mode_t mode,
                Unseen& u) {
    const bool mode_exact = !job.dst_default_acl && (mode & s.umask_bits) == 0;
    if (dfs.no_tmpfile) {
        errno = EOPNOTSUPP;
    } else {
        u.fd.reset(
            openat(job.dst_dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_exact ? mode : 0600));
    }
    if (u.fd.get() < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
        if (!dfs.no_tmpfile) s.dest_fs->note_refusal(job.dst_dir, job.dst_dev, &DestFs::no_tmpfile);
        u.anonymous = false;
        u.tmp = temp_name();
        u.fd.reset(openat(job.dst_dir, u.tmp.c_str(),
                          O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                          mode_exact ? mode : 0600));
        if (u.fd.get() < 0) return errno;
    }
    // A named temporary is made with its final mode too, which saves a round trip per file
    // on a share; the share's own umask may still take bits away, so that is checked.
    u.mode_set = u.anonymous && mode_exact;
    // Where modes do not take, there is nothing to check (nor to set, later).
    if (!u.anonymous && mode_exact && !dfs.keeps_no_modes) {
        struct stat made;
        u.mode_set = fstat(u.fd.get(), &made) == 0 && (made.st_mode & 07777) == mode;
    }
    return 0;
}

// A file its source keeps from other users is readable by no one the source did not allow,
// whatever its folder passes on: a group that a setgid folder gave (and whose members the
// source may not have let in) is the source's group again, or else has no access, and the
// access entries a default ACL gave are dropped. Files others may read keep what the folder
// gives, as users of a shared folder expect.
int keep_private(int fd, const struct stat& src, const FileCopy& job) {
    struct stat made;
    if (fstat(fd, &made) != 0) return errno;
    if (made.st_gid != src.st_gid && (made.st_mode & S_IRWXG) &&
        fchown(fd, static_cast<uid_t>(-1), src.st_gid) != 0 &&
        fchmod(fd, made.st_mode & 07707) != 0)
        return errno;
    if (job.dst_default_acl && fremovexattr(fd, "system.posix_acl_access") != 0 &&
        errno != ENODATA && errno != ENOTSUP)
        return errno;
    return 0;
}

// A day off: beyond any tolerance a comparison of times allows (FAT's 2 s, an hour of
// daylight saving time).
struct timespec untrusted_time(struct timespec t) {
    constexpr time_t kDay = 86400, kFatEpoch = 315532800;
    t.tv_sec = t.tv_sec - kDay > kFatEpoch ? t.tv_sec - kDay : t.tv_sec + kDay;
    return t;
}

// Owner, mode, ACLs and times onto the unseen copy, as the /COPY flags ask.
int give_properties(int in, const Unseen& u, const struct stat& st, mode_t mode,
                    const FileCopy& job, const DestFs& dfs, const CopySettings& s) {
    // Giving a file away takes a right the copy may lack, so EPERM stays a failure for owners.
    if (s.flags.owner && fchown(u.fd.get(), st.st_uid, st.st_gid) != 0 && !keeps_none(errno, false))
        return errno;
    if (!u.mode_set && !dfs.keeps_no_modes) {
        // A mode that does not take on a file of our own says the file system keeps none (or
        // one for all): later files there are not asked, which on FUSE saves a call per file.
        struct stat after;
        if (fchmod(u.fd.get(), mode) != 0) {
            if (!keeps_none(errno, true)) return errno;
            s.dest_fs->note_refusal(job.dst_dir, job.dst_dev, &DestFs::keeps_no_modes);
        } else if (!u.anonymous && fstat(u.fd.get(), &after) == 0 &&
                   (after.st_mode & 07777) != mode) {
            s.dest_fs->note_refusal(job.dst_dir, job.dst_dev, &DestFs::keeps_no_modes);
        }
    }
    if (!(st.st_mode & S_IROTH) && !dfs.keeps_no_modes) {
        if (int e = keep_private(u.fd.get(), st, job)) return e;
    }
    if (s.flags.acl) {
        if (int e = copy_acls(in, u.fd.get(), false)) return e;
    }
    // The source's times make a copy one that a later run trusts and skips, so they come
    // only once its data is on the device. Until then it carries a time no run trusts, and
    // older than the source's so that /XO does not keep it. Where the close or the rename
    // stamps the file anew, that stamp is as good: a round trip less per file on a share.
    if (s.flags.times && !(dfs.defers_errors && dfs.rename_resets_time == 1)) {
        struct timespec ts[2] = {st.st_atim, untrusted_time(st.st_mtim)};
        if (futimens(u.fd.get(), ts) != 0) return errno;
    }
    return 0;
}

// Gives the whole copy its real name. Nothing takes its real name before it is whole. Where
// the file system reports a failed write late (a full share, a lost connection), the close
// shows it, or else only a flush: an unnamed file, which takes its name before it is
// closed, is flushed too.
int name_copy(Unseen& u, const FileCopy& job, const CopySettings& s, const DestFs& dfs) {
    if (dfs.defers_errors && (u.anonymous || !dfs.close_reports_errors) && fsync(u.fd.get()) != 0)
        return errno;
    if (!u.anonymous && close(u.fd.release()) != 0) return errno;
    const int e = publish(u.fd.get(), u.anonymous, u.tmp, job, dfs, s);
    if (e == 0) return 0;
    // The temporary took a name in this folder, so a refusal now is about the real name.
    const bool refused = e == EINVAL || e == EILSEQ || (e == EPERM && !job.dst_exists) ||
                         (e == ENOENT && !u.anonymous && still_there(job.dst_dir, u.tmp));
    if (e == EEXIST && job.dst_ignores_case) return kNameTaken;
    return refused ? refused_name(job.dst_name) : e;
}

}  // namespace

CopyResult copy_file(const FileCopy& job, const CopySettings& s) {
    if (job.as_link) return copy_link(job, s);
    CopyResult r;
    // O_NONBLOCK: if a FIFO was swapped in after listing, opening must not hang.
    UniqueFd in;
    struct stat st;
    if (int e = open_source(job, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, in, st))
        return failed(e);
    if (!S_ISREG(st.st_mode)) return failed(EINVAL);
    const DestFs dfs = s.dest_fs->of(job.dst_dir, job.dst_dev);
    const auto size = static_cast<uint64_t>(st.st_size);
    const bool with_data = !job.empty && s.flags.data;
    // Said before a byte is written, rather than after filling the volume up to the limit.
    if (with_data && dfs.max_file_size && size > dfs.max_file_size) return failed(kFatFileTooLarge);

    const mode_t mode = final_mode(in.get(), st, job, s);
    Unseen u;
    if (int e = make_unseen(job, s, dfs, mode, u)) return failed(e);
    auto fail = [&](int e) {
        e = name_late_failure(e, job.dst_dir, size, dfs);
        CopyResult f = failed(e, r.bytes);
        if (!u.anonymous) {
            // Closed first: a share refuses to remove a file still open (EBUSY), and a
            // temporary left there holds the space later files need.
            u.fd.reset();
            if (unlinkat(job.dst_dir, u.tmp.c_str(), 0) != 0 && errno != ENOENT) {
                f.stranded = u.tmp;
                f.stranded_err = errno;
            }
        }
        return f;
    };
    if (with_data) {
        if (int e = copy_contents(in.get(), u.fd.get(), st, job, s, r.bytes))
            return fail(contents_failure(e, st, dfs));
        // A source that changed size under us gives no trustworthy copy.
        if (r.bytes != size) return fail(EIO);
    }
    if (int e = give_properties(in.get(), u, st, mode, job, dfs, s)) return fail(e);
    if (int e = name_copy(u, job, s, dfs)) return fail(e);
    if (s.flags.times) {
        r.stamp_due = true;
        r.times[0] = st.st_atim;
        r.times[1] = st.st_mtim;
    }
    // Only a copy of the whole contents lets the source go.
    if (job.keep_source && !job.empty && s.flags.data) r.copied = st;
    return r;
}

int apply_properties_in_place(const FileCopy& job, const Meta& dst_listed, bool acl_owner,
                              bool times, bool attrs, const CopySettings& s) {
    // O_PATH: a file its owner cannot read still gets its properties.
    UniqueFd in;
    struct stat st;
    if (int e = open_source(job, O_PATH | O_CLOEXEC, in, st)) return e;
    // The destination is changed only through a descriptor of the very file the listing
    // found: a link put in its place, or a file that is not there any more, is left alone.
    UniqueFd out(openat(job.dst_dir, job.dst_name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!out.valid()) return errno;
    struct stat dst;
    if (fstat(out.get(), &dst) != 0) return errno;
    if (!S_ISREG(dst.st_mode)) return kNotAFile;
    if (!Meta(dst).same_file(dst_listed)) return kChanged;
    const ProcName dst_name(out.get());
    if (acl_owner && s.flags.owner &&
        fchownat(out.get(), "", st.st_uid, st.st_gid, AT_EMPTY_PATH) != 0 &&
        !keeps_none(errno, false))
        return errno;
    const mode_t mode = mode_granted(ProcName(in.get()).text, st.st_mode) & 0777;
    if (attrs && fchmodat(AT_FDCWD, dst_name.text, mode, 0) != 0 && !keeps_none(errno, false))
        return errno;
    if (acl_owner && s.flags.acl) {
        const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        UniqueFd in_r(open(ProcName(in.get()).text, flags)), out_r(open(dst_name.text, flags));
        if (!in_r.valid() || !out_r.valid()) return errno;
        if (int e = copy_acls(in_r.get(), out_r.get(), false)) return e;
    }
    if (times) {
        struct timespec ts[2] = {st.st_atim, st.st_mtim};
        if (utimensat(AT_FDCWD, dst_name.text, ts, 0) != 0) return errno;
    }
    return 0;
}

}  // namespace ferrycopy
