/*
 * Pairs a folder's exact bytes with the text shown for them, and turns a field's text into the
 * folder dialog's starting point, leaving the platform's encoding to FolderPath and
 * FolderPathText.
 */
#include "controllers/folder_field.h"

#include <system_error>

#include "base/utf.h"

const std::string& FolderText::Show(std::string given) {
    // Has to precede the move below: afterwards `given` no longer reliably holds the bytes to
    // convert.
    shown_ = utf::ValidUtf8(given);
    given_ = std::move(given);
    return shown_;
}

std::string FolderText::Read(const std::string& shown) const {
    return shown == shown_ ? given_ : shown;
}

FolderDialogStart StartOfFolderDialog(const std::string& fieldText,
                                      const std::filesystem::path& workingFolder) {
    if (!fieldText.empty()) {
        const std::filesystem::path named = FolderPath(fieldText);
        const std::filesystem::path folder = named.is_absolute() ? named : workingFolder / named;
        std::error_code error;
        // With the error_code overload a missing or unreadable folder gives false instead of
        // throwing, and the text ends up in the name box.
        if (std::filesystem::is_directory(folder, error)) {
            return {FolderPathText(folder), {}};
        }
    }
    return {std::nullopt, fieldText};
}

FolderDialogStart StartOfFolderDialog(const std::string& fieldText) {
    std::error_code error;
    const std::filesystem::path working = std::filesystem::current_path(error);
    return StartOfFolderDialog(fieldText, working);
}
