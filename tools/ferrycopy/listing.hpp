// Reading one folder: every name in it with what lstat (and, for links, stat) says, and
// which of its folders are mount points.
// An entry that could not be examined stays in the listing with its error, so that no
// caller can take it for absent.
//
// A listing is the walk's largest structure (a folder of 100,000 files is listed on both
// sides at once), so an entry is kept to 48 bytes: its name lives in the listing's one name
// buffer, and what only a few entries have (a link's target, an error, a last-access time
// asked for by a filter) lives apart.
#pragma once

#include <sys/stat.h>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ticks.hpp"

namespace ferrycopy {

// The few fields of struct stat the walk uses.
struct Meta {
    ino_t ino = 0;
    off_t size = 0;
    // Modification time in 100 ns ticks since 1970, the resolution files are compared at;
    // an int64 of them spans ±29,000 years.
    int64_t mtime_ticks = 0;
    // Linux device numbers are 32 bits wide (12 major, 20 minor), and the file type with
    // the permission bits fits in 16.
    uint32_t dev = 0;
    uint16_t mode = 0;

    Meta() = default;
    explicit Meta(const struct stat& s)
        : ino(s.st_ino),
          size(s.st_size),
          mtime_ticks(to_ticks(s.st_mtim)),
          dev(static_cast<uint32_t>(s.st_dev)),
          mode(static_cast<uint16_t>(s.st_mode)) {}
    bool same_file(const Meta& o) const { return dev == o.dev && ino == o.ino; }
    // Seconds rounded down, so that times before 1970 keep a positive sub-second part.
    int64_t mtime_sec() const {
        return mtime_ticks / kTicksPerSecond - (mtime_ticks % kTicksPerSecond < 0 ? 1 : 0);
    }
    int64_t mtime_nsec() const { return (mtime_ticks - mtime_sec() * kTicksPerSecond) * 100; }

private:
    static int64_t to_ticks(const struct timespec& t) {
        constexpr int64_t kLimit = INT64_MAX / kTicksPerSecond - 1;  // no file system goes near
        const int64_t sec = t.tv_sec > kLimit ? kLimit : t.tv_sec < -kLimit ? -kLimit : t.tv_sec;
        return sec * kTicksPerSecond + t.tv_nsec / 100;
    }
};

// An entry's name: a view of the NUL-terminated name in its listing's buffer.
class EntryName {
public:
    EntryName() = default;
    explicit EntryName(const char* p) : p_(p) {}
    const char* c_str() const { return p_; }
    std::string_view view() const { return p_; }
    operator std::string_view() const { return p_; }
    std::string str() const { return p_; }
    friend bool operator==(EntryName a, std::string_view b) { return a.view() == b; }
    friend int compare(EntryName a, EntryName b) { return strcmp(a.p_, b.p_); }
    friend std::string operator+(const std::string& a, EntryName b) {
        std::string s;
        s.reserve(a.size() + strlen(b.p_));
        return s.append(a).append(b.p_);
    }

private:
    const char* p_ = "";
};

struct Entry {
    EntryName name;
    Meta lst;  // the entry itself

    // lstat failed: only the name is known.
    int stat_err() const { return rare_ ? rare_->stat_err : 0; }
    // A symlink whose target cannot be reached (or loops).
    int target_err() const { return rare_ ? rare_->target_err : 0; }
    // What a symlink points at (= lst otherwise).
    const Meta& st() const { return rare_ && rare_->has_target ? rare_->target : lst; }
    // Last access of what st() describes, in seconds; kept only when the listing was asked.
    int64_t atime_sec() const { return rare_ ? rare_->atime_sec : 0; }

    void set_stat_err(int err) { rare().stat_err = err; }
    void set_target_err(int err) { rare().target_err = err; }
    void set_target(const Meta& m) {
        rare().target = m;
        rare_->has_target = true;
    }
    void set_atime_sec(int64_t sec) { rare().atime_sec = sec; }
    void set_mount_root() { rare().mount_root = true; }
    // Windows' attributes of what st() describes, where its file system keeps them; read
    // only when the listing was asked.
    std::optional<uint32_t> windows_attrs() const {
        if (!rare_ || !rare_->has_windows_attrs) return std::nullopt;
        return rare_->windows_attrs;
    }
    void set_windows_attrs(std::optional<uint32_t> attrs) {
        if (!attrs && !rare_) return;
        rare().has_windows_attrs = attrs.has_value();
        rare_->windows_attrs = attrs.value_or(0);
    }
    void clear_errors_and_target() {
        if (!rare_) return;
        rare_->stat_err = rare_->target_err = 0;
        rare_->has_target = rare_->has_windows_attrs = rare_->mount_root = false;
    }
    bool is_link() const { return !stat_err() && S_ISLNK(lst.mode); }
    // A folder something is mounted on: like a link, it leads out of the tree it is in.
    bool is_mount_root() const { return rare_ && rare_->mount_root; }
    bool is_dir() const { return !stat_err() && S_ISDIR(lst.mode); }

private:
    struct Rare {
        Meta target;
        int64_t atime_sec = 0;
        int stat_err = 0;
        int target_err = 0;
        uint32_t windows_attrs = 0;
        bool has_target = false;
        bool mount_root = false;
        bool has_windows_attrs = false;
    };
    Rare& rare() {
        if (!rare_) rare_ = std::make_unique<Rare>();
        return *rare_;
    }
    std::unique_ptr<Rare> rare_;
};
static_assert(sizeof(Entry) <= 48, "a listing of 100,000 entries is held twice at once");

struct Listing {
    std::vector<Entry> entries;  // sorted by name (byte order)
    int err = 0;                 // the folder could not be read to the end
    const Entry* find(std::string_view name) const;

    Listing() = default;
    Listing(Listing&&) = default;
    Listing& operator=(Listing&&) = default;
    // The entries point into `names_`: a copy would point into the original.
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

private:
    friend Listing list_dir(int, unsigned);
    std::unique_ptr<char[]> names_;
};

enum ListFlags : unsigned {
    kFollowLinks = 1,   // links also get their target's stat (or target_err)
    kKeepAtime = 2,     // entries keep their last-access time (for the access-date filters)
    kWindowsAttrs = 4,  // files keep Windows' attributes (for the attribute filters)
};

// Examines one entry of the folder open at `fd` again, as list_dir would, for a retry.
// Returns 0, or what still keeps it (or its link's target) from being examined.
int examine_again(int fd, Entry& e, unsigned flags);

// Reads the folder open at `fd`. Entries that vanish between readdir and lstat are left out;
// any other lstat error is kept in the entry.
Listing list_dir(int fd, unsigned flags);

}  // namespace ferrycopy
