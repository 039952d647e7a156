/*
 * Passes folder text through byte for byte in both directions, without any conversion.
 */
#include "controllers/folder_field.h"

std::filesystem::path FolderPath(const std::string& text) {
    return std::filesystem::path(text);
}

std::string FolderPathText(const std::filesystem::path& path) {
    return path.native();
}
