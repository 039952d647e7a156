/*
 * Finds the reason a file or folder is passed over, and the word that names it; the first test
 * that matches decides, so a file excluded by name counts as named even if it is also too large.
 */
#include "selection.hpp"

#include "classify.hpp"

namespace ferrycopy {

const char* skip_name(Skip skip) {
    // Indexed by the value of Skip, so the words must keep the order of the enum.
    static constexpr const char* kNames[] = {"",      "named", "link", "other", "attrib",
                                             "large", "small", "old",  "new",   "lonely"};
    return kNames[static_cast<size_t>(skip)];
}

Skip Selection::file_skip(const Entry& e, const std::string& full, bool as_link) const {
    if (file_excluded(e.name, full)) return Skip::Named;
    if (e.is_link() && (o_.exclude_links || o_.exclude_file_links)) return Skip::Link;
    // A link copied as a link ends here, so the type, attribute, size and time tests below never
    // apply to it.
    if (as_link) return Skip::None;
    if (!S_ISREG(e.st().mode)) return Skip::Other;
    const unsigned attrs = attributes_of(e.name.c_str(), e.st().mode, e.windows_attrs());
    // One shared attribute bit is enough to be included.
    if (o_.include_attrs && !(attrs & o_.include_attrs)) return Skip::Attrib;
    if (o_.exclude_attrs && (attrs & o_.exclude_attrs)) return Skip::Attrib;
    if (o_.archive_only && !(attrs & kAttrA)) return Skip::Attrib;
    const auto size = static_cast<uint64_t>(e.st().size);
    if (o_.max_size && size > *o_.max_size) return Skip::Large;
    if (o_.min_size && size < *o_.min_size) return Skip::Small;
    // A time equal to a limit passes, here and in the three tests below.
    if (o_.max_age && e.st().mtime_sec() < *o_.max_age) return Skip::Old;
    if (o_.min_age && e.st().mtime_sec() > *o_.min_age) return Skip::New;
    if (o_.max_access && e.atime_sec() < *o_.max_access) return Skip::Old;
    if (o_.min_access && e.atime_sec() > *o_.min_access) return Skip::New;
    return Skip::None;
}

Skip Selection::dir_skip(const Entry& e, const std::string& full) const {
    if (dir_excluded(e.name, full)) return Skip::Named;
    // A mount point is a junction to Windows, and /XJ and /XJD leave it as they leave links.
    if ((e.is_link() || e.is_mount_root()) && (o_.exclude_links || o_.exclude_dir_links))
        return Skip::Link;
    return Skip::None;
}

}  // namespace ferrycopy
