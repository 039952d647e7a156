// Faults injected into ferrycopy from outside, for the tests: this library is loaded ahead of
// the C library (LD_PRELOAD) and makes chosen calls fail the way a failing disk or a locked
// folder would. The tool itself has no fault branch; it only sees the system say no.
//
// Only the program named in FAULTSHIM_PROGRAM (default "ferrycopy") is touched, so a test may
// preload it into a program that starts the tool. Each variable below takes a shell pattern:
// with a '/' it is matched against the whole path, else against the last component.
//
//   FAULTSHIM_DENY_READ=pat        opening such a file for reading: EACCES
//   FAULTSHIM_DENY_WRITE=pat       creating, linking, renaming or removing in such a folder,
//                                  or opening a file in it for writing: EACCES
//   FAULTSHIM_OPEN_DIR_DENY=pat    opening such a folder: EACCES
//   FAULTSHIM_STAT_EIO=pat         examining such an entry without following it: EIO
//   FAULTSHIM_LIST_EIO=pat         reading such a folder's entries: EIO
//   FAULTSHIM_READ_EIO_AFTER=n     reading a file fails (EIO) after n bytes ...
//   FAULTSHIM_READ_EIO_NAME=pat    ... only for such files, when set
//   FAULTSHIM_WRITE_ENOSPC_AFTER=n a file opened for writing takes n bytes, then the disk is
//                                  full (ENOSPC)
//   FAULTSHIM_PROPS_EIO=pat        changing the mode or times of such an entry: EIO
//   FAULTSHIM_DENY_REMOVE=pat      removing such a file or folder: EACCES, as a folder above it
//                                  that refuses changes or an immutable entry would
//   FAULTSHIM_DIE_BEFORE_RENAME=pat  the process is killed just before a rename onto such a
//                                  name, as a power cut or kill -9 would
//   FAULTSHIM_DIE_BEFORE_REMOVE=pat  the same, just before removing such a name
//   FAULTSHIM_PAUSE_AT=pat         renaming onto or removing such a name first waits for the
//   FAULTSHIM_PAUSE_FILE=path      test: the call ("rename NAME" or "remove NAME") is written
//                                  to that file, and the call goes on once the test has
//                                  removed it (after 20 s at most), so that a test can act
//                                  in the window right before the call
//   FAULTSHIM_FLUSH_EIO=1          a flush (syncfs, fsync, fdatasync) does its work, then
//                                  reports a write error the device gave late (EIO)
//   FAULTSHIM_SIGNAL_AT_FLUSH=n    the tool is sent signal n as its first flush begins
//                                  (TERM: a stop; KILL: a kill or a power cut), also where
//                                  a child process of the tool flushes
//   FAULTSHIM_FLUSH_LOG=path       each flush appends a line to the file: "syncfs" or
//                                  "fsync" and the path flushed
//   FAULTSHIM_HANG_FLUSH=path      a flush waits while that file exists, as a device or a
//                                  server that stopped answering would
//   FAULTSHIM_NO_TMPFILE=1         unnamed files are refused (EOPNOTSUPP), as vfat or NFS do
//   FAULTSHIM_NO_GETXATTRAT=1      getxattrat is unknown (ENOSYS), as before Linux 6.13
//   FAULTSHIM_SLOW_MS=n            a slow disk: each link or rename of a file to its real name,
//                                  and each removal, waits n ms first; a signal cuts the wait
//                                  short and the call fails with EINTR, but for a removal
//   FAULTSHIM_WRITE_RATE=n         a slow destination: files opened for writing take about n
//                                  bytes a second (each write a twentieth of that at most,
//                                  after a twentieth of a second)
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int g_active;
static const char *g_deny_read, *g_deny_write, *g_open_dir_deny, *g_stat_eio, *g_list_eio;
static const char *g_read_eio_name, *g_die_before_rename, *g_props_eio, *g_deny_remove;
static const char *g_die_before_remove, *g_pause_at, *g_pause_file;
static long long g_read_eio_after = -1, g_write_enospc_after = -1;
static int g_no_tmpfile, g_no_getxattrat, g_flush_eio, g_signal_at_flush;
static const char *g_flush_log, *g_hang_flush;
static pid_t g_tool;  // the process the library was loaded into
static long g_slow_ms;
static long long g_write_rate;

