// Which source entries this job looks at: include patterns, /XF, /XD, attributes, sizes,
// ages, /XL and the link switches, and what it never looks at: its own log file and the
// destination inside the source. One function, choose(), answers for the walk, the count
// ahead and the empty-source guard, so all three count the same things.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "listing.hpp"
#include "match.hpp"
#include "options.hpp"

namespace ferrycopy {

// Why the job passes over a file or a folder it looks at, as the verbose report names it.
enum class Skip : uint8_t { None, Named, Link, Other, Attrib, Large, Small, Old, New, Lonely };
const char* skip_name(Skip skip);

// What one source entry is to the job.
struct Choice {
    enum class Kind : uint8_t {
        Unexamined,  // its status, or its link's target, could not be read
        Ignored,     // not part of the job at all: no line, no count
        File,        // looked at as a file (a link copied as a link is one)
        Folder,      // looked at as a folder
    };
    Kind kind = Kind::Ignored;
    Skip skip = Skip::None;  // a file or folder the job looks at but passes over
};

// Entries no option selects: the log file the job writes, and the destination folder
// where it lies inside the source.
struct SetApart {
    const Meta* log = nullptr;
    const Meta* dest = nullptr;
};

class Selection {
public:
    explicit Selection(const Options& o)
        : o_(o), exclude_files_(o.exclude_files), exclude_dirs_(o.exclude_dirs) {}

    // What `e`, listed in a source folder at `level` (the root is 1) whose path is
    // `dir_path`, is to the job. `in_dest`: whether the destination folder holds an entry
    // of its name; asked only for a folder under /XL.
    template <class InDest>
    Choice choose(const Entry& e, const std::string& dir_path, unsigned level,
                  const SetApart& apart, InDest in_dest) const {
        if (e.stat_err() || (e.target_err() && !copied_as_link(e)))
            return {Choice::Kind::Unexamined};
        if (apart.log && (e.lst.same_file(*apart.log) || e.st().same_file(*apart.log))) return {};
        if (!walked_as_dir(e)) {
            if (!included(e.name)) return {};
            return {Choice::Kind::File, file_skip(e, dir_path + e.name, copied_as_link(e))};
        }
        if (!descends_below(level) || (apart.dest && e.st().same_file(*apart.dest))) return {};
        Skip skip = dir_skip(e, dir_path + e.name);
        if (skip == Skip::None && o_.exclude_lonely && !in_dest()) skip = Skip::Lonely;
        return {Choice::Kind::Folder, skip};
    }

    bool included(std::string_view name) const { return include_match(o_.patterns, name); }
    bool file_excluded(std::string_view name, std::string_view full) const {
        return exclude_files_.matches(name, full);
    }
    bool dir_excluded(std::string_view name, std::string_view full) const {
        return exclude_dirs_.matches(name, full);
    }
    // A link that is copied as a link (/SL, or /SJ for one that points at a folder).
    bool copied_as_link(const Entry& e) const {
        return e.is_link() && (o_.links_as_links ||
                               (o_.dir_links_as_links && !e.target_err() && S_ISDIR(e.st().mode)));
    }
    // Walked as a folder (a followed link to a folder counts).
    bool walked_as_dir(const Entry& e) const {
        if (copied_as_link(e)) return false;
        return e.is_link() ? (!e.target_err() && S_ISDIR(e.st().mode)) : e.is_dir();
    }
    // How source folders are listed: links followed, last-access times kept when the
    // access-date filters need them, and Windows' attributes when the attribute filters do.
    unsigned source_list_flags() const {
        return kFollowLinks | (o_.max_access || o_.min_access ? kKeepAtime : 0u) |
               (o_.include_attrs || o_.exclude_attrs || o_.archive_only ? kWindowsAttrs : 0u);
    }
    // Children of a folder at `level` are looked at as folders.
    bool descends_below(unsigned level) const {
        return o_.recurse() && (o_.max_level == 0 || level + 1 <= o_.max_level);
    }
    // Why a file is skipped whatever its class.
    Skip file_skip(const Entry& e, const std::string& full, bool as_link) const;
    // Why a folder is not walked, by its name or as a link.
    Skip dir_skip(const Entry& e, const std::string& full) const;
    // An entry that could not be examined matters unless every way it could be selected
    // is excluded by name.
    bool unexamined_matters(const Entry& e, const std::string& full) const {
        return !(dir_excluded(e.name, full) && (file_excluded(e.name, full) || !included(e.name)));
    }

private:
    const Options& o_;
    NameList exclude_files_, exclude_dirs_;
};

}  // namespace ferrycopy
