/*
 * Converts code page text to UTF-8 by way of UTF-16, using the system's own tables.
 */
#include "base/code_page.h"

#include <windows.h>

#include "base/utf.h"

namespace utf {

std::string CodePageToUtf8(std::string_view bytes, unsigned codePage) {
    // MultiByteToWideChar treats a zero length as an error.
    if (bytes.empty()) return {};
    int length = static_cast<int>(bytes.size());
    // With no output buffer, the call returns the size needed.
    int size = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    if (size <= 0) return ValidUtf8(bytes);  // a page this system does not have
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), size);
    return WideToUtf8(wide);
}

unsigned ConsoleCodePage() {
    return GetOEMCP();
}

}  // namespace utf