// Bytes read so far from each file that fails after a while, plus one; 0: not such a file.
#define kMaxFd 65536
static uint64_t g_read_so_far[kMaxFd];
// The same for bytes written to each file opened for writing, while a full disk is set.
static uint64_t g_written_so_far[kMaxFd];

static const char* setting(const char* name) {
    const char* v = getenv(name);
    return v && *v ? v : NULL;
}

__attribute__((constructor)) static void shim_init(void) {
    const char* program = setting("FAULTSHIM_PROGRAM");
    if (!program) program = "ferrycopy";
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = '\0';
    const char* base = strrchr(exe, '/');
    if (strcmp(base ? base + 1 : exe, program) != 0) return;
    g_active = 1;
    g_deny_read = setting("FAULTSHIM_DENY_READ");
    g_deny_write = setting("FAULTSHIM_DENY_WRITE");
    g_open_dir_deny = setting("FAULTSHIM_OPEN_DIR_DENY");
    g_stat_eio = setting("FAULTSHIM_STAT_EIO");
    g_list_eio = setting("FAULTSHIM_LIST_EIO");
    g_read_eio_name = setting("FAULTSHIM_READ_EIO_NAME");
    g_die_before_rename = setting("FAULTSHIM_DIE_BEFORE_RENAME");
    g_props_eio = setting("FAULTSHIM_PROPS_EIO");
    g_deny_remove = setting("FAULTSHIM_DENY_REMOVE");
    g_die_before_remove = setting("FAULTSHIM_DIE_BEFORE_REMOVE");
    g_pause_at = setting("FAULTSHIM_PAUSE_AT");
    g_pause_file = setting("FAULTSHIM_PAUSE_FILE");
    if (setting("FAULTSHIM_WRITE_ENOSPC_AFTER"))
        g_write_enospc_after = strtoll(setting("FAULTSHIM_WRITE_ENOSPC_AFTER"), NULL, 10);
    if (setting("FAULTSHIM_READ_EIO_AFTER"))
        g_read_eio_after = strtoll(setting("FAULTSHIM_READ_EIO_AFTER"), NULL, 10);
    g_no_tmpfile = setting("FAULTSHIM_NO_TMPFILE") != NULL;
    g_no_getxattrat = setting("FAULTSHIM_NO_GETXATTRAT") != NULL;
    g_flush_eio = setting("FAULTSHIM_FLUSH_EIO") != NULL;
    g_flush_log = setting("FAULTSHIM_FLUSH_LOG");
    g_hang_flush = setting("FAULTSHIM_HANG_FLUSH");
    g_tool = getpid();
    if (setting("FAULTSHIM_SIGNAL_AT_FLUSH"))
        g_signal_at_flush = atoi(setting("FAULTSHIM_SIGNAL_AT_FLUSH"));
    if (setting("FAULTSHIM_SLOW_MS")) g_slow_ms = strtol(setting("FAULTSHIM_SLOW_MS"), NULL, 10);
    if (setting("FAULTSHIM_WRITE_RATE"))
        g_write_rate = strtoll(setting("FAULTSHIM_WRITE_RATE"), NULL, 10);
}

