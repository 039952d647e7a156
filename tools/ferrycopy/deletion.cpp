/*
 * Removes entries from a destination folder, each addressed by an open folder descriptor and a
 * name, while the path string serves messages, selection rules and progress. The entry points for
 * extras and mismatches first check the name against the source listing, then share one dispatcher
 * that sends folders to a depth-first tree removal and everything else to a single unlink. Names
 * of temporaries take a separate route, which also gathers, under a mutex, what the summary note
 * later tells of other machines' files.
 */
#include "deletion.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>

#include "base/utf.h"
#include "destination.hpp"
#include "progress.hpp"
#include "temp_names.hpp"
#include "unique_fd.hpp"

namespace ferrycopy {

namespace {

// A mount's root has the mounted file system's device; a bind mount of a folder of the
// same file system shows only in statx's attribute.
bool is_mount_root(int parent_fd, const char* name, const Meta& parent, const Meta& self) {
    if (self.dev != parent.dev) return true;
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx sx;
    // The mask is tested as well because a kernel or file system that does not support the
    // attribute leaves its mask bit clear, and a clear attribute bit then says nothing.
    // AT_NO_AUTOMOUNT keeps the question itself from mounting anything.
    if (statx(parent_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
        (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
#else
    (void)parent_fd;
    (void)name;
#endif
    return false;
}

}  // namespace

bool Deleter::remove_extra(const CompleteSource& source, int dir_fd, const Entry& victim,
                           const std::string& path) {
    if (source.answers_to(victim.name)) return false;  // not an extra at all
    return remove(dir_fd, victim, path);
}

bool Deleter::remove_mismatch(const CompleteSource& source, int dir_fd, const Entry& victim,
                              const std::string& path) {
    // Only the exact name counts here, not the case-folded keys that answers_to also consults. The
    // kinds are not compared, so the caller must already know that they differ.
    if (!source.listing().find(victim.name)) return false;
    return remove(dir_fd, victim, path);
}

bool Deleter::remove(int dir_fd, const Entry& victim, const std::string& path) {
    // A list-only run gets the answer of a successful deletion, with the disk untouched.
    if (o_.list_only) return true;
    if (victim.is_dir()) return remove_tree(dir_fd, victim, path);
    return remove_file(dir_fd, victim, path);
}

bool Deleter::sweep_temporary(int dir_fd, const Entry& e, const std::string& path) {
    const std::optional<TempOwner> owner = temp_owner(e.name);
    if (!owner) return false;
    const TempFate fate = fate_of(*owner);
    if (fate == TempFate::Foreign) {
        // A purge treats it as the extra it is; else it stays, said once in the summary.
        if (o_.purge) return false;
        std::lock_guard<std::mutex> lock(foreign_mutex_);
        // The count is tested before it grows, so only the first path is kept: after three files
        // the note says 3, names the first and adds "and others".
        if (foreign_count_++ == 0) foreign_first_ = path;
        return true;
    }
    // True still tells the caller that the entry is dealt with, so a temporary that stays is not
    // then deleted as an extra.
    if (o_.list_only || fate != TempFate::Remove) return true;
    // What /XF, /XD or /XX tell a run to leave in the destination stays, whatever its name.
    const bool excluded =
        e.is_dir() ? sel_.dir_excluded(e.name, path) : sel_.file_excluded(e.name, path);
    if (excluded || o_.exclude_extras) return true;
    if (e.is_dir()) {
        // A destination probe's folder; one that holds anything else is nobody's to remove.
        if (remove_probe_leftover(dir_fd, e.name.c_str()))
            report_.line("  Removed the temporary folder of an ended run: " +
                         utf::VisibleText(path));
        else
            report_.line(
                "  Left a folder named like a temporary of an ended run, as it holds "
                "more than that run made there: " +
                utf::VisibleText(path));
    } else if (unlinkat(dir_fd, e.name.c_str(), 0) == 0) {
        report_.line("  Removed the temporary file of an ended run: " + utf::VisibleText(path));
    }
    return true;
}

std::string Deleter::foreign_temporaries_note() const {
    std::lock_guard<std::mutex> lock(foreign_mutex_);
    if (foreign_count_ == 0) return "";
    const std::string what = foreign_count_ == 1
                                 ? "A temporary file of a copy made on another machine is"
                                 : std::to_string(foreign_count_) +
                                       " temporary files of copies made on other machines are";
    return "NOTE : " + what + " left in the destination (" + utf::VisibleText(foreign_first_) +
           (foreign_count_ == 1 ? "" : " and others") +
           "), as that copy may still be running; /PURGE deletes such files as extras.";
}

bool Deleter::remove_file(int dir_fd, const Entry& e, const std::string& path) {
    // ENOENT counts as success, since a file that is already gone is the wanted result. On a
    // symbolic link, unlinkat removes the link and not its target.
    const int err = report_.retry(
        "Deleting Extra File", path, Charge::file(static_cast<uint64_t>(e.lst.size)),
        [&] { return unlinkat(dir_fd, e.name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno; });
    if (!err) progress_channel().deleted(path);
    return err == 0;
}

const char* Deleter::keep_reason(int parent_fd, const Meta& parent, const Entry& e) const {
    if (lineage_.holds(e.lst)) return "the source folder lies there";
    if (is_mount_root(parent_fd, e.name.c_str(), parent, e.lst))
        return "another file system is mounted there";
    return nullptr;
}

// Empties the folder by recursion and removes it last, as AT_REMOVEDIR takes only an empty one.
// The keep check runs again at each level against that level's parent, so a mount deep in the tree
// is not entered either.
bool Deleter::remove_tree(int parent_fd, const Entry& dir, const std::string& path) {
    const std::string shown = path + "/";
    struct stat pst;
    if (fstat(parent_fd, &pst) != 0) return false;
    if (const char* why = keep_reason(parent_fd, Meta(pst), dir)) {
        report_.refusal("not deleting " + utf::VisibleText(shown) + ": " + why, Charge::dir());
        return false;
    }
    int fd = -1;
    if (report_.retry("Deleting Extra Dir", shown, Charge::dir(), [&] {
            fd = openat(parent_fd, dir.name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            return fd < 0 ? errno : 0;
        }) != 0)
        return false;
    UniqueFd guard(fd);
    Listing inside;
    if (report_.retry("Scanning Extra Dir", shown, Charge::dir(), [&] {
            inside = list_dir(fd, 0);
            return inside.err;
        }) != 0)
        return false;
    // One entry that stays does not stop its siblings: of a, b and c with b excluded, a and c go,
    // while b, this folder and the folders above it in the tree remain.
    bool all = true;
    for (const auto& e : inside.entries) {
        if (g_interrupted.load()) return false;
        const std::string sub = path + "/" + e.name;
        // Without a successful stat the kind is unknown, so neither an unlink nor a descent is
        // tried.
        if (e.stat_err()) {
            report_.failure(e.stat_err(), "Deleting Extra File", sub, Charge::file(0));
            all = false;
        } else if (e.is_dir()) {
            // Excluded names stay, with their ancestors; that is not a failure.
            if (sel_.dir_excluded(e.name, sub) || !remove_tree(fd, e, sub)) all = false;
        } else if (sel_.file_excluded(e.name, sub) || is_log(e.lst)) {
            all = false;
        } else if (!remove_file(fd, e, sub)) {
            all = false;
        }
    }
    if (!all) return false;
    const int err = report_.retry("Deleting Extra Dir", shown, Charge::dir(), [&] {
        return unlinkat(parent_fd, dir.name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
    });
    if (!err) progress_channel().deleted(shown);
    return err == 0;
}

}  // namespace ferrycopy
