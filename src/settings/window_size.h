#pragma once

#include <optional>

// The copy window's size, kept between runs in a file of its own beside the
// settings file: the settings file holds only the keys its readers know.
// Neither read nor written when the settings file is not used.
inline constexpr const char* kWindowSizeFileName = "Ferrydock-window.ini";

struct WindowSize {
    int width = 0;
    int height = 0;
};

// The size last saved; none without a file, or with one that does not hold
// a sensible size.
std::optional<WindowSize> LoadCopyWindowSize(bool useSettingsFile);
// Saves the size; a file that cannot be written loses only the size.
void SaveCopyWindowSize(bool useSettingsFile, WindowSize size);
