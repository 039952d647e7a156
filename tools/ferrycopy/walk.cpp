// The walk: lists each folder on both sides, sorts what it finds into extras, mismatches,
// files and folders, and decides what happens to each.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "acl_mode.hpp"
#include "base/case_fold.h"
#include "base/utf.h"
#include "held_source.hpp"
#include "job.hpp"
#include "progress.hpp"
#include "temp_names.hpp"

namespace ferrycopy {

namespace {

FileFacts facts_of(const Meta& m) {
    FileFacts f;
    f.mtime_sec = m.mtime_sec();
    f.mtime_nsec = m.mtime_nsec();
    f.size = static_cast<uint64_t>(m.size);
    f.mode = m.mode & 0777;
    return f;
}

// Pairs the two sorted listings in one pass: match[i] is one more than the index of the
// destination entry named like source entry i (0: none), paired[j] tells whether destination
// entry j has a source namesake. Indices, not pointers: a large folder's pairing is half the size.
void pair_listings(const Listing& src, const Listing& dst, std::vector<uint32_t>& match,
                   std::vector<bool>& paired) {
    match.assign(src.entries.size(), 0);
    paired.assign(dst.entries.size(), false);
    size_t i = 0, j = 0;
    while (i < src.entries.size() && j < dst.entries.size()) {
        const int c = compare(src.entries[i].name, dst.entries[j].name);
        if (c < 0) {
            ++i;
        } else if (c > 0) {
            ++j;
        } else {
            match[i++] = static_cast<uint32_t>(j + 1);
            paired[j++] = true;
        }
    }
}

// A name with "%XY" in it as a share's client may list it for a name holding the byte XY
// (smbnetfs lists "100%.txt" as "100%25.txt"); empty where it holds no such escape.
std::string unescaped(const std::string& name) {
    std::string out;
    bool escaped = false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() &&
            isxdigit(static_cast<unsigned char>(name[i + 1])) &&
            isxdigit(static_cast<unsigned char>(name[i + 2]))) {
            out += static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16));
            i += 2;
            escaped = true;
        } else {
            out += name[i];
        }
    }
    return escaped ? out : std::string();
}

