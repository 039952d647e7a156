#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whole-file reads and atomic whole-file replacement, the only places where
// the settings file meets the system. File names are UTF-8 and resolved
// against the working directory at each call.
namespace fileio {

// The whole file, or nothing when there is no regular file of that name (a
// folder counts as none). A file that exists but cannot be read throws
// CoreError: "<full path>" could not be read: <the system's reason>.
std::optional<std::string> ReadWholeFile(const std::string& fileName);

// Replaces the file's whole content. A symbolic link of the user's own or
// root's is written through to its target, even one that does not exist yet;
// another user's link is not followed, here or by the read. A file we may not
// write is left as it is, and so is a read-only one. Where the folder lets
// us, and the file keeps its owner, group and mode that way, a temporary file
// beside it is written, flushed to disk and renamed over it, so the file
// holds either its old text or the new one; otherwise a file of one name is
// rewritten in place and flushed. A file with a second name (hard link) is
// never written through it. Throws CoreError when nothing could be written (a folder has the
// name, the file is read-only, the disk is full before the first byte
// changed).
void ReplaceWholeFile(const std::string& fileName, std::string_view bytes);

// Removes the temporary files that saves of this file by runs that have
// since ended left beside it (a run killed during its save). Only regular
// files with the temporary files' name pattern, made by a process that no
// longer runs and owned as ours would be, are removed; best effort.
void RemoveLeftoverTemporaries(const std::string& fileName);

// The name made absolute against the working directory, for messages.
std::string FullPath(const std::string& fileName);

// The settings file's way to the system, as one small interface: the
// program always has SystemFiles(), the two functions above; a test hands in
// its own to make a read or a write fail where the system would not.
class FileAccess {
public:
    virtual ~FileAccess() = default;
    virtual std::optional<std::string> Read(const std::string& fileName) const = 0;
    virtual void Replace(const std::string& fileName, std::string_view bytes) const = 0;
};
const FileAccess& SystemFiles();

namespace detail {
enum class ReadResult {
    Read,     // `bytes` holds the whole file
    Missing,  // no regular file of that name (a folder counts as none)
    Failed,   // the file exists but could not be read; `reason` says why
};
// The system-specific halves, one per system.
ReadResult ReadWholeFile(const std::string& fileName, std::string& bytes, std::string& reason);
bool ReplaceWholeFile(const std::string& fileName, std::string_view bytes);
}  // namespace detail

}  // namespace fileio
