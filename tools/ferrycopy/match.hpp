// Name matching for include patterns and the /XF and /XD lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ferrycopy {

// '*' matches any run of bytes (also none), '?' exactly one; ASCII case is ignored,
// as Windows does. "*.*" also matches names without a dot.
bool wildcard_match(std::string_view pattern, std::string_view name);

// A list of /XF or /XD items. An item without '/' matches the entry name at any depth,
// an item with '/' matches the entry's full path.
class NameList {
public:
    NameList() = default;
    explicit NameList(std::vector<std::string> items);
    bool empty() const { return items_.empty(); }
    bool matches(std::string_view name, std::string_view full_path) const;
    const std::vector<std::string>& items() const { return items_; }

private:
    std::vector<std::string> items_;
};

// Include patterns: match the name only; an empty list means every file.
bool include_match(const std::vector<std::string>& patterns, std::string_view name);

}  // namespace ferrycopy
