// Which source entries this job looks at: include patterns, /XF, /XD, attributes, sizes,
// ages and the link switches. Shared by the walk and the empty-source guard, so both
// count the same things.
#pragma once

#include <string>
#include <string_view>

#include "listing.hpp"
#include "match.hpp"
#include "options.hpp"

namespace ferrycopy {

class Selection {
public:
    explicit Selection(const Options& o)
        : o_(o), exclude_files_(o.exclude_files), exclude_dirs_(o.exclude_dirs) {}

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
    // How source folders are listed: links followed, and last-access times kept when the
    // access-date filters need them.
    unsigned source_list_flags() const {
        return kFollowLinks | (o_.max_access || o_.min_access ? kKeepAtime : 0u);
    }
    // Children of a folder at `level` are looked at as folders.
    bool descends_below(unsigned level) const {
        return o_.recurse() && (o_.max_level == 0 || level + 1 <= o_.max_level);
    }
    // Why a file is skipped whatever its class ("named", "attrib", ...), or null.
    const char* file_skip(const Entry& e, const std::string& full, bool as_link) const;
    // Why a folder is not walked ("named", "link"), or null.
    const char* dir_skip(const Entry& e, const std::string& full) const;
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
