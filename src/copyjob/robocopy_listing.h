#pragma once

#include <string>
#include <vector>

#include "copyjob/launcher.h"

// Counting ahead for the system's copy tool, as ferrycopy counts before it
// copies: the same command with /L (list only: nothing is copied, deleted
// or stamped), read by RobocopyParser in listing mode for the "found" and
// "listed" totals.

// The option arguments as the tool receives them from the composed
// command line (quotes taken off, an option split over several tokens
// joined).
std::vector<std::string> ReceivedOptions(const std::vector<std::string>& optionTokens);

// Whether `program` (a path as the search found it) is the system's copy
// tool, by its file name: only that tool is run a second time to count
// ahead; another program may not know /L and would copy twice.
bool IsTheSystemsCopyTool(const std::string& program);

// Whether a listing run tells anything: not when the run lists already
// (/L) or prints no file lines (/NFL), nor with /QUIT, which only shows the
// command line.
bool ListingPays(const std::vector<std::string>& optionTokens);

// Whether the run removes from the destination what the source lacks
// (/MIR, /PURGE; never under /L).
bool RunDeletes(const std::vector<std::string>& optionTokens);

// The listing run for a copy run: the same program, folders and options,
// without those that write files (the log options, which would start the
// user's log anew, /TEE, /SAVE:), and with /L /BYTES (exact sizes)
// /NP /NDL /NJH /NJS (no percentages, folder lines, header or table).
LaunchRequest ListingRequest(const LaunchRequest& copy);
