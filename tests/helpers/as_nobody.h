#pragma once

// Starting a test program as the unprivileged user nobody, wherever the build
// tree lives.
//
// A clone may sit in a folder only its owner may enter (a home of mode 0700),
// and nobody may then neither start a program from the build tree nor load
// anything from beside it. So such a program runs from a copy of its own in a
// fresh folder under /tmp that every user may enter, and nothing it needs
// depends on where the clone is.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

class ProgramForNobody {
public:
    explicit ProgramForNobody(const std::string& program) {
        char folder[] = "/tmp/ferrydock-as-nobody-XXXXXX";
        if (::mkdtemp(folder) == nullptr || ::chmod(folder, 0755) != 0) {
            throw std::runtime_error("no folder for a program nobody may start");
        }
        folder_ = folder;
        path_ = folder_ + "/" + std::filesystem::path(program).filename().string();
        std::filesystem::copy_file(program, path_);
        if (::chmod(path_.c_str(), 0755) != 0) {
            throw std::runtime_error("cannot make " + path_ + " executable");
        }
    }
    ~ProgramForNobody() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ProgramForNobody(const ProgramForNobody&) = delete;
    ProgramForNobody& operator=(const ProgramForNobody&) = delete;

    // The copy, to be started with Prefix() in front of it.
    const std::string& Path() const { return path_; }

    // The command that runs what follows it as nobody, without supplementary groups.
    static std::vector<std::string> Prefix() {
        return {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    // Only root can become another user.
    static bool Possible() { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }

private:
    std::string folder_;
    std::string path_;
};
