/*
 * Decides whether a job may start on a pair of folders, and offers path helpers for the same
 * purpose. The source's ancestors are gathered once as device and inode pairs, and the folder
 * check looks the destination up among them. The path helpers work on text instead: one resolves a
 * path as far as it exists, the other compares two spellings.
 */
#include "guards.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include "base/utf.h"
#include "output.hpp"

namespace ferrycopy {

// Starts with the source itself, then climbs. If the first fstat fails the lineage is empty and
// holds nothing; a failure higher up leaves it cut short there.
SourceLineage SourceLineage::of(int source_fd) {
    SourceLineage l;
    struct stat st;
    if (fstat(source_fd, &st) != 0) return l;
    l.dirs_.emplace_back(st.st_dev, st.st_ino);
    // ".." of a mount's root leads to the folder it is mounted on, so this climbs the path
    // the source was reached by, through every mount on the way.
    int fd = fcntl(source_fd, F_DUPFD_CLOEXEC, 0);
    while (fd >= 0) {
        int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = up;
        if (fd < 0 || fstat(fd, &st) != 0) break;
        if (l.holds(st.st_dev, st.st_ino)) break;  // "/" is its own parent
        l.dirs_.emplace_back(st.st_dev, st.st_ino);
    }
    // Still open here when the climb ended at "/" or on a failed fstat; a failed openat left -1.
    if (fd >= 0) close(fd);
    return l;
}

bool SourceLineage::holds(dev_t dev, ino_t ino) const {
    return std::find(dirs_.begin(), dirs_.end(), std::make_pair(dev, ino)) != dirs_.end();
}

bool SourceLineage::holds(const Meta& m) const {
    return holds(m.dev, m.ino);
}

std::string check_folders(const Options& o, const SourceLineage& lineage, const Meta& src_root,
                          const struct stat* dst) {
    if (!dst) return "";
    if (!S_ISDIR(dst->st_mode))
        return "the destination " + utf::VisibleText(o.dest) + " is not a folder";
    if (dst->st_dev == src_root.dev && dst->st_ino == src_root.ino)
        return "source and destination are the same folder";
    // The lineage includes the source itself, so the same-folder test has to come first to give
    // its own message. Without purging, a destination above the source is accepted.
    if (o.purge && lineage.holds(dst->st_dev, dst->st_ino))
        return "the source lies inside the destination (also through a bind mount or a second "
               "mount); /PURGE or /MIR would delete it";
    return "";
}

bool source_has_selection(const Selection& sel, const Listing& root, const std::string& root_path,
                          const SetApart& apart, int dst_fd) {
    for (const auto& e : root.entries) {
        const Choice choice = sel.choose(e, root_path, 1, apart, [&] {
            // A link counts as present even when its target is gone; any failure of the call
            // counts as absent.
            struct stat st;
            return fstatat(dst_fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        });
        if (choice.kind == Choice::Kind::Unexamined) {
            if (sel.unexamined_matters(e, root_path + e.name)) return true;  // unknown is not empty
        } else if (choice.kind != Choice::Kind::Ignored && choice.skip == Skip::None) {
            return true;
        }
    }
    return false;
}

// With only "/mnt" existing, "/mnt/new/sub" is cut to "/mnt/new", then "/mnt", and the missing
// tail is not put back.
std::string real_or_ancestor(const std::string& p) {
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

// Compares text only, so both paths need to be resolved already. Equal paths are not inside each
// other, and the slash test keeps "/a/bc" out of "/a/b".
bool path_inside(const std::string& inner, const std::string& outer) {
    if (outer == "/") return inner != "/";
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '/';
}

}  // namespace ferrycopy