// The next definition of `name`: the C library's, or a sanitizer's ahead of it. Looked up
// once, by whichever thread comes first.
#define REAL(ret, name, ...)                                                           \
    static ret (*next_##name)(__VA_ARGS__);                                            \
    ret (*real_##name)(__VA_ARGS__) = __atomic_load_n(&next_##name, __ATOMIC_ACQUIRE); \
    if (!real_##name) {                                                                \
        void* symbol = dlsym(RTLD_NEXT, #name);                                        \
        memcpy(&real_##name, &symbol, sizeof symbol);                                  \
        __atomic_store_n(&next_##name, real_##name, __ATOMIC_RELEASE);                 \
    }

static int fail(int err) {
    errno = err;
    return -1;
}

// The path `name` names relative to `dirfd`, as the kernel would resolve it (links aside).
static void path_at(int dirfd, const char* name, char* out, size_t size) {
    char base[4096] = "";
    if (name && name[0] == '/') {
        snprintf(out, size, "%s", name);
        return;
    }
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base)) base[0] = '\0';
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t n = readlink(link, base, sizeof base - 1);
        base[n > 0 ? n : 0] = '\0';
    }
    if (!name || !*name || strcmp(name, ".") == 0) {
        snprintf(out, size, "%s", base);
    } else {
        snprintf(out, size, "%s/%s", strcmp(base, "/") == 0 ? "" : base, name);
    }
}

static void path_of_fd(int fd, char* out, size_t size) {
    path_at(fd, "", out, size);
}

// The folder `path` lies in.
static void parent_of(const char* path, char* out, size_t size) {
    snprintf(out, size, "%s", path);
    char* slash = strrchr(out, '/');
    if (slash == out) {
        out[1] = '\0';
    } else if (slash) {
        *slash = '\0';
    }
}

static int matches(const char* pattern, const char* path) {
    if (!g_active || !pattern) return 0;
    if (strchr(pattern, '/')) return fnmatch(pattern, path, 0) == 0;
    const char* base = strrchr(path, '/');
    return fnmatch(pattern, base ? base + 1 : path, 0) == 0;
}

static int matches_at(const char* pattern, int dirfd, const char* name) {
    if (!g_active || !pattern) return 0;
    char path[8192];
    path_at(dirfd, name, path, sizeof path);
    return matches(pattern, path);
}

// The folder that an entry `name` of `dirfd` is made or removed in matches `pattern`.
static int in_folder_matching(const char* pattern, int dirfd, const char* name) {
    if (!g_active || !pattern) return 0;
    char path[8192], parent[8192];
    path_at(dirfd, name, path, sizeof path);
    parent_of(path, parent, sizeof parent);
    return matches(pattern, parent);
}

static int is_temporary(const char* name) {
    const char* base = strrchr(name, '/');
    return strncmp(base ? base + 1 : name, ".fc~", 4) == 0;
}

// The slow disk's wait; false when a signal cut it short.
static int slow_wait(void) {
    if (!g_active || g_slow_ms <= 0) return 1;
    struct timespec ts = {g_slow_ms / 1000, (g_slow_ms % 1000) * 1000000L};
    return nanosleep(&ts, NULL) == 0;
}

// The test's pause before a call on `name` of `dirfd`. The file appears whole (written
// beside, then renamed), and the calls go straight to the kernel, past this library.
static void pause_for_test(const char* call, int dirfd, const char* name) {
    if (!g_pause_file || !matches_at(g_pause_at, dirfd, name)) return;
    char text[8300], beside[4200];
    path_at(dirfd, name, text + strlen(call) + 1, sizeof text - strlen(call) - 1);
    memcpy(text, call, strlen(call));
    text[strlen(call)] = ' ';
    snprintf(beside, sizeof beside, "%s.new", g_pause_file);
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, beside, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    const ssize_t put = syscall(SYS_write, fd, text, strlen(text));
    syscall(SYS_close, fd);
    if (put < 0 || syscall(SYS_renameat, AT_FDCWD, beside, AT_FDCWD, g_pause_file) != 0) return;
    struct stat st;
    for (int i = 0; i < 2000 && syscall(SYS_newfstatat, AT_FDCWD, g_pause_file, &st, 0) == 0; ++i) {
        struct timespec ts = {0, 10 * 1000000L};
        nanosleep(&ts, NULL);
    }
}

// The fault an open with these flags meets, or 0.
static int open_fault(int dirfd, const char* name, uint64_t flags) {
    if (!g_active) return 0;
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        if (g_no_tmpfile) return EOPNOTSUPP;
        if (matches_at(g_deny_write, dirfd, name)) return EACCES;
        return 0;
    }
    if (flags & O_DIRECTORY) return matches_at(g_open_dir_deny, dirfd, name) ? EACCES : 0;
    const int writes = (flags & O_CREAT) || (flags & O_ACCMODE) != O_RDONLY;
    if (writes) return in_folder_matching(g_deny_write, dirfd, name) ? EACCES : 0;
    if (!(flags & O_PATH) && matches_at(g_deny_read, dirfd, name)) return EACCES;
    return 0;
}

// A file opened for reading that is to fail part-way, or for writing while the disk is to
// fill up, is tracked from here.
static int opened(int fd, int dirfd, const char* name, uint64_t flags) {
    if (fd < 0 || fd >= kMaxFd || !g_active) return fd;
    const int tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
    if ((g_write_enospc_after >= 0 || g_write_rate > 0) && (flags & O_ACCMODE) != O_RDONLY &&
        (tmpfile || !(flags & O_DIRECTORY)))
        __atomic_store_n(&g_written_so_far[fd], 1, __ATOMIC_RELAXED);
    if (g_read_eio_after < 0) return fd;
    if ((flags & (O_DIRECTORY | O_PATH | O_CREAT)) || (flags & O_ACCMODE) != O_RDONLY) return fd;
    if (g_read_eio_name && !matches_at(g_read_eio_name, dirfd, name)) return fd;
    __atomic_store_n(&g_read_so_far[fd], 1, __ATOMIC_RELAXED);
    return fd;
}

// How much of `count` may pass through `fd` when `counted` tracks it against `limit`
// bytes; -1 with errno `err` when nothing may.
static ssize_t allowance(uint64_t* counted, int fd, size_t count, long long limit_bytes, int err) {
    if (fd < 0 || fd >= kMaxFd) return (ssize_t)count;
    const uint64_t so_far = __atomic_load_n(&counted[fd], __ATOMIC_RELAXED);
    if (so_far == 0) return (ssize_t)count;
    const uint64_t done = so_far - 1, limit = (uint64_t)limit_bytes;
    if (done >= limit) return fail(err);
    return (ssize_t)(count < limit - done ? count : limit - done);
}

// How much of `count` may be read from `fd` before it fails with EIO.
static ssize_t read_allowance(int fd, size_t count) {
    return allowance(g_read_so_far, fd, count, g_read_eio_after, EIO);
}

// How much of `count` may be written to `fd` before the disk is full (ENOSPC), at the slow
// destination's pace.
static ssize_t write_allowance(int fd, size_t count) {
    const ssize_t room = allowance(g_written_so_far, fd, count, g_write_enospc_after, ENOSPC);
    if (g_write_rate <= 0 || room <= 0 || fd < 0 || fd >= kMaxFd ||
        !__atomic_load_n(&g_written_so_far[fd], __ATOMIC_RELAXED))
        return room;
    const long long step = g_write_rate / 20 > 0 ? g_write_rate / 20 : 1;
    const struct timespec pause = {0, 50 * 1000000L};
    nanosleep(&pause, NULL);
    return room < step ? room : (ssize_t)step;
}

static ssize_t count_written(int fd, ssize_t put) {
    if (put > 0 && fd >= 0 && fd < kMaxFd &&
        __atomic_load_n(&g_written_so_far[fd], __ATOMIC_RELAXED))
        __atomic_add_fetch(&g_written_so_far[fd], (uint64_t)put, __ATOMIC_RELAXED);
    return put;
}

static ssize_t count_read(int fd, ssize_t got) {
    if (got > 0 && fd >= 0 && fd < kMaxFd && __atomic_load_n(&g_read_so_far[fd], __ATOMIC_RELAXED))
        __atomic_add_fetch(&g_read_so_far[fd], (uint64_t)got, __ATOMIC_RELAXED);
    return got;
}

static mode_t mode_arg(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

#define DEFINE_OPENAT(name)                                                       \
    int name(int dirfd, const char* path, int flags, ...) {                       \
        va_list ap;                                                               \
        va_start(ap, flags);                                                      \
        const mode_t mode = mode_arg(flags, ap);                                  \
        va_end(ap);                                                               \
        REAL(int, name, int, const char*, int, ...);                              \
        const int e = open_fault(dirfd, path, (unsigned)flags);                   \
        if (e) return fail(e);                                                    \
        return opened(real_##name(dirfd, path, flags, mode), dirfd, path, flags); \
    }
#define DEFINE_OPEN(name)                                                               \
    int name(const char* path, int flags, ...) {                                        \
        va_list ap;                                                                     \
        va_start(ap, flags);                                                            \
        const mode_t mode = mode_arg(flags, ap);                                        \
        va_end(ap);                                                                     \
        REAL(int, name, const char*, int, ...);                                         \
        const int e = open_fault(AT_FDCWD, path, (unsigned)flags);                      \
        if (e) return fail(e);                                                          \
        return opened(real_##name(path, flags, mode), AT_FDCWD, path, (unsigned)flags); \
    }
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)
DEFINE_OPEN(open)
DEFINE_OPEN(open64)

// openat2 and getxattrat have no C library wrapper: callers reach them through syscall().
long syscall(long number, ...) {
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
    va_end(ap);
    REAL(long, syscall, long, ...);
#ifdef SYS_openat2
    if (number == SYS_openat2 && g_active) {
        const int dirfd = (int)a[0];
        const char* path = (const char*)a[1];
        const struct open_how* how = (const struct open_how*)a[2];
        const int e = open_fault(dirfd, path, how->flags);
        if (e) return fail(e);
        const long fd = real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
        return opened((int)fd, dirfd, path, how->flags);
    }
#endif
    if (number == 464 && g_active && g_no_getxattrat) return fail(ENOSYS);  // getxattrat
    return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int close(int fd) {
    REAL(int, close, int);
    if (fd >= 0 && fd < kMaxFd) {
        __atomic_store_n(&g_read_so_far[fd], 0, __ATOMIC_RELAXED);
        __atomic_store_n(&g_written_so_far[fd], 0, __ATOMIC_RELAXED);
    }
    return real_close(fd);
}

#define DEFINE_FSTATAT(name, st_type)                                                      \
    int name(int dirfd, const char* path, st_type* st, int flags) {                        \
        REAL(int, name, int, const char*, st_type*, int);                                  \
        if ((flags & AT_SYMLINK_NOFOLLOW) && *path && matches_at(g_stat_eio, dirfd, path)) \
            return fail(EIO);                                                              \
        return real_##name(dirfd, path, st, flags);                                        \
    }
DEFINE_FSTATAT(fstatat, struct stat)
DEFINE_FSTATAT(fstatat64, struct stat64)

int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* st) {
    REAL(int, statx, int, const char*, int, unsigned, struct statx*);
    if ((flags & AT_SYMLINK_NOFOLLOW) && *path && matches_at(g_stat_eio, dirfd, path))
        return fail(EIO);
    return real_statx(dirfd, path, flags, mask, st);
}

ssize_t getdents64(int fd, void* buf, size_t size) {
    REAL(ssize_t, getdents64, int, void*, size_t);
    if (g_active && g_list_eio) {
        char path[8192];
        path_of_fd(fd, path, sizeof path);
        if (matches(g_list_eio, path)) return fail(EIO);
    }
    return real_getdents64(fd, buf, size);
}

ssize_t read(int fd, void* buf, size_t count) {
    REAL(ssize_t, read, int, void*, size_t);
    const ssize_t allowed = read_allowance(fd, count);
    if (allowed < 0) return -1;
    return count_read(fd, real_read(fd, buf, (size_t)allowed));
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
    REAL(ssize_t, pread64, int, void*, size_t, off_t);
    const ssize_t allowed = read_allowance(fd, count);
    if (allowed < 0) return -1;
    return count_read(fd, real_pread64(fd, buf, (size_t)allowed, offset));
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    return pread64(fd, buf, count, offset);
}

ssize_t write(int fd, const void* buf, size_t count) {
    REAL(ssize_t, write, int, const void*, size_t);
    const ssize_t room = write_allowance(fd, count);
    if (room < 0) return -1;
    return count_written(fd, real_write(fd, buf, (size_t)room));
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
    REAL(ssize_t, pwrite64, int, const void*, size_t, off_t);
    const ssize_t room = write_allowance(fd, count);
    if (room < 0) return -1;
    return count_written(fd, real_pwrite64(fd, buf, (size_t)room, offset));
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    return pwrite64(fd, buf, count, offset);
}

ssize_t copy_file_range(int in, off_t* in_off, int out, off_t* out_off, size_t count,
                        unsigned flags) {
    REAL(ssize_t, copy_file_range, int, off_t*, int, off_t*, size_t, unsigned);
    const ssize_t allowed = read_allowance(in, count);
    if (allowed < 0) return -1;
    const ssize_t room = write_allowance(out, (size_t)allowed);
    if (room < 0) return -1;
    return count_written(
        out, count_read(in, real_copy_file_range(in, in_off, out, out_off, (size_t)room, flags)));
}

ssize_t sendfile64(int out, int in, off_t* offset, size_t count) {
    REAL(ssize_t, sendfile64, int, int, off_t*, size_t);
    const ssize_t allowed = read_allowance(in, count);
    if (allowed < 0) return -1;
    const ssize_t room = write_allowance(out, (size_t)allowed);
    if (room < 0) return -1;
    return count_written(out, count_read(in, real_sendfile64(out, in, offset, (size_t)room)));
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
    return sendfile64(out, in, offset, count);
}

// A file that is to fail part-way is never shared block for block: that would read or write
// nothing.
int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    REAL(int, ioctl, int, unsigned long, ...);
    if (request == FICLONE) {
        const long src = (long)arg;
        if (src >= 0 && src < kMaxFd && __atomic_load_n(&g_read_so_far[src], __ATOMIC_RELAXED))
            return fail(EOPNOTSUPP);
        if (fd >= 0 && fd < kMaxFd && __atomic_load_n(&g_written_so_far[fd], __ATOMIC_RELAXED))
            return fail(EOPNOTSUPP);
    }
    return real_ioctl(fd, request, arg);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    REAL(int, mkdirat, int, const char*, mode_t);
    if (in_folder_matching(g_deny_write, dirfd, path)) return fail(EACCES);
    return real_mkdirat(dirfd, path, mode);
}

int symlinkat(const char* target, int dirfd, const char* path) {
    REAL(int, symlinkat, const char*, int, const char*);
    if (in_folder_matching(g_deny_write, dirfd, path)) return fail(EACCES);
    return real_symlinkat(target, dirfd, path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    REAL(int, unlinkat, int, const char*, int);
    if (in_folder_matching(g_deny_write, dirfd, path)) return fail(EACCES);
    if (matches_at(g_deny_remove, dirfd, path)) return fail(EACCES);
    pause_for_test("remove", dirfd, path);
    if (matches_at(g_die_before_remove, dirfd, path)) kill(getpid(), SIGKILL);
    if (!is_temporary(path)) slow_wait();
    return real_unlinkat(dirfd, path, flags);
}

int rmdir(const char* path) {
    REAL(int, rmdir, const char*);
    if (in_folder_matching(g_deny_write, AT_FDCWD, path)) return fail(EACCES);
    if (matches_at(g_deny_remove, AT_FDCWD, path)) return fail(EACCES);
    return real_rmdir(path);
}

// Properties: the entry a descriptor holds, or a name, which may be /proc's name for one.
static int props_fault(int dirfd, const char* name) {
    if (!g_active || !g_props_eio) return 0;
    char path[8192];
    path_at(dirfd, name, path, sizeof path);
    if (strncmp(path, "/proc/self/fd/", 14) == 0) {
        char held[8192];
        const ssize_t n = readlink(path, held, sizeof held - 1);
        if (n > 0) {
            held[n] = '\0';
            return matches(g_props_eio, held) ? EIO : 0;
        }
    }
    return matches(g_props_eio, path) ? EIO : 0;
}

int fchmod(int fd, mode_t mode) {
    REAL(int, fchmod, int, mode_t);
    if (props_fault(fd, "")) return fail(EIO);
    return real_fchmod(fd, mode);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    REAL(int, fchmodat, int, const char*, mode_t, int);
    if (props_fault(dirfd, path)) return fail(EIO);
    return real_fchmodat(dirfd, path, mode, flags);
}

int futimens(int fd, const struct timespec times[2]) {
    REAL(int, futimens, int, const struct timespec*);
    if (props_fault(fd, "")) return fail(EIO);
    return real_futimens(fd, times);
}

int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
    REAL(int, utimensat, int, const char*, const struct timespec*, int);
    if (props_fault(dirfd, path)) return fail(EIO);
    return real_utimensat(dirfd, path, times, flags);
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
    REAL(int, linkat, int, const char*, int, const char*, int);
    if (in_folder_matching(g_deny_write, newdirfd, newpath)) return fail(EACCES);
    if (!is_temporary(newpath) && !slow_wait()) return fail(EINTR);
    return real_linkat(olddirfd, oldpath, newdirfd, newpath, flags);
}

// Every rename goes through here; `flags` are renameat2's.
static int rename_fault(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
    if (in_folder_matching(g_deny_write, olddirfd, oldpath) ||
        in_folder_matching(g_deny_write, newdirfd, newpath))
        return EACCES;
    if (!is_temporary(newpath) && !slow_wait()) return EINTR;
    pause_for_test("rename", newdirfd, newpath);
    if (matches_at(g_die_before_rename, newdirfd, newpath)) kill(getpid(), SIGKILL);
    return 0;
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned flags) {
    REAL(int, renameat2, int, const char*, int, const char*, unsigned);
    const int e = rename_fault(olddirfd, oldpath, newdirfd, newpath);
    if (e) return fail(e);
    return real_renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
    REAL(int, renameat, int, const char*, int, const char*);
    const int e = rename_fault(olddirfd, oldpath, newdirfd, newpath);
    if (e) return fail(e);
    return real_renameat(olddirfd, oldpath, newdirfd, newpath);
}

int rename(const char* oldpath, const char* newpath) {
    return renameat(AT_FDCWD, oldpath, AT_FDCWD, newpath);
}

// The flushes: the signal first (once), then the real flush, then the late error.
static int flushed(int result) {
    if (result == 0 && g_active && g_flush_eio) return fail(EIO);
    return result;
}

// One line per flush, written whole with O_APPEND so that flushes of several processes
// do not mix.
static void log_flush(const char* how, int fd) {
    if (!g_flush_log) return;
    char path[4096], line[4200];
    path_of_fd(fd, path, sizeof path);
    const int n = snprintf(line, sizeof line, "%s %s\n", how, path);
    REAL(int, open, const char*, int, ...);
    REAL(ssize_t, write, int, const void*, size_t);
    REAL(int, close, int);
    const int log = real_open(g_flush_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0) return;
    if (real_write(log, line, (size_t)n) < 0) perror("flush log");
    real_close(log);
}

static void before_flush(const char* how, int fd) {
    if (!g_active) return;
    log_flush(how, fd);
    const int sig = __atomic_exchange_n(&g_signal_at_flush, 0, __ATOMIC_ACQ_REL);
    if (sig > 0) kill(g_tool, sig);
    const struct timespec step = {0, 20 * 1000 * 1000};
    while (g_hang_flush && access(g_hang_flush, F_OK) == 0) nanosleep(&step, NULL);
}

int syncfs(int fd) {
    REAL(int, syncfs, int);
    before_flush("syncfs", fd);
    return flushed(real_syncfs(fd));
}

int fsync(int fd) {
    REAL(int, fsync, int);
    before_flush("fsync", fd);
    return flushed(real_fsync(fd));
}

int fdatasync(int fd) {
    REAL(int, fdatasync, int);
    before_flush("fdatasync", fd);
    return flushed(real_fdatasync(fd));
}
