#pragma once

// The copy tool's exit code: a set of bits, except kExitFatal, which stands alone.
inline constexpr int kExitCopied = 1;      // files were copied
inline constexpr int kExitExtras = 2;      // extra files or folders in the destination
inline constexpr int kExitMismatches = 4;  // a file met a folder of the same name
inline constexpr int kExitFailures = 8;    // something could not be copied, read or deleted
inline constexpr int kExitFatal = 16;      // nothing was done
