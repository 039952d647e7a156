// A disk with a volatile write cache, for a loop device: a FUSE file system showing one
// file, /disk, whose every write the kernel sends arrives here at once (direct I/O, no
// page cache in between).
//
//     volatile_disk IMAGE MOUNTPOINT [fuse options]
//
// IMAGE is what the platters hold at the start; it is read into memory and never written.
// A write lands in the cache: reads see it, and it is listed (in arrival order) until the
// next flush. A flush (fsync of /disk, which a loop device sends for the block layer's
// flush) makes every listed write durable. Writing "SEED PATH" to /cut takes a power cut
// at that moment without stopping anything: PATH gets the durable image plus each listed
// write kept or dropped at random (seeded by SEED), in arrival order. That is what a disk
// may hold after a cut: what it was told to flush, and any part of what it received
// since. The size of /cut is the number of writes received so far. Writes the kernel never sent
// (dirty pages still in the page cache) are not here at all, as on a real disk.
//
// It does not model a disk that tears a single write, or reorders writes within a
// flush interval in a way other than dropping some: those it cannot show.
// Single-threaded (-s): writes and cuts come one at a time.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct pending {
    off_t offset;
    size_t size;
    char* data;
};

static char *durable, *current;
static size_t disk_size;
static struct pending* list;
static size_t listed, capacity, received;
static char cut_request[4096];
static size_t cut_length;

static void apply(char* image, const struct pending* w) {
    memcpy(image + w->offset, w->data, w->size);
}

static void flush_all(void) {
    for (size_t i = 0; i < listed; ++i) {
        apply(durable, &list[i]);
        free(list[i].data);
    }
    listed = 0;
}

static int remember(const char* buf, size_t size, off_t offset) {
    if (listed == capacity) {
        size_t more = capacity ? capacity * 2 : 1024;
        struct pending* grown = realloc(list, more * sizeof *list);
        if (!grown) return -ENOMEM;
        list = grown;
        capacity = more;
    }
    char* copy = malloc(size ? size : 1);
    if (!copy) return -ENOMEM;
    memcpy(copy, buf, size);
    list[listed++] = (struct pending){offset, size, copy};
    ++received;
    return 0;
}

// Writes the state a cut leaves to `path`: durable, then a random subset of the rest.
static int take_cut(unsigned seed, const char* path) {
    char* image = malloc(disk_size);
    if (!image) return -ENOMEM;
    memcpy(image, durable, disk_size);
    srandom(seed);
    size_t kept = 0;
    for (size_t i = 0; i < listed; ++i) {
        if (random() & 1) {
            apply(image, &list[i]);
            ++kept;
        }
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int e = fd < 0 ? -errno : 0;
    for (size_t done = 0; !e && done < disk_size;) {
        ssize_t n = write(fd, image + done, disk_size - done);
        if (n <= 0)
            e = -EIO;
        else
            done += (size_t)n;
    }
    if (fd >= 0) close(fd);
    free(image);
    // A daemon's output goes nowhere: what the cut kept is told beside the image.
    char note_path[4200];
    snprintf(note_path, sizeof note_path, "%s.txt", path);
    FILE* note = fopen(note_path, "w");
    if (note) {
        fprintf(note, "seed %u: %zu of %zu unflushed writes kept\n", seed, kept, listed);
        fclose(note);
    }
    return e;
}

static int vd_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
    } else if (strcmp(path, "/disk") == 0) {
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        st->st_size = (off_t)disk_size;
    } else if (strcmp(path, "/cut") == 0) {
        st->st_mode = S_IFREG | 0200;
        st->st_nlink = 1;
        st->st_size = (off_t)received;  // how many writes arrived, for a test to wait on
    } else {
        return -ENOENT;
    }
    return 0;
}

static int vd_open(const char* path, struct fuse_file_info* fi) {
    if (strcmp(path, "/disk") != 0 && strcmp(path, "/cut") != 0) return -ENOENT;
    fi->direct_io = 1;  // every write reaches us when the kernel sends it
    if (strcmp(path, "/cut") == 0) cut_length = 0;
    return 0;
}

static int vd_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    (void)fi;
    (void)size;
    return strcmp(path, "/cut") == 0 ? 0 : -EPERM;
}

static int vd_read(const char* path, char* buf, size_t size, off_t offset,
                   struct fuse_file_info* fi) {
    (void)fi;
    if (strcmp(path, "/disk") != 0) return -EINVAL;
    if ((size_t)offset >= disk_size) return 0;
    if (size > disk_size - (size_t)offset) size = disk_size - (size_t)offset;
    memcpy(buf, current + offset, size);
    return (int)size;
}

static int vd_write(const char* path, const char* buf, size_t size, off_t offset,
                    struct fuse_file_info* fi) {
    (void)fi;
    if (strcmp(path, "/cut") == 0) {
        if (cut_length + size >= sizeof cut_request) return -ENAMETOOLONG;
        memcpy(cut_request + cut_length, buf, size);
        cut_length += size;
        return (int)size;
    }
    if ((size_t)offset > disk_size || size > disk_size - (size_t)offset) return -ENOSPC;
    int e = remember(buf, size, offset);
    if (e) return e;
    memcpy(current + offset, buf, size);
    return (int)size;
}

// The cut is taken when its request is complete: at close.
static int vd_release(const char* path, struct fuse_file_info* fi) {
    (void)fi;
    if (strcmp(path, "/cut") != 0 || cut_length == 0) return 0;
    cut_request[cut_length] = '\0';
    unsigned seed = 0;
    char target[4096];
    if (sscanf(cut_request, "%u %4095s", &seed, target) == 2) take_cut(seed, target);
    cut_length = 0;
    return 0;
}

static int vd_flush(const char* path, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    return 0;  // a close is not a flush of the disk's cache
}

static int vd_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)datasync;
    (void)fi;
    if (strcmp(path, "/disk") == 0) flush_all();
    return 0;
}

static int vd_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0) return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, "disk", NULL, 0, 0);
    fill(buf, "cut", NULL, 0, 0);
    return 0;
}

static const struct fuse_operations ops = {
    .getattr = vd_getattr,
    .truncate = vd_truncate,
    .open = vd_open,
    .read = vd_read,
    .write = vd_write,
    .flush = vd_flush,
    .release = vd_release,
    .fsync = vd_fsync,
    .readdir = vd_readdir,
};

static char* load(const char* path, size_t* size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return NULL;
    char* data = malloc((size_t)st.st_size);
    size_t done = 0;
    while (data && done < (size_t)st.st_size) {
        ssize_t n = read(fd, data + done, (size_t)st.st_size - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    close(fd);
    if (!data || done != (size_t)st.st_size) {
        free(data);
        return NULL;
    }
    *size = done;
    return data;
}

int main(int argc, char* argv[]) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s IMAGE MOUNTPOINT [fuse options]\n", argv[0]);
        return 2;
    }
    durable = load(argv[1], &disk_size);
    current = durable ? malloc(disk_size) : NULL;
    if (!current) {
        fprintf(stderr, "volatile_disk: cannot read %s\n", argv[1]);
        return 1;
    }
    memcpy(current, durable, disk_size);
    argv[1] = argv[0];
    return fuse_main(argc - 1, argv + 1, &ops, NULL);
}