// A destination entry listed under a name other than the one it answers to: its listed
// name unescapes to a source name that the listing lacks, yet that name opens there. It is
// that source entry's copy, never an extra: deleting it would delete the real file.
void pair_mangled(const Listing& src, const Listing& dst, int dst_fd, std::vector<uint32_t>& match,
                  std::vector<bool>& paired) {
    for (size_t j = 0; j < dst.entries.size(); ++j) {
        if (paired[j] || !strchr(dst.entries[j].name.c_str(), '%')) continue;
        const std::string real = unescaped(dst.entries[j].name.str());
        if (real.empty() || real.find('/') != std::string::npos ||
            real.find('\0') != std::string::npos)
            continue;
        const auto it = std::lower_bound(src.entries.begin(), src.entries.end(), real,
                                         [](const Entry& e, const std::string& n) {
                                             return strcmp(e.name.c_str(), n.c_str()) < 0;
                                         });
        if (it == src.entries.end() || real != it->name.c_str()) continue;
        const auto i = static_cast<size_t>(it - src.entries.begin());
        struct stat st;
        if (match[i] || fstatat(dst_fd, real.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        match[i] = static_cast<uint32_t>(j + 1);
        paired[j] = true;
    }
}

// Where the destination ignores case, names that differ only in case are one name there.
// A source entry without an exact namesake takes the destination entry of its key. Of
// several source names with one key, the one the destination holds exactly (else the
// first) keeps the name: keeper[i] of each other one is one more than the keeper's index.
// Every destination entry of a source name's key counts as paired: it is nobody's extra.
void pair_ignoring_case(const Listing& src, const Listing& dst, CaseKeys& keys,
                        std::vector<uint32_t>& match, std::vector<bool>& paired,
                        std::vector<uint32_t>& keeper) {
    keeper.assign(src.entries.size(), 0);
    struct Keyed {
        std::string key;
        uint32_t index;
        bool source;
    };
    std::vector<Keyed> all;
    all.reserve(src.entries.size() + dst.entries.size());
    for (size_t i = 0; i < src.entries.size(); ++i)
        all.push_back({keys.key(src.entries[i].name), static_cast<uint32_t>(i), true});
    for (size_t j = 0; j < dst.entries.size(); ++j)
        all.push_back({keys.key(dst.entries[j].name), static_cast<uint32_t>(j), false});
    std::sort(all.begin(), all.end(), [](const Keyed& a, const Keyed& b) {
        if (int c = a.key.compare(b.key)) return c < 0;
        if (a.source != b.source) return a.source;
        return a.index < b.index;
    });
    keys.keys.clear();
    for (size_t g = 0; g < all.size();) {
        size_t end = g;
        while (end < all.size() && all[end].key == all[g].key) ++end;
        if (all[g].source) {  // sources sort first: the group has some
            keys.keys.push_back(all[g].key);
            uint32_t keep = all[g].index;
            for (size_t k = g; k < end && all[k].source; ++k) {
                if (match[all[k].index]) {
                    keep = all[k].index;
                    break;
                }
            }
            for (size_t k = g; k < end; ++k) {
                const Keyed& x = all[k];
                if (x.source) {
                    if (x.index != keep && !match[x.index]) keeper[x.index] = keep + 1;
                } else {
                    if (!match[keep] && !paired[x.index]) match[keep] = x.index + 1;
                    paired[x.index] = true;
                }
            }
        }
        g = end;
    }
}

// Why making a folder in `dir` failed with `err`: its name, where the file system refuses
// the name (exfat-fuse says ENOENT, fusefat EPERM, ntfs-3g with Windows names EINVAL) yet
// takes a plain one in the same place; else `err` as it is.
int mkdir_failure(int dir, const char* name, int err) {
    if (err != EINVAL && err != EILSEQ && err != EPERM && err != ENOENT) return err;
    const std::string plain = temp_name();
    if (mkdirat(dir, plain.c_str(), 0700) != 0) return err;
    unlinkat(dir, plain.c_str(), AT_REMOVEDIR);
    return refused_name(name);
}

std::string clash_reason(const Entry& keeper) {
    return "the destination ignores case and takes this name for \"" +
           utf::VisibleText(keeper.name) + "\", which is copied there instead";
}

}  // namespace

const DestTraits* Job::traits_for(dev_t dev, int fd) {
    auto it = dest_traits_.find(dev);
    if (it == dest_traits_.end()) {
        it = dest_traits_.emplace(dev, probe_destination(fd, !virtual_)).first;
        // Known before the first copy there, so no copy reads its time back to learn it,
        // sets a mode that does not take, or asks for a rename the file system lacks.
        if (const int resets = it->second.rename_resets_time; resets >= 0)
            copy_settings_.dest_fs->note_rename_resets_time(fd, dev, resets == 1);
        copy_settings_.dest_fs->of(fd, dev);
        if (!it->second.keeps_modes)
            copy_settings_.dest_fs->note_refusal(fd, dev, &DestFs::keeps_no_modes);
        if (!it->second.rename_noreplace)
            copy_settings_.dest_fs->note_refusal(fd, dev, &DestFs::no_noreplace);
    }
    return &it->second;
}

void Job::dir_line(DirNode& n, bool made) {
    n.line_pending = false;
    report_.dir_line(made ? "New Dir" : "", false, n.file_count, n.src_path);
}

bool Job::ensure_dst(DirNode& n) {
    if (n.ready) return true;
    if (n.failed) return false;
    if (n.parent && !ensure_dst(*n.parent)) {
        n.failed = true;
        return false;
    }
    // Not made, and so its contents are not copied, as for a name the file system refuses.
    if (n.dest && n.dest->windows_names && !windows_can_open(n.name)) {
        report_.failure(kWindowsName, "Creating Destination Directory", n.dst_path, Charge::dir());
        n.failed = n.charged = true;
        return false;
    }
    if (virtual_) {
        n.ready = n.created = true;
        return true;
    }
    int pfd = n.parent->dst->get();
    bool made = false;
    int e = report_.retry("Creating Destination Directory", n.dst_path, Charge::dir(), [&] {
        if (mkdirat(pfd, n.name.c_str(), 0700) == 0) {
            made = true;
        } else if (errno != EEXIST) {
            return mkdir_failure(pfd, n.name.c_str(), errno);
        }
        int fd = openat(pfd, n.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno;
        n.dst = std::make_shared<const UniqueFd>(fd);
        return 0;
    });
    n.dst_dev = n.parent->dst_dev;  // made here: on its parent's file system
    if (made) flusher_.wrote(n.dst_dev, pfd, n.parent->dst_path);
    // Made now, or only now found there: either way this run has not written to it before.
    if (e == 0) {
        n.created = made;
        n.dst_existed = !made;
    }
    // A folder made after its line was written (for a file further down) gets one more.
    if (n.line_pending || made) dir_line(n, made);
    if (e) {
        n.failed = n.charged = true;
        return false;
    }
    n.ready = true;
    return true;
}

bool Job::read_listings(DirNode& n, Listing& src, Listing& dst) {
    bool have = false;
    if (n.src_listing.valid()) {
        src = n.src_listing.get();
        have = src.err == 0;
        if (have && n.dst_listing.valid()) dst = n.dst_listing.get();
    }
    if (!have) {
        int le = report_.retry("Scanning Source Directory", n.src_path, Charge::dir(), [&] {
            src = list_dir(n.src->get(), sel_.source_list_flags());
            return src.err;
        });
        if (le) return false;
        // A folder this run made holds nothing to pair with; on a share its listing costs
        // four round trips. Whatever turns up in it meanwhile is replaced, never an extra.
        if (n.dst && !n.created) dst = list_dir(n.dst->get(), 0);
    }
    settle_held(n, src);
    if (dst.err) {
        // Without a complete destination listing nothing counts as extra; files found
        // there later are replaced, not duplicated.
        report_.failure(dst.err, "Scanning Destination Directory", n.dst_path, Charge::dir());
        n.charged = true;
        dst = Listing{};
    }
    return true;
}

void Job::settle_held(DirNode& n, Listing& src) {
    const auto is_held = [](const Entry& e) {
        return !e.is_dir() && held_source(e.name.view()).has_value();
    };
    if (std::none_of(src.entries.begin(), src.entries.end(), is_held)) return;
    // Sources a move holds under a private name: one a run cut off left there goes back
    // under its own name; one a running move holds is its to remove, and is not copied.
    bool renamed = false;
    for (const Entry& e : src.entries) {
        const std::optional<Held> held = held_source(e.name.view());
        if (!held || e.is_dir()) continue;
        const std::string full = n.src_path + e.name;
        const TempFate fate = fate_of(held->owner);
        if (fate == TempFate::Foreign) {
            report_.note("NOTE : " + utf::VisibleText(full) +
                         " is held by a move on another machine; it is left as it is.");
        } else if (fate == TempFate::Remove && held->name.empty()) {
            report_.note("NOTE : " + utf::VisibleText(full) +
                         " was left by a move that was cut off; its private name does not "
                         "carry its own (too long, or an older run's), so it is left as it is.");
        } else if (fate == TempFate::Remove && o_.list_only) {
            report_.note("NOTE : " + utf::VisibleText(full) +
                         " was left by a move that was cut off; a run without /L puts it back.");
        } else if (fate == TempFate::Remove) {
            const std::string now = put_back(n.src->get(), e.name.str(), held->name);
            renamed = renamed || now != e.name.view();
            report_.note("NOTE : " + utf::VisibleText(full) +
                         (now == e.name.view() ? " was left by a move that was cut off and "
                                                 "could not be given its name again."
                                               : " was left by a move that was cut off: put "
                                                 "back as " +
                                                     utf::VisibleText(n.src_path + now) + "."));
        }
    }
    if (renamed) {
        Listing again = list_dir(n.src->get(), sel_.source_list_flags());
        if (again.err == 0) src = std::move(again);
    }
    std::erase_if(src.entries, is_held);
}

size_t Job::examine(DirNode& n, Listing& src) {
    size_t failed = 0;
    for (auto& e : src.entries) {
        const bool unexamined = e.stat_err() || (e.target_err() && !sel_.copied_as_link(e));
        if (!unexamined) continue;
        const std::string full = n.src_path + e.name;
        if (!sel_.unexamined_matters(e, full)) continue;
        if (e.is_link() && (o_.exclude_links || (o_.exclude_dir_links && o_.exclude_file_links)))
            continue;  // links are not followed at all
        const char* action = e.stat_err() ? "Accessing Source Entry" : "Following Source Link";
        if (report_.retry(action, full, Charge::file(0), [&] {
                return examine_again(n.src->get(), e, sel_.source_list_flags());
            }) == 0)
            continue;
        ++failed;
    }
    return failed;
}

void Job::process_extras(DirNode& n, const Listing& dst, const std::vector<bool>& paired,
                         const CompleteSource* proof) {
    const bool dirs_considered = sel_.descends_below(n.level);
    bool kept = false;  // extras found that the incomplete source listing protects
    for (size_t j = 0; j < dst.entries.size(); ++j) {
        if (g_interrupted.load()) break;
        if (paired[j]) continue;
        const Entry& e = dst.entries[j];
        const std::string full = n.dst_path + e.name;
        if (deleter_.sweep_temporary(n.dst->get(), e, full)) continue;
        if (is_log(e.lst)) continue;
        if (e.is_dir()) {
            if (deleter_.protects(e.lst)) continue;  // the source lives in there
            if (n.rel.empty() && e.name == "System Volume Information") continue;
            if (!dirs_considered || sel_.dir_excluded(e.name, full) || o_.exclude_extras) continue;
            tally_.dir(&Row::extras);
            report_.dir_line("*EXTRA Dir", true, -1, full + "/");
            if (!o_.purge) continue;
            if (proof) {
                deleter_.remove_extra(*proof, n.dst->get(), e, full);
                flusher_.wrote(n.dst_dev, n.dst->get(), n.dst_path);
            } else {
                kept = true;
            }
            continue;
        }
        const bool included = sel_.included(e.name);
        if (!included && !o_.report_all_extras) continue;
        if (sel_.file_excluded(e.name, full) || o_.exclude_extras) continue;
        if (included) tally_.file(&Row::extras, static_cast<uint64_t>(e.lst.size));
        report_.file_line("*EXTRA File", true, static_cast<uint64_t>(e.lst.size), &e.lst, e.name,
                          full, false);
        if (!o_.purge || !included) continue;
        if (proof) {
            deleter_.remove_extra(*proof, n.dst->get(), e, full);
            flusher_.wrote(n.dst_dev, n.dst->get(), n.dst_path);
        } else {
            kept = true;
        }
    }
    if (kept)
        report_.note("NOTE : extras in " + utf::VisibleText(n.dst_path) +
                     " are kept: its source folder could not be read completely.");
}

const Entry* Folder::dst_of(const Entry& e) const {
    const uint32_t m = match[static_cast<size_t>(&e - src.entries.data())];
    return m ? &dst.entries[m - 1] : nullptr;
}

const Entry* Folder::keeper_of(const Entry& e) const {
    if (keeper.empty()) return nullptr;
    const uint32_t k = keeper[static_cast<size_t>(&e - src.entries.data())];
    return k ? &src.entries[k - 1] : nullptr;
}

void Job::walk(DirNode& n) {
    Folder f;
    if (!read_listings(n, f.src, f.dst)) return;  // counted as failed
    const size_t unexamined = examine(n, f.src);
    pair_folder(n, f);
    f.proof = CompleteSource::vouch(f.src, unexamined, n.dest->ignores_case ? &f.keys : nullptr);
    sort_entries(n, f);
    begin_folder(n, f);
    if (n.dst) process_extras(n, f.dst, f.paired, f.proof ? &*f.proof : nullptr);
    settle_file_mismatches(n, f);
    copy_files(n, f);
    // Nothing was made for the files: the folder's line says so now, before its subfolders'.
    if (n.line_pending) dir_line(n, false);
    std::vector<DirNode> kids = subfolders(n, f);
    descend(n, f, kids);
    finish_folder(n);
}

void Job::pair_folder(const DirNode& n, Folder& f) {
    pair_listings(f.src, f.dst, f.match, f.paired);
    if (n.dest->ignores_case) {
        f.keys.scope = n.dest->case_scope;
        f.keys.kept = n.dest->kept_letters;
        pair_ignoring_case(f.src, f.dst, f.keys, f.match, f.paired, f.keeper);
    }
    if (n.dst) pair_mangled(f.src, f.dst, n.dst->get(), f.match, f.paired);
}

void Job::sort_entries(const DirNode& n, Folder& f) {
    // Files are kept as indices with the reason they are passed over, if any: a folder may
    // hold 100,000 of them.
    f.files.reserve(f.src.entries.size());
    const SetApart apart = set_apart();
    for (const auto& e : f.src.entries) {
        const Choice choice =
            sel_.choose(e, n.src_path, n.level, apart, [&] { return f.dst_of(e) != nullptr; });
        if (choice.kind == Choice::Kind::File) {
            f.files.push_back({static_cast<uint32_t>(&e - f.src.entries.data()), choice.skip});
        } else if (choice.kind == Choice::Kind::Folder) {
            f.dirs.push_back({&e, choice.skip});
        }
    }
}

void Job::begin_folder(DirNode& n, const Folder& f) {
    // "New Dir" only for a folder that is made (or, under /L, would be).
    n.file_count = static_cast<long long>(f.files.size());
    if (n.ready || virtual_) {
        dir_line(n, !n.dst_existed);
    } else {
        n.line_pending = true;
    }
    if (o_.empty_dirs) ensure_dst(n);
}

void Job::settle_file_mismatches(DirNode& n, Folder& f) {
    // A source file meets a destination folder. Filters come first: a filtered file is
    // skipped whatever its class.
    for (Folder::File& file : f.files) {
        const Entry& fe = f.src.entries[file.index];
        const Entry* d = f.dst_of(fe);
        if (!d || !d->is_dir() || file.skip != Skip::None) continue;
        const std::string dfull = n.dst_path + d->name;
        tally_.file(&Row::mismatch, static_cast<uint64_t>(fe.st().size));
        report_.file_line("*MISMATCH", true, static_cast<uint64_t>(fe.st().size), &fe.st(), fe.name,
                          n.src_path + fe.name, false);
        file.blocked = true;
        if (o_.purge && f.proof && !sel_.dir_excluded(d->name, dfull) &&
            deleter_.remove_mismatch(*f.proof, n.dst->get(), *d, dfull))
            file.blocked = false;  // now the file is simply new here
    }
}

void Job::copy_files(DirNode& n, const Folder& f) {
    for (const Folder::File& file : f.files) {
        if (g_interrupted.load()) break;
        const Entry& e = f.src.entries[file.index];
        const auto size = static_cast<uint64_t>(e.st().size);
        if (file.skip != Skip::None) {
            tally_.file(&Row::skipped, size);
            if (o_.verbose && !o_.no_file_lines)
                report_.file_line(skip_name(file.skip), false, size, &e.st(), e.name,
                                  n.src_path + e.name, false);
            continue;
        }
        if (file.blocked) {
            progress_channel().done(size);  // dealt with: counted as a mismatch
            continue;
        }
        if (n.dest && n.dest->windows_names && !windows_can_open(e.name)) {
            progress_channel().done(size);
            report_.failure(kWindowsName, "Copying File", n.src_path + e.name, Charge::file(size));
            continue;
        }
        if (const Entry* k = f.keeper_of(e)) {
            progress_channel().done(size);
            report_.failure(EEXIST, "Copying File", n.src_path + e.name, Charge::file(size),
                            clash_reason(*k));
            continue;
        }
        const Entry* d = f.dst_of(e);
        if (d && d->is_dir()) d = nullptr;  // purged mismatch
        const bool as_link = sel_.copied_as_link(e);
        const FileClass cls = class_of(n, e, d, as_link);
        bool copy = should_copy(cls, o_);
        if (o_.create_only && cls != FileClass::Lonely) copy = false;
        if (copy) {
            copy_one(n, e, d, cls, as_link);
        } else {
            pass_over(n, e, d, cls, as_link);
        }
    }
}

FileClass Job::class_of(const DirNode& n, const Entry& e, const Entry* d, bool as_link) const {
    if (!as_link) {
        FileFacts sf = facts_of(e.st()), df;
        if (d) df = facts_of(d->lst);
        return classify(sf, d ? &df : nullptr, o_.fat_times, o_.dst_shift, o_.include_tweaked,
                        n.dest->time_ticks);
    }
    if (!d) return FileClass::Lonely;
    if (!d->is_link()) return FileClass::Changed;
    // Two links are the same when they point at the same text.
    char a[PATH_MAX], b[PATH_MAX];
    const ssize_t na = readlinkat(n.src->get(), e.name.c_str(), a, sizeof a);
    const ssize_t nb = readlinkat(n.dst->get(), d->name.c_str(), b, sizeof b);
    if (na >= 0 && na == nb && memcmp(a, b, static_cast<size_t>(na)) == 0) return FileClass::Same;
    return FileClass::Changed;
}

void Job::pass_over(DirNode& n, const Entry& e, const Entry* d, FileClass cls, bool as_link) {
    const auto size = static_cast<uint64_t>(e.st().size);
    tally_.file(&Row::skipped, size);
    progress_channel().done(size);
    if (o_.verbose && !o_.no_file_lines)
        report_.file_line(class_tag(cls, false), false, size, &e.st(), e.name, n.src_path + e.name,
                          false);
    if (!d || as_link || !(o_.fix_times || o_.fix_security) || virtual_ || !n.dst) return;
    const std::string full = n.src_path + e.name;
    FileCopy fc;
    fc.src_dir = n.src->get();
    fc.src_name = e.name.c_str();
    fc.dst_name = d->name.c_str();
    fc.dst_dir = n.dst->get();
    fc.follow_link = e.is_link();
    fc.listed = e.st();
    report_.retry("Copying File", full, Charge::file(size, &Row::skipped), [&] {
        return apply_properties_in_place(fc, d->lst, o_.fix_security, o_.fix_times, false,
                                         copy_settings_);
    });
}

std::vector<DirNode> Job::subfolders(DirNode& n, const Folder& f) {
    std::vector<DirNode> kids;
    kids.reserve(f.dirs.size());  // children point at their parent: no reallocation
    for (const Folder::Sub& sub : f.dirs) {
        if (g_interrupted.load()) break;
        const Entry& e = *sub.entry;
        const std::string full = n.src_path + e.name;
        if (sub.skip != Skip::None) {
            if (sub.skip == Skip::Lonely) tally_.dir(&Row::skipped);
            if (o_.verbose) report_.dir_line(skip_name(sub.skip), false, 0, full + "/");
            continue;
        }
        const Entry* d = f.dst_of(e);
        DirNode& c = kids.emplace_back();
        c.clash_keeper = f.keeper_of(e);
        c.parent = &n;
        c.entry = &e;
        c.dst_entry = d;
        // On the destination it goes by the name found there, where case made no difference.
        c.name = d ? d->name.str() : e.name.str();
        c.src_path = full + "/";
        c.dst_path = n.dst_path + c.name + "/";
        c.rel = n.rel.empty() ? e.name.str() : n.rel + "/" + e.name;
        c.level = n.level + 1;
        c.src_st = e.st();
        // What a mount point holds belongs to another tree, as what a link leads to does.
        c.through_link = n.through_link || e.is_link() || e.is_mount_root();
    }
    return kids;
}

std::string Job::passed_through_note(const Entry& e) const {
    if (!e.is_link())
        return " is a mount point: what is mounted there is copied and left where it is, and "
               "the folder stays.";
    return std::string(" is a link: what it leads to is copied and left where it is") +
           (o_.move_all ? "; the link itself is removed." : ".");
}

void Job::descend(DirNode& n, const Folder& f, std::vector<DirNode>& kids) {
    // Walk in order while the scan threads read the next few folders ahead.
    constexpr size_t kAhead = 8;
    size_t opened = 0;
    for (size_t i = 0; i < kids.size() && !g_interrupted.load(); ++i) {
        for (; opened < kids.size() && opened < i + kAhead; ++opened)
            open_dir(n, kids[opened], kids.size() > 1);
        DirNode& c = kids[i];
        if (c.clash_keeper) {
            report_.failure(EEXIST, "Creating Destination Directory", c.src_path, Charge::dir(),
                            clash_reason(*c.clash_keeper));
            continue;
        }
        if (c.open_failed) continue;  // counted as failed
        c.dest = c.dst && c.dst_dev != n.dst_dev ? traits_for(c.dst_dev, c.dst->get()) : n.dest;
        if (c.dst_entry && !c.dst_entry->is_dir() && !settle_folder_mismatch(n, f, c)) continue;
        if (c.through_link && !n.through_link && o_.move_files && !o_.list_only)
            report_.note("NOTE : " + utf::VisibleText(c.src_path) + passed_through_note(*c.entry));
        ancestors_.emplace_back(c.src_st.dev, c.src_st.ino);
        walk(c);
        ancestors_.pop_back();
        c.src.reset();
        c.dst.reset();
    }
}

bool Job::settle_folder_mismatch(DirNode& n, const Folder& f, DirNode& c) {
    // A source folder meets a destination file: only a source folder that could be opened
    // may replace it.
    const std::string dfull = n.dst_path + c.name;
    tally_.dir(&Row::mismatch);
    report_.dir_line("*MISMATCH", true, -1, c.src_path);
    if (!o_.purge || !f.proof || sel_.file_excluded(c.name, dfull) ||
        !deleter_.remove_mismatch(*f.proof, n.dst->get(), *c.dst_entry, dfull))
        return false;
    c.dst_entry = nullptr;
    return true;
}

void Job::finish_folder(DirNode& n) {
    // This folder's own counts and properties.
    uint64_t Row::*counted = &Row::skipped;
    if (n.failed || n.charged) {
        counted = &Row::failed;
    } else if (n.created && !n.dst_existed) {
        counted = &Row::copied;
    }
    if (!n.charged) tally_.dir(counted);
    // Never letting in anyone the source's ACL kept out.
    const mode_t src_mode = n.src ? mode_granted(n.src->get(), n.src_st.mode) : n.src_st.mode;
    // A folder that already has the mode it would get, with no times to set, is left alone:
    // a re-run over an unchanged tree then writes nothing.
    const bool settled = n.dst_existed && n.dst_entry && !o_.dir_copy.times &&
                         (n.dst_entry->lst.mode & 07777) == ((src_mode & 0777) | S_IRWXU);
    struct stat dst_st;
    if (n.dst && !virtual_ && !settled && fstat(n.dst->get(), &dst_st) == 0)
        finishes_.push_back(
            {n.rel, Meta(dst_st), src_mode, {n.src_times[0], n.src_times[1]}, counted});
    // The root goes last, in its own way.
    if (n.rel.empty()) root_counted_ = counted;
    // Behind a followed link only the link is the source's own entry: it goes, what it
    // leads to stays.
    const bool is_link = n.entry && n.entry->is_link();
    if (o_.move_all && !o_.list_only && !n.rel.empty() && (!n.through_link || is_link) &&
        !(is_link && n.parent->through_link))
        moved_dirs_.push_back({n.rel, n.src_st, is_link, counted});
}

void Job::open_dir(DirNode& n, DirNode& c, bool ahead) {
    if (c.clash_keeper) return;  // never walked
    const Entry& e = *c.entry;
    const bool loop =
        std::find(ancestors_.begin(), ancestors_.end(),
                  std::pair<dev_t, ino_t>(e.st().dev, e.st().ino)) != ancestors_.end();
    int err = report_.retry("Accessing Source Directory", c.src_path, Charge::dir(), [&] {
        if (loop) return ELOOP;
        int fd = openat(n.src->get(), e.name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (e.is_link() ? 0 : O_NOFOLLOW));
        if (fd < 0) return errno == ELOOP && !e.is_link() ? static_cast<int>(kChanged) : errno;
        UniqueFd dir(fd);
        // A followed link must still lead to the folder the listing found behind it.
        if (struct stat st; e.is_link() && (fstat(fd, &st) != 0 || !Meta(st).same_file(e.st())))
            return static_cast<int>(kChanged);
        c.src = std::make_shared<const UniqueFd>(std::move(dir));
        // The times the folder's copy gets at the end, taken before anything reads it.
        if (struct stat st; o_.dir_copy.times && fstat(fd, &st) == 0) {
            c.src_times[0] = st.st_atim;
            c.src_times[1] = st.st_mtim;
        }
        return 0;
    });
    if (err) {
        c.open_failed = true;
        return;
    }
    const bool dst_dir = c.dst_entry && c.dst_entry->is_dir();
    if (dst_dir && n.dst) {
        int fd =
            openat(n.dst->get(), c.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            c.dst = std::make_shared<const UniqueFd>(fd);
            c.dst_existed = c.ready = true;
            c.dst_dev = c.dst_entry->lst.dev;
        }
    }
    if (dst_dir && o_.list_only && !c.dst) c.dst_existed = c.ready = true;
    // An only child is listed inline: handing it to a scan thread would only add a wait.
    if (ahead) read_ahead(c);
}

void Job::read_ahead(DirNode& c) {
    if (!o_.recurse()) return;
    if (!scan_) scan_ = std::make_unique<Pool>(2);
    auto queue = [this](DirRef dir, unsigned flags) {
        auto task = std::make_shared<std::packaged_task<Listing()>>(
            [dir, flags] { return list_dir(dir->get(), flags); });
        auto f = task->get_future();
        scan_->submit([task] { (*task)(); });
        return f;
    };
    c.src_listing = queue(c.src, sel_.source_list_flags());
    if (c.dst) c.dst_listing = queue(c.dst, 0);
}

}  // namespace ferrycopy
