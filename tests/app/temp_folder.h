/*
 * Gives a test a working directory of its own and helpers that write and read whole files byte for
 * byte. The constructor notes the current directory, then empties, recreates and enters the new
 * one; the destructor goes back and deletes it. The working directory belongs to the whole
 * process, so two of these objects must be nested, not interleaved.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh folder that is the working directory for the test's lifetime.
class TempWorkingFolder {
public:
    explicit TempWorkingFolder(const std::string& name)
        : old_(std::filesystem::current_path()),
          path_(std::filesystem::temp_directory_path() /
                ("ferrydock-" + name + "-" + std::to_string(getpid()))) {
        // Process ids are reused, so a run that was cut short may have left files under this name.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        std::filesystem::current_path(path_);
    }
    ~TempWorkingFolder() {
        // Go back before deleting, or the process would stand in a removed folder.
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(path_);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path old_, path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
