/*
 * The constructor tries random names under the system's temporary folder until it creates one,
 * then makes that the current directory; the destructor leaves the folder before deleting it. The
 * working directory belongs to the whole process, so code that uses relative names lands in this
 * folder, and objects whose lifetimes overlap must end in reverse order. The methods take names
 * relative to the folder, while the two free functions at the end accept any path. Contents pass
 * as raw bytes, without line-end translation.
 */
#pragma once

// A fresh folder that is the working directory while the object lives; the
// previous working directory comes back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder() : previous_(std::filesystem::current_path()) {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate =
                std::filesystem::temp_directory_path() / ("ferrydock-" + std::to_string(random()));
            // create_directory returns false when the folder already exists, so one left by
            // another run is not taken over; the next number is tried instead.
            if (std::filesystem::create_directory(candidate)) path_ = candidate;
        }
        if (path_.empty()) throw std::runtime_error("no temporary folder");
        std::filesystem::current_path(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        // Step out first, since Windows refuses to remove a process's current directory. The
        // error_code overloads keep failures here from throwing out of the destructor.
        std::filesystem::current_path(previous_, ignored);
        // Windows will not delete a read-only file.
        for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy's destructor would delete the folder while the first object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Root() const { return path_; }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
        out << bytes;
        // ASSERT_TRUE returns from the function it stands in, so this method has to return void.
        ASSERT_TRUE(out.good()) << name;
    }
    // A file that cannot be opened reads as an empty string; Exists tells the two apart.
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
    void MakeFolder(const std::string& name) const {
        std::filesystem::create_directory(Path(name));
    }
    // Permission bits only. On Windows only the write bits mean something:
    // they are the read-only attribute.
    unsigned Mode(const std::string& name) const {
        return static_cast<unsigned>(std::filesystem::status(Path(name)).permissions() &
                                     std::filesystem::perms::mask);
    }
    void Chmod(const std::string& name, unsigned mode) const {
        std::error_code error;
        std::filesystem::permissions(Path(name), static_cast<std::filesystem::perms>(mode), error);
        ASSERT_FALSE(error) << name << ": " << error.message();
    }
    // Everything in the folder, sorted: shows stray temporary files.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator gives no fixed order, so sorting lets tests compare the whole list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// Writes a file anywhere, making its folders first.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
