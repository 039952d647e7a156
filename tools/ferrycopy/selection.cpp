#include "selection.hpp"

#include "classify.hpp"

namespace ferrycopy {

const char* Selection::file_skip(const Entry& e, const std::string& full, bool as_link) const {
    if (file_excluded(e.name, full)) return "named";
    if (e.is_link() && (o_.exclude_links || o_.exclude_file_links)) return "link";
    if (as_link) return nullptr;
    if (!S_ISREG(e.st().mode)) return "other";
    const unsigned attrs = attributes_of(e.name.c_str(), e.st().mode);
    if (o_.include_attrs && !(attrs & o_.include_attrs)) return "attrib";
    if (o_.exclude_attrs && (attrs & o_.exclude_attrs)) return "attrib";
    const auto size = static_cast<uint64_t>(e.st().size);
    if (o_.max_size && size > *o_.max_size) return "large";
    if (o_.min_size && size < *o_.min_size) return "small";
    if (o_.max_age && e.st().mtime_sec() < *o_.max_age) return "old";
    if (o_.min_age && e.st().mtime_sec() > *o_.min_age) return "new";
    if (o_.max_access && e.atime_sec() < *o_.max_access) return "old";
    if (o_.min_access && e.atime_sec() > *o_.min_access) return "new";
    return nullptr;
}

const char* Selection::dir_skip(const Entry& e, const std::string& full) const {
    if (dir_excluded(e.name, full)) return "named";
    if (e.is_link() && (o_.exclude_links || o_.exclude_dir_links)) return "link";
    return nullptr;
}

}  // namespace ferrycopy
