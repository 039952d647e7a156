#include "settings/window_size.h"

#include <charconv>
#include <memory>
#include <string>

#include "base/error.h"
#include "settings/ini_file.h"

namespace {

constexpr const char* kSection = "CopyWindow";
// Beyond any screen: a damaged file does not make a window no one can use.
constexpr int kLargest = 100000;
constexpr int kSmallest = 100;

std::optional<int> Number(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < kSmallest || value > kLargest) return std::nullopt;
    return value;
}

}  // namespace

std::optional<WindowSize> LoadCopyWindowSize(bool useSettingsFile) {
    if (!useSettingsFile) return std::nullopt;
    try {
        const std::unique_ptr<ini::File> file = ini::File::Open(kWindowSizeFileName);
        const std::optional<int> width = Number(file->ReadString(kSection, "Width", ""));
        const std::optional<int> height = Number(file->ReadString(kSection, "Height", ""));
        if (!width || !height) return std::nullopt;
        return WindowSize{*width, *height};
    } catch (const CoreError&) {
        return std::nullopt;  // unreadable: the window opens at its own size
    }
}

void SaveCopyWindowSize(bool useSettingsFile, WindowSize size) {
    if (!useSettingsFile) return;
    try {
        const std::unique_ptr<ini::File> file = ini::File::Open(kWindowSizeFileName);
        file->WriteString(kSection, "Width", std::to_string(size.width));
        file->WriteString(kSection, "Height", std::to_string(size.height));
    } catch (const CoreError&) {
        // Only the size is lost; the window opens at its own next time.
    }
}
