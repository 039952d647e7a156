/*
 * Converts folder names through UTF-16, because a path built from narrow text would use the ANSI
 * code page.
 */
#include "windows/folder_field.h"
#include "windows/utf16_win32.h"

std::filesystem::path FolderPath(const std::string& text) {
    return std::filesystem::path(Utf8ToWide(text));
}

std::string FolderPathText(const std::filesystem::path& path) {
    return WideToUtf8(path.native());
}
