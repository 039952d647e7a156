// Which letters a destination that ignores case keeps apart from their upper case. Drivers
// fold by the file system's own table (exFAT's up-case table is on the volume, a share
// follows its server's rules), and such a table leaves letters Unicode upcases as they are:
// exfat-fuse holds "ı" beside "I" and "µ" beside "μ". Names that differ only in such a
// letter are two names there, not a clash.
#pragma once

#include <string_view>
#include <vector>

namespace ferrycopy {

// Asks the file system in the empty folder open at `fd`, with files made there and removed
// again, about every letter of the Basic Multilingual Plane that has an upper case, many
// to a name. Sorted; empty where the file system refused the names.
std::vector<char32_t> letters_kept_apart(int fd);

// The same read from the volume's own up-case table, where its driver shows it as a file in
// the volume's top folder (ntfs-3g shows NTFS's "$UpCase"; Windows folds by it, though the
// driver keeps case). Read only: nothing is written. Empty where there is no such table.
std::vector<char32_t> letters_kept_by_upcase_table(int dir_fd);

// A name of the shape that probe makes: a number, a dash, letters.
bool is_letter_probe_name(std::string_view name);

}  // namespace ferrycopy
