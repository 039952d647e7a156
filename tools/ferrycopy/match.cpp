/*
 * Matches names against wildcard patterns byte by byte, folding ASCII case only, and applies that
 * one matcher to exclusion lists and include patterns. Both list checks stop at the first hit.
 * They differ when empty: an empty NameList matches nothing, while an empty include list lets
 * every name through.
 */
#include "match.hpp"

#include <utility>

#include "base/case_fold.h"

namespace ferrycopy {

bool wildcard_match(std::string_view pattern, std::string_view name) {
    // "*.*" is Windows' spelling of "everything", dot or no dot.
    if (pattern == "*.*") return true;
    // Iterative matcher with single backtrack point: linear in practice, no recursion.
    size_t p = 0, n = 0, star_p = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star_p = p++;
            star_n = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || casefold::UpperAscii(pattern[p]) ==
                                                                   casefold::UpperAscii(name[n]))) {
            ++p;
            ++n;
        } else if (star_p != std::string_view::npos) {
            // The latest '*' swallows one more byte and matching resumes right behind it. "*ab" on
            // "aab": 'b' fails against the second 'a', so star_n becomes 1 and "ab" then matches
            // from there.
            p = star_p + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

NameList::NameList(std::vector<std::string> items) : items_(std::move(items)) {
    // Paths compare without trailing separators so "/a/b/" equals "/a/b".
    for (auto& item : items_) {
        while (item.size() > 1 && item.back() == '/') item.pop_back();
    }
}

bool NameList::matches(std::string_view name, std::string_view full_path) const {
    for (const auto& item : items_) {
        if (item.find('/') == std::string::npos) {
            if (wildcard_match(item, name)) return true;
        } else if (wildcard_match(item, full_path)) {
            return true;
        }
    }
    return false;
}

bool include_match(const std::vector<std::string>& patterns, std::string_view name) {
    if (patterns.empty()) return true;
    for (const auto& p : patterns) {
        if (wildcard_match(p, name)) return true;
    }
    return false;
}

}  // namespace ferrycopy
