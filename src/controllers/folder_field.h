#pragma once

#include <filesystem>
#include <optional>
#include <string>

// What a folder field shows and what it gives back. Folder names are bytes:
// on Linux a folder may be named in Latin-1, and the settings file keeps such
// bytes as they are. A window can only show Unicode text, so the field shows
// a readable form, and as long as that shown text is untouched it gives back
// the bytes it was given, not the altered form.
class FolderText {
public:
    // Remembers `given` and returns the text to show: utf::ValidUtf8(given).
    const std::string& Show(std::string given);

    // The folder text for what the field shows now: the bytes last given
    // while `shown` is exactly what Show returned, otherwise `shown` itself.
    std::string Read(const std::string& shown) const;

private:
    std::string given_;
    std::string shown_;
};

// Where the folder dialog opens for a field's text: in the folder the text
// names when that folder exists (a relative text is taken from the working
// folder), with an empty name box; otherwise in the dialog's default place,
// with the field's whole text in the name box.
struct FolderDialogStart {
    std::optional<std::string> folder;  // absolute; none: the default place
    std::string nameBox;
};
FolderDialogStart StartOfFolderDialog(const std::string& fieldText,
                                      const std::filesystem::path& workingFolder);
FolderDialogStart StartOfFolderDialog(const std::string& fieldText);

// The path a folder text names, and back: the text is the system's own
// bytes on Linux and UTF-8 on Windows.
std::filesystem::path FolderPath(const std::string& text);
std::string FolderPathText(const std::filesystem::path& path);
