#pragma once

// The system's file access for the settings file, with the failures a test
// asks for.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "settings/file_io.h"

class FailingFiles : public fileio::FileAccess {
public:
    // The reason a refused read gives.
    static constexpr const char* kReadRefused = "refused by the test";

    // Every read of an existing regular file fails.
    bool readsFail = false;
    // The n-th replace from now (1: the next one) fails without touching
    // the file; 0: none does.
    mutable int replacesUntilFailure = 0;

    std::optional<std::string> Read(const std::string& fileName) const override {
        if (readsFail && std::filesystem::is_regular_file(fileName)) {
            throw CoreError("\"" + fileio::FullPath(fileName) +
                            "\" could not be read: " + kReadRefused);
        }
        return fileio::SystemFiles().Read(fileName);
    }
    void Replace(const std::string& fileName, std::string_view bytes) const override {
        if (replacesUntilFailure > 0 && --replacesUntilFailure == 0) {
            throw CoreError("\"" + fileio::FullPath(fileName) + "\" could not be written");
        }
        fileio::SystemFiles().Replace(fileName, bytes);
    }
};
