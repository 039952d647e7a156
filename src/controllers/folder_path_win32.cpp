/*
 * Converts between UTF-8 folder text and the wide strings that Windows paths hold.
 */
#include "base/utf.h"
#include "controllers/folder_field.h"

std::filesystem::path FolderPath(const std::string& text) {
    return std::filesystem::path(utf::Utf8ToWide(text));
}

std::string FolderPathText(const std::filesystem::path& path) {
    return utf::WideToUtf8(path.native());
}
