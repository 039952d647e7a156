// What must hold before anything changes, and what the deletion pass checks again:
// folders are told apart by device and inode, never by how their paths are spelt.
#pragma once

#include <sys/types.h>
#include <string>
#include <utility>
#include <vector>

#include "listing.hpp"
#include "options.hpp"
#include "selection.hpp"

namespace ferrycopy {

// The source root and every folder above it, up to "/". A second view of one of them
// (a bind mount, another mount of the same file system) has the same identity.
class SourceLineage {
public:
    static SourceLineage of(int source_fd);
    bool holds(const Meta& m) const;
    bool holds(dev_t dev, ino_t ino) const;

private:
    std::vector<std::pair<dev_t, ino_t>> dirs_;
};

// The refusal text for this pair of folders, or "" when the job may go on.
// `dst` is null when the destination does not exist yet.
std::string check_folders(const Options& o, const SourceLineage& lineage, const Meta& src_root,
                          const struct stat* dst);

// True when the source root holds anything this job would copy or walk. `dst_fd`: the
// destination root, which /XL asks about.
bool source_has_selection(const Selection& sel, const Listing& root, const std::string& root_path,
                          const SetApart& apart, int dst_fd);

// Real path of `p`, or of its nearest existing ancestor.
std::string real_or_ancestor(const std::string& p);
bool path_inside(const std::string& inner, const std::string& outer);

}  // namespace ferrycopy
