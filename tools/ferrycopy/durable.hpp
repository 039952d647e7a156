// Making what a run wrote durable: every destination file system it changed is flushed to
// its device before the run reports success, and before a move removes a source.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "unique_fd.hpp"

namespace ferrycopy {

class Flusher {
public:
    // Something was changed in the folder `dir_fd` (`dir_path`, with its slash) on the file
    // system `dev`: the file `name` was made or changed there, if given. Called once the
    // change is done, so a flush that starts later covers it.
    // `bytes`: how much data the change wrote.
    void wrote(dev_t dev, int dir_fd, const std::string& dir_path,
               const std::string* name = nullptr, uint64_t bytes = 0);
    // Only the properties (times, mode) of `name` in `dir_fd`, or of the folder itself, were
    // changed: nothing but metadata, which a file system with one journal makes durable in
    // order, all of it with the flush of the last change.
    void stamped(dev_t dev, int dir_fd, const std::string& dir_path,
                 const std::string* name = nullptr);
    // Whether anything was written since the last flush.
    bool pending();

    struct Failure {
        int err;            // 0: abandoned on a stop, the flush still under way
        std::string where;  // the folder the run wrote to on the failing file system
    };
    // Flushes every file system written to since the last flush, all of them even after a
    // failure; the first failure, if any. A stop abandons a flush that has not ended.
    std::optional<Failure> flush();

    // Bytes the system still has to write to its devices, or -1 where nobody can tell
    // (FUSE servers keep their own count).
    int64_t unwritten();

    // The driver of some file system written to says a flush is done without writing its
    // volume out (fusefat): what was written there may not be on the device, whatever the
    // flush returned. Its mount's type, or empty.
    std::string unflushable();

private:
    struct Fs {
        dev_t dev = 0;
        UniqueFd dir;  // a folder there, to flush it by
        std::string path;
        bool dirty = false;
        // FUSE: a flush of the file system does not reach the server, which is asked
        // itself by an fsync of a file made there (exfat-fuse then writes out the whole
        // volume). One file, the last made: a share whose close already waited for each
        // file is not asked again per file.
        bool fuse = false;
        std::string last_file;
        std::string unflushable;  // the driver's name, where it ignores flushes
        // Elsewhere, what was changed since the last flush, while it is a few entries: a
        // flush of just those does not wait for every other program's data on that disk.
        std::vector<std::string> changed;
        uint64_t changed_bytes = 0;
        bool many = false;
        // ext4 with its journal: metadata reaches the device in the order it was changed,
        // so while only metadata changed since the last flush, one fsync of the file
        // changed last covers it all, and waits for no other program's data. Only while the
        // changes came from one thread: then the one told last is the one made last.
        bool one_journal = false;
        bool contents = false;
        std::string last_changed;
        std::thread::id last_thread;
        bool threads_mixed = false;
    };
    Fs* find_locked(dev_t dev, int dir_fd, const std::string& dir_path);
    void note_locked(Fs& f, const std::string& dir_path, const std::string* name, bool contents);
    std::mutex mu_;
    std::vector<Fs> fs_;
};

}  // namespace ferrycopy
