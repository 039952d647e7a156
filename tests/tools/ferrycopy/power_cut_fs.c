// A file system that loses power: a FUSE passthrough whose "device" keeps only what was
// flushed to it.
//
//     power_cut_fs DISK CACHE CUT_AFTER MOUNTPOINT [fuse options]
//
// DISK is what the device holds. At mount, CACHE is made a copy of it, and every operation
// (data and metadata alike) is done on CACHE only: that is the page cache and the journal
// not yet written. A flush (fsync, fdatasync or fsync of a folder) commits the whole of
// CACHE to DISK in one step, every operation before it in order. Unmounting without a
// flush is the power cut: whatever was done after the last flush is gone, and the next
// mount starts from DISK. This is the plainest model a sound program may rely on: it keeps
// nothing that was not flushed, and it never keeps a later operation while dropping an
// earlier one. (A real ext4 may keep more, such as a rename committed by the journal before
// the file's data; a program that is right here may still be wrong there.)
//
// CUT_AFTER > 0 cuts the power at a known point: the CUT_AFTER-th changing operation and
// everything after it fail with EIO and reach nothing, as on a device that has gone. The
// number of changing operations done so far is kept in CACHE.ops (after each one), so a
// test can learn how many a whole run takes.
//
// syncfs(2) and sync(2) do not reach a FUSE daemon (the kernel sends FUSE_SYNCFS only to
// virtiofs), so only a per-file or per-folder fsync can flush here, as on any FUSE volume.
// Single-threaded (-s) so that operations are done, and counted, one at a time.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

static char disk[PATH_MAX], cache[PATH_MAX], ops_file[PATH_MAX + 8];
static long cut_after, done_ops;
static int cache_fd = -1;

// The path of an entry relative to CACHE, for the *at calls.
static const char* rel(const char* path) {
    while (*path == '/') ++path;
    return *path ? path : ".";
}

// Runs a shell command over the two folders (test paths: no quotes in them).
static int shell(const char* cmd) {
    return system(cmd) == 0 ? 0 : -EIO;
}

// A changing operation may go ahead: counts it, or refuses it once the power is cut.
static int changing(void) {
    if (cut_after > 0 && done_ops + 1 >= cut_after) {
        done_ops = cut_after;
        return -EIO;
    }
    ++done_ops;
    FILE* f = fopen(ops_file, "w");
    if (f) {
        fprintf(f, "%ld\n", done_ops);
        fclose(f);
    }
    return 0;
}

static int cut(void) {
    return cut_after > 0 && done_ops >= cut_after ? -EIO : 0;
}

// Everything done so far reaches the device, in one step: a new copy of CACHE replaces DISK.
static int commit(void) {
    int e = changing();
    if (e) return e;
    char cmd[6 * PATH_MAX + 100];
    snprintf(cmd, sizeof cmd,
             "rm -rf '%s.new' && cp -a '%s' '%s.new' && rm -rf '%s' && mv '%s.new' '%s'", disk,
             cache, disk, disk, disk, disk);
    return shell(cmd);
}

#define RESULT(call) ((call) < 0 ? -errno : 0)

static void* pc_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    (void)conn;
    cfg->use_ino = 1;
    cfg->nullpath_ok = 1;
    cfg->entry_timeout = cfg->attr_timeout = cfg->negative_timeout = 0;
    return NULL;
}

