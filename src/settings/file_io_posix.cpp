#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/file_io.h"

namespace fileio {

namespace {

// What a temporary file's name adds to the name of the file it replaces:
// ".tmp~" PID "~" attempt.
constexpr std::string_view kTempMark = ".tmp~";

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rename is only durable once the folder's entry is on disk too. Best
// effort: the new text is already complete whichever entry survives.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Whether a link may be followed: the user's own links are (dotfile managers
// make them), and root's; a link of any other user's could point the save,
// or the load, at any file the saver may write or read, wherever the folder
// lets that user make it.
bool MayFollow(const struct stat& st) {
    return st.st_uid == ::geteuid() || st.st_uid == 0;
}

// The file a name finally refers to, following symbolic links one by one, so
// that a link whose target does not exist yet names that target too.
// A loop, or a link that may not be followed, gives back a name that is
// still a link.
std::string FollowLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !MayFollow(st)) break;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) break;
        target.resize(static_cast<std::size_t>(n));
        // A relative target is relative to the folder holding the link.
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    return path;
}

// The file's new text beside it, then renamed over it. `old` is the file's
// status when it exists: the new file must get its mode, owner and group, and
// the temporary file is given up (Refused) wherever it cannot have them.
enum class Beside { Done, Refused, Failed };

Beside WriteBesideAndRename(const std::string& target, std::string_view bytes,
                            const struct stat* old) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + std::string(kTempMark) + std::to_string(::getpid()) + "~" +
               std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return errno == EACCES || errno == EPERM || errno == EROFS ? Beside::Refused
                                                                       : Beside::Failed;
        }
    }
    if (fd < 0) return Beside::Failed;

    const auto giveUp = [&](Beside result) {
        ::close(fd);
        ::unlink(temp.c_str());
        return result;
    };
    if (old) {
        // Root may hand the file back to its owner; anyone else keeps the
        // owner only by writing in place.
        if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) &&
            ::fchown(fd, old->st_uid, old->st_gid) != 0) {
            return giveUp(Beside::Refused);
        }
        if (::fchmod(fd, old->st_mode & 07777) != 0) return giveUp(Beside::Refused);
    }
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) return giveUp(Beside::Failed);
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return Beside::Failed;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // A sticky folder lets only the file's owner replace it.
        const bool refused = errno == EACCES || errno == EPERM;
        ::unlink(temp.c_str());
        return refused ? Beside::Refused : Beside::Failed;
    }
    SyncFolder(FolderOf(target));
    return Beside::Done;
}

// Rewrites an open file as an editor does when it may not replace it: room
// for the new text first, so that a full disk stops us before any byte has
// changed; then the text, the old tail cut off, and all of it to disk.
bool WriteInPlace(int fd, std::string_view bytes) {
#ifdef FALLOC_FL_KEEP_SIZE
    if (!bytes.empty() &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno == ENOSPC) {
        return false;
    }
#endif
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    return WriteAll(fd, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
           ::fsync(fd) == 0;
}

// "<base>.tmp~<pid>~<attempt>" with both numbers plain decimals: the PID, or
// 0 for any other name.
pid_t TemporaryFilesPid(std::string_view name, std::string_view base) {
    if (name.size() <= base.size() + kTempMark.size() || name.substr(0, base.size()) != base ||
        name.substr(base.size(), kTempMark.size()) != kTempMark) {
        return 0;
    }
    std::string_view rest = name.substr(base.size() + kTempMark.size());
    const auto tilde = rest.find('~');
    if (tilde == std::string_view::npos) return 0;
    const std::string_view pid = rest.substr(0, tilde), attempt = rest.substr(tilde + 1);
    const auto decimal = [](std::string_view digits) {
        return !digits.empty() && digits.size() <= 9 &&
               digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!decimal(pid) || !decimal(attempt)) return 0;
    return static_cast<pid_t>(std::stol(std::string(pid)));
}

bool ProcessRuns(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

namespace detail {

ReadResult ReadWholeFile(const std::string& fileName, std::string& bytes, std::string& reason) {
    // Read where a save would write: through the links that may be followed.
    const std::string target = FollowLinks(fileName);
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return detail::ReadResult::Missing;
        reason = std::strerror(errno);
        return detail::ReadResult::Failed;
    }
    if (S_ISLNK(st.st_mode)) {
        reason = MayFollow(st) ? std::strerror(ELOOP)
                               : "it is another user's link, and such a link is not followed";
        return detail::ReadResult::Failed;
    }
    if (!S_ISREG(st.st_mode)) return detail::ReadResult::Missing;

    // O_NONBLOCK so that a FIFO slipped in after the stat cannot hang us.
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return detail::ReadResult::Missing;
        reason = std::strerror(errno);
        return detail::ReadResult::Failed;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return detail::ReadResult::Missing;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            ::close(fd);
            bytes.clear();
            return detail::ReadResult::Failed;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return detail::ReadResult::Read;
}

bool ReplaceWholeFile(const std::string& fileName, std::string_view bytes) {
    const std::string target = FollowLinks(fileName);
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
        // No file yet (a link may point at it): a new one appears whole.
        return errno == ENOENT && WriteBesideAndRename(target, bytes, nullptr) == Beside::Done;
    }
    if (!S_ISREG(st.st_mode)) return false;  // a folder, a device, or a link loop
    // Root may open anything; a file nobody may write is read-only to it too.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    // Whether we may write the file is for the system to say, not the mode
    // bits: access lists, read-only mounts and such count too.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return false;
    bool ok = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A second name (hard link) may be anyone's way into another file:
        // the settings get a new file of their own, and the other name keeps
        // what it holds. Only a file of one name is ever written in place.
        const Beside beside = WriteBesideAndRename(target, bytes, &st);
        ok = beside == Beside::Done ||
             (beside == Beside::Refused && st.st_nlink == 1 && WriteInPlace(fd, bytes));
    }
    ::close(fd);
    return ok;
}

}  // namespace detail

void RemoveLeftoverTemporaries(const std::string& fileName) {
    const std::string target = FollowLinks(fileName);
    const std::string base = BaseOf(target);
    DIR* folder = ::opendir(FolderOf(target).c_str());
    if (!folder) return;
    // Root hands a replaced file back to its owner, temporary file included.
    struct stat settings {};
    const bool settingsExists = ::stat(target.c_str(), &settings) == 0;
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(folder)) {
        const pid_t pid = TemporaryFilesPid(entry->d_name, base);
        if (pid <= 0 || pid == ::getpid() || ProcessRuns(pid)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool ours =
            st.st_uid == self || (self == 0 && settingsExists && st.st_uid == settings.st_uid);
        if (S_ISREG(st.st_mode) && st.st_nlink == 1 && ours) {
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
        }
    }
    ::closedir(folder);
}

std::string FullPath(const std::string& fileName) {
    if (!fileName.empty() && fileName.front() == '/') return fileName;
    std::string folder;
    if (char* cwd = ::getcwd(nullptr, 0)) {
        folder = cwd;
        std::free(cwd);
    }
    if (folder.empty()) return fileName;
    if (folder.back() != '/') folder += '/';
    return folder + fileName;
}

}  // namespace fileio
