// Reading one folder: every name in it with what lstat (and, for links, stat) says.
// An entry that could not be examined stays in the listing with its error, so that no
// caller can take it for absent.
#pragma once

#include <sys/stat.h>
#include <string>
#include <vector>

namespace ferrycopy {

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
    bool same_file(const Meta& o) const { return dev == o.dev && ino == o.ino; }
};

struct Entry {
    std::string name;
    Meta lst;            // the entry itself
    Meta st;             // what a symlink points at (= lst otherwise)
    int stat_err = 0;    // lstat failed: only the name is known
    int target_err = 0;  // a symlink whose target cannot be reached (or loops)
    bool is_link() const { return !stat_err && S_ISLNK(lst.mode); }
    bool is_dir() const { return !stat_err && S_ISDIR(lst.mode); }
};

struct Listing {
    std::vector<Entry> entries;  // sorted by name
    int err = 0;                 // the folder could not be read to the end
    const Entry* find(const std::string& name) const;
};

// Reads the folder open at `fd`. Entries that vanish between readdir and lstat are left out;
// any other lstat error is kept in the entry. With `follow_links`, links also get their
// target's stat (or target_err).
Listing list_dir(int fd, bool follow_links);

}  // namespace ferrycopy