static int pc_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    int e = cut();
    if (e) return e;
    if (fi) return RESULT(fstat((int)fi->fh, st));
    return RESULT(fstatat(cache_fd, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

static int pc_readlink(const char* path, char* buf, size_t size) {
    int e = cut();
    if (e) return e;
    ssize_t n = readlinkat(cache_fd, rel(path), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = 0;
    return 0;
}

static int pc_mknod(const char* path, mode_t mode, dev_t rdev) {
    int e = changing();
    return e ? e : RESULT(mknodat(cache_fd, rel(path), mode, rdev));
}

static int pc_mkdir(const char* path, mode_t mode) {
    int e = changing();
    return e ? e : RESULT(mkdirat(cache_fd, rel(path), mode));
}

static int pc_unlink(const char* path) {
    int e = changing();
    return e ? e : RESULT(unlinkat(cache_fd, rel(path), 0));
}

static int pc_rmdir(const char* path) {
    int e = changing();
    return e ? e : RESULT(unlinkat(cache_fd, rel(path), AT_REMOVEDIR));
}

static int pc_symlink(const char* target, const char* path) {
    int e = changing();
    return e ? e : RESULT(symlinkat(target, cache_fd, rel(path)));
}

static int pc_rename(const char* from, const char* to, unsigned int flags) {
    int e = changing();
    return e ? e : RESULT(renameat2(cache_fd, rel(from), cache_fd, rel(to), flags));
}

static int pc_link(const char* from, const char* to) {
    int e = changing();
    return e ? e : RESULT(linkat(cache_fd, rel(from), cache_fd, rel(to), 0));
}

static int pc_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    int e = changing();
    if (e) return e;
    if (fi) return RESULT(fchmod((int)fi->fh, mode));
    return RESULT(fchmodat(cache_fd, rel(path), mode, 0));
}

static int pc_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    int e = changing();
    if (e) return e;
    if (fi) return RESULT(fchown((int)fi->fh, uid, gid));
    return RESULT(fchownat(cache_fd, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

static int pc_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    int e = changing();
    if (e) return e;
    if (fi) return RESULT(ftruncate((int)fi->fh, size));
    int fd = openat(cache_fd, rel(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    int r = RESULT(ftruncate(fd, size));
    close(fd);
    return r;
}

static int pc_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
    int e = changing();
    if (e) return e;
    if (fi) return RESULT(futimens((int)fi->fh, tv));
    return RESULT(utimensat(cache_fd, rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

static int pc_open(const char* path, struct fuse_file_info* fi) {
    int e = (fi->flags & O_TRUNC) ? changing() : cut();
    if (e) return e;
    int fd = openat(cache_fd, rel(path), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int pc_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    int e = changing();
    if (e) return e;
    int fd = openat(cache_fd, rel(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int pc_read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
    (void)path;
    int e = cut();
    if (e) return e;
    ssize_t n = pread((int)fi->fh, buf, size, off);
    return n < 0 ? -errno : (int)n;
}

static int pc_write(const char* path, const char* buf, size_t size, off_t off,
                    struct fuse_file_info* fi) {
    (void)path;
    int e = changing();
    if (e) return e;
    ssize_t n = pwrite((int)fi->fh, buf, size, off);
    return n < 0 ? -errno : (int)n;
}

static int pc_statfs(const char* path, struct statvfs* st) {
    (void)path;
    return RESULT(fstatvfs(cache_fd, st));
}

static int pc_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int pc_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)path;
    (void)datasync;
    (void)fi;
    return commit();
}

static int pc_fallocate(const char* path, int mode, off_t off, off_t len,
                        struct fuse_file_info* fi) {
    (void)path;
    int e = changing();
    if (e) return e;
    return fallocate((int)fi->fh, mode, off, len) < 0 ? -errno : 0;
}

// Extended attributes (and so ACLs) by the entry's path under CACHE.
enum { kLongPath = 2 * PATH_MAX + 2 };
static void cache_path(const char* path, char* out) {
    snprintf(out, kLongPath, "%s/%s", cache, rel(path));
}

static int pc_setxattr(const char* path, const char* name, const char* value, size_t size,
                       int flags) {
    int e = changing();
    if (e) return e;
    char p[kLongPath];
    cache_path(path, p);
    return RESULT(lsetxattr(p, name, value, size, flags));
}

static int pc_getxattr(const char* path, const char* name, char* value, size_t size) {
    int e = cut();
    if (e) return e;
    char p[kLongPath];
    cache_path(path, p);
    ssize_t n = lgetxattr(p, name, value, size);
    return n < 0 ? -errno : (int)n;
}

static int pc_listxattr(const char* path, char* list, size_t size) {
    int e = cut();
    if (e) return e;
    char p[kLongPath];
    cache_path(path, p);
    ssize_t n = llistxattr(p, list, size);
    return n < 0 ? -errno : (int)n;
}

static int pc_removexattr(const char* path, const char* name) {
    int e = changing();
    if (e) return e;
    char p[kLongPath];
    cache_path(path, p);
    return RESULT(lremovexattr(p, name));
}

static int pc_opendir(const char* path, struct fuse_file_info* fi) {
    int e = cut();
    if (e) return e;
    int fd = openat(cache_fd, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return -errno;
    }
    fi->fh = (uint64_t)(uintptr_t)d;
    return 0;
}

static int pc_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off,
                      struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
    (void)path;
    (void)off;
    (void)flags;
    int e = cut();
    if (e) return e;
    DIR* d = (DIR*)(uintptr_t)fi->fh;
    rewinddir(d);
    for (struct dirent* de; (de = readdir(d)) != NULL;) {
        struct stat st = {0};
        st.st_ino = de->d_ino;
        st.st_mode = (mode_t)DTTOIF(de->d_type);
        if (fill(buf, de->d_name, &st, 0, 0)) break;
    }
    return 0;
}

static int pc_releasedir(const char* path, struct fuse_file_info* fi) {
    (void)path;
    closedir((DIR*)(uintptr_t)fi->fh);
    return 0;
}

static int pc_fsyncdir(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)path;
    (void)datasync;
    (void)fi;
    return commit();
}

static int pc_access(const char* path, int mask) {
    int e = cut();
    return e ? e : RESULT(faccessat(cache_fd, rel(path), mask, AT_SYMLINK_NOFOLLOW));
}

static const struct fuse_operations ops = {
    .init = pc_init,
    .getattr = pc_getattr,
    .readlink = pc_readlink,
    .mknod = pc_mknod,
    .mkdir = pc_mkdir,
    .unlink = pc_unlink,
    .rmdir = pc_rmdir,
    .symlink = pc_symlink,
    .rename = pc_rename,
    .link = pc_link,
    .chmod = pc_chmod,
    .chown = pc_chown,
    .truncate = pc_truncate,
    .utimens = pc_utimens,
    .open = pc_open,
    .create = pc_create,
    .read = pc_read,
    .write = pc_write,
    .statfs = pc_statfs,
    .release = pc_release,
    .fsync = pc_fsync,
    .fallocate = pc_fallocate,
    .setxattr = pc_setxattr,
    .getxattr = pc_getxattr,
    .listxattr = pc_listxattr,
    .removexattr = pc_removexattr,
    .opendir = pc_opendir,
    .readdir = pc_readdir,
    .releasedir = pc_releasedir,
    .fsyncdir = pc_fsyncdir,
    .access = pc_access,
};

int main(int argc, char* argv[]) {
    if (argc >= 5) mkdir(argv[2], 0700);
    if (argc < 5 || !realpath(argv[1], disk) || !realpath(argv[2], cache)) {
        fprintf(stderr, "usage: %s DISK CACHE CUT_AFTER MOUNTPOINT [fuse options]\n", argv[0]);
        return 2;
    }
    cut_after = atol(argv[3]);
    snprintf(ops_file, sizeof ops_file, "%s.ops", cache);
    // The power comes back: the cache holds what the device holds, and nothing else.
    char cmd[3 * PATH_MAX + 100];
    snprintf(cmd, sizeof cmd, "rm -rf '%s' && cp -a '%s' '%s'", cache, disk, cache);
    if (shell(cmd) != 0) {
        fprintf(stderr, "%s: cannot copy %s to %s\n", argv[0], disk, cache);
        return 1;
    }
    cache_fd = open(cache, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cache_fd < 0) {
        perror(cache);
        return 1;
    }
    umask(0);
    // The fuse arguments: the program's name, then the mount point and the options.
    argv[3] = argv[0];
    return fuse_main(argc - 3, argv + 3, &ops, NULL);
}
