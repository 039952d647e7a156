/*
 * Gives a test a uniquely named folder under the system's temporary directory and makes it
 * current, so that relative names used by the tested code land where the helper methods look. The
 * working directory belongs to the whole process, so objects that overlap must be destroyed in
 * reverse order, as nested scopes do.
 */
#pragma once

// A fresh folder that is the working directory while the object lives; the
// previous working directory comes back afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder() : previous_(std::filesystem::current_path()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ferrydock-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs the string's own buffer, and the final
        // name is known only afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~TempFolder() {
        // Leaves the folder before deleting it. The error_code overloads keep file system errors
        // from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the same folder a second time.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path(const std::string& name) const { return (path_ / name).string(); }

    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << name;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        // A file that cannot be opened reads as an empty string.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
    void MakeFolder(const std::string& name) const {
        std::filesystem::create_directory(Path(name));
    }
    // Permission bits only.
    unsigned Mode(const std::string& name) const {
        struct stat st {};
        return ::stat(Path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    void Chmod(const std::string& name, unsigned mode) const {
        ASSERT_EQ(::chmod(Path(name).c_str(), mode), 0) << name;
    }
    // Everything in the folder, sorted: shows stray temporary files.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};
