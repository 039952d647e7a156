/*
 * Keeps a folder name's exact bytes behind the text a field can display, and decides where the
 * folder dialog opens. FolderText pairs the bytes given with their valid UTF-8 form, and hands the
 * bytes back as long as the field still shows that form. The dialog start is either an existing
 * folder or, failing that, the field's text unchanged.
 */
#include "windows/folder_field.h"

#include <system_error>

namespace {

constexpr char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD in UTF-8

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there
// starts none: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t SequenceLength(const std::string& text, std::size_t at) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second byte shuts out bad forms: E0 80 is overlong, ED A0 would start a
        // surrogate, and F4 90 would pass U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which would otherwise run past a sequence cut off at the
    // end.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string ValidUtf8(const std::string& text) {
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t length = SequenceLength(text, at)) {
            valid.append(text, at, length);
            at += length;
        } else {
            valid += kReplacement;
            // Moves on by one byte only, so good text after a broken sequence is kept: E2 82 41
            // becomes two U+FFFD and then "A".
            ++at;
        }
    }
    return valid;
}

const std::string& FolderText::Show(std::string given) {
    // Has to precede the move, which empties the source.
    shown_ = ValidUtf8(given);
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
        // A relative name counts from the working folder.
        const std::filesystem::path folder = named.is_absolute() ? named : workingFolder / named;
        std::error_code error;
        // With the error code, an unreadable or missing path is simply no folder instead of an
        // exception.
        if (std::filesystem::is_directory(folder, error)) {
            return {FolderPathText(folder), {}};
        }
    }
    return {std::nullopt, fieldText};
}

FolderDialogStart StartOfFolderDialog(const std::string& fieldText) {
    std::error_code error;
    // On failure this is an empty path, and relative names then stay relative.
    const std::filesystem::path working = std::filesystem::current_path(error);
    return StartOfFolderDialog(fieldText, working);
}
