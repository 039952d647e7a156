// Making what a run wrote durable: every destination file system it changed is flushed to
// its device before the run reports success, and before a move removes a source.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "unique_fd.hpp"

namespace ferrycopy {

class Flusher {
public:
    // Something was changed in the folder `dir_fd` (`dir_path`, with its slash) on the file
    // system `dev`: the file `name` was made there, if given. Called once the change is
    // done, so a flush that starts later covers it.
    void wrote(dev_t dev, int dir_fd, const std::string& dir_path,
               const std::string* name = nullptr);
    // Whether anything was written since the last flush.
    bool pending();

    struct Failure {
        int err;
        std::string where;  // the folder the run wrote to on the failing file system
    };
    // Flushes every file system written to since the last flush, all of them even after a
    // failure; the first failure, if any.
    std::optional<Failure> flush();

    // Bytes the system still has to write to its devices, or -1 where nobody can tell
    // (FUSE servers keep their own).
    int64_t unwritten();

private:
    struct Fs {
        dev_t dev = 0;
        UniqueFd dir;  // a folder there, to flush it by
        std::string path;
        bool per_file = false;
        bool dirty = false;
        // Where a flush of the whole file system does not reach the device (FUSE hands it to
        // a server that is never asked to), each file is flushed by itself: the files made
        // there since the last flush.
        std::vector<std::string> files;
    };
    Fs* find_locked(dev_t dev);
    std::mutex mu_;
    std::vector<Fs> fs_;
};

}  // namespace ferrycopy
