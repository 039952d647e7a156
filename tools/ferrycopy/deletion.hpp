// Deletion: the only code that removes anything from the destination. It acts only on a
// source folder's complete listing, never crosses into another file system, never removes
// the source or a folder it lies in, and counts every deletion that fails.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/case_fold.h"

#include "guards.hpp"
#include "listing.hpp"
#include "options.hpp"
#include "report.hpp"
#include "selection.hpp"
#include "summary.hpp"

namespace ferrycopy {

// The source names of a folder as a destination that ignores case finds them: their keys,
// sorted.
struct CaseKeys {
    casefold::Scope scope = casefold::Scope::Ascii;
    std::span<const char32_t> kept;  // letters the destination keeps apart from their upper case
    std::vector<std::string> keys;
    std::string key(std::string_view name) const { return casefold::Key(name, scope, kept); }
    bool holds(std::string_view name) const {
        return std::binary_search(keys.begin(), keys.end(), key(name));
    }
};

// A source folder's listing that was read to the end, with every entry in it examined.
// Nothing else lets an entry of the matching destination folder be deleted.
class CompleteSource {
public:
    // Nothing when the listing stopped early or `unexamined` of its entries could not be
    // examined. `keys`: the listing's keys, where the destination ignores case.
    static std::optional<CompleteSource> vouch(const Listing& source, size_t unexamined,
                                               const CaseKeys* keys = nullptr) {
        if (source.err || unexamined) return std::nullopt;
        return CompleteSource(source, keys);
    }
    const Listing& listing() const { return *source_; }
    // A destination entry of this name answers to a source entry: by its exact name, or
    // where the destination ignores case, by a name it does not tell from it.
    bool answers_to(std::string_view name) const {
        return source_->find(name) || (keys_ && keys_->holds(name));
    }

private:
    CompleteSource(const Listing& s, const CaseKeys* keys) : source_(&s), keys_(keys) {}
    const Listing* source_;
    const CaseKeys* keys_;
};

class Deleter {
public:
    Deleter(const Options& o, const Selection& sel, const SourceLineage& lineage,
            const Meta* log_file, Reporter& report, Tally& tally)
        : o_(o),
          sel_(sel),
          lineage_(lineage),
          log_file_(log_file),
          report_(report),
          tally_(tally) {}

    // Removes `victim` from the destination folder open at `dir_fd` (a file, a link, or a
    // folder with its tree): an entry whose name `source` does not hold. False when
    // anything had to stay; failures were reported and counted.
    bool remove_extra(const CompleteSource& source, int dir_fd, const Entry& victim,
                      const std::string& path);
    // The same for a destination entry whose source namesake is of the other kind.
    bool remove_mismatch(const CompleteSource& source, int dir_fd, const Entry& victim,
                         const std::string& path);

    // True when `e` is a temporary file of a run (ours or another's): no extra. One left by
    // an ended run of this machine (of this boot or an earlier one) is removed, with a line
    // in the report, unless /XF, /XD or /XX leave it. Another machine's stays and is noted for the
    // summary, except under /PURGE: false then, and it is handled as an extra.
    bool sweep_temporary(int dir_fd, const Entry& e, const std::string& path);
    // The summary's line about the other machines' temporary files left, or "".
    std::string foreign_temporaries_note() const;

    bool protects(const Meta& dir) const { return lineage_.holds(dir); }
    bool is_log(const Meta& m) const { return log_file_ && m.same_file(*log_file_); }
    const Meta* log_file() const { return log_file_; }

private:
    bool remove(int dir_fd, const Entry& victim, const std::string& path);
    bool remove_file(int dir_fd, const Entry& e, const std::string& path);
    bool remove_tree(int parent_fd, const Entry& e, const std::string& path);
    // Why the folder `e` in `parent_fd` must not be entered, or null.
    const char* keep_reason(int parent_fd, const Meta& parent, const Entry& e) const;

    const Options& o_;
    const Selection& sel_;
    const SourceLineage& lineage_;
    const Meta* log_file_;
    Reporter& report_;
    Tally& tally_;
    mutable std::mutex foreign_mutex_;
    uint64_t foreign_count_ = 0;
    std::string foreign_first_;
};

}  // namespace ferrycopy
