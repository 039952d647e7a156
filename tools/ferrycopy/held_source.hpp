// Removing the source of a complete copy (/MOV) without losing a write: the source is held
// under a private name while the tool makes sure nothing writes to it, and goes back under
// a visible name whenever it stays.
#pragma once

#include <sys/stat.h>
#include <string>

namespace ferrycopy {

// Removes the source of a complete copy, `was` being what the copy saw of it: only while
// nothing can be writing to it, it is unchanged since its contents were read, and its name
// still leads to it. A followed link loses only the link. 0, kChanged, kInUse or errno. On
// any failure the source stays: under its name, or, where a new file took that name
// meanwhile, under the name put in `left_as`.
int remove_copied_source(int src_dir, const char* name, bool follow_link, const struct stat& was,
                         std::string& left_as);

// Gives the file held under `hold` a visible name again: `name` if nothing is there, else
// the first free "name~N"; no file is ever replaced. Returns the name it now has (`hold`
// itself when no name could be taken).
std::string put_back(int dir, const std::string& hold, const std::string& name);

}  // namespace ferrycopy
