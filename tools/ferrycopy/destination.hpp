// What a destination file system keeps of names, times and modes: whether it tells names
// apart by case, how finely it keeps modification times and whether they survive the close
// and the rename, whether a mode takes, and whether a rename can refuse to replace. Found once per
// file system, by a probe where the type alone does not say.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/case_fold.h"

namespace ferrycopy {

struct DestTraits {
    bool ignores_case = false;
    casefold::Scope case_scope = casefold::Scope::Ascii;  // with ignores_case
    // With Unicode's scope: the letters the file system's own table keeps apart from their
    // upper case, sorted (found by the probe; none where it could not ask).
    std::vector<char32_t> kept_letters;
    int64_t time_ticks = 1;  // modification times are kept to this many 100 ns ticks
    // The time set on a written file is lost by the time it has its name: a rename stamps
    // it anew (FAT through FUSE), or the close does (an SMB share, whose server stamps a
    // written file when it is closed). -1 not probed, 0 no, 1 yes.
    int rename_resets_time = -1;
    // Windows' naming rules hold here (NTFS, exFAT, FAT, an SMB share): a name Windows
    // cannot open is not written.
    bool windows_names = false;
    // renameat2's RENAME_NOREPLACE works here (not through most FUSE drivers).
    bool rename_noreplace = true;
    // A mode set on a new file is kept as set (not so on FAT, exFAT, most SMB shares).
    bool keeps_modes = true;
};

// The traits of the file system that holds the folder open at `dir_fd`. Local Linux file
// systems are known by type, and so are Windows' own as far as their naming rules go. Any other is
// probed with a few names, a written file, a mode, two time stamps and a rename in a short-lived
// temporary folder there, when `may_write`; the folder's own times are put back. Without a probe
// the type gives a guess.
DestTraits probe_destination(int dir_fd, bool may_write);

// False for a name Windows cannot open: one holding < > : " / \ | ? * or a control
// character, ending in a dot or a space, or a reserved device name (CON, PRN, AUX, NUL,
// COM1-9, COM¹-³, LPT1-9, LPT¹-³), with or without an extension.
bool windows_can_open(std::string_view name);

// Removes the probe's folder `name` in `dir_fd` that a killed run left behind: only the
// names the probe makes, and the folder once it is empty; whether the folder went.
bool remove_probe_leftover(int dir_fd, const char* name);

// The resolution times read back as `got` after being stamped as `set` show, both in 100 ns
// ticks: the coarsest step both readings sit on, and more than either difference.
int64_t resolution_from(const int64_t set[2], const int64_t got[2]);

}  // namespace ferrycopy
