/*
 * Puts one throwing interface over the system-specific functions in detail: their results become a
 * text, an empty optional or a CoreError naming the full path. SystemFiles offers the same two
 * calls as an object.
 */
#include "settings/file_io.h"

#include "base/error.h"

namespace fileio {

std::optional<std::string> ReadWholeFile(const std::string& fileName) {
    std::string bytes, reason;
    switch (detail::ReadWholeFile(fileName, bytes, reason)) {
        case detail::ReadResult::Read:
            return bytes;
        case detail::ReadResult::Missing:
            return std::nullopt;
        case detail::ReadResult::Failed:
            break;
    }
    throw CoreError("\"" + FullPath(fileName) + "\" could not be read: " + reason);
}

void ReplaceWholeFile(const std::string& fileName, std::string_view bytes) {
    if (!detail::ReplaceWholeFile(fileName, bytes)) {
        throw CoreError("\"" + FullPath(fileName) + "\" could not be written");
    }
}

const FileAccess& SystemFiles() {
    class System : public FileAccess {
    public:
        std::optional<std::string> Read(const std::string& fileName) const override {
            return ReadWholeFile(fileName);
        }
        void Replace(const std::string& fileName, std::string_view bytes) const override {
            ReplaceWholeFile(fileName, bytes);
        }
    };
    // Has no data of its own and is made on first use, so every caller can share the one
    // reference.
    static const System system;
    return system;
}

}  // namespace fileio
