/*
 * Converts code page text to UTF-8 through iconv, and falls back to UTF-8 validation when the page
 * is UTF-8 already or iconv cannot open it.
 */
#include "base/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "base/utf.h"

namespace utf {

namespace {

constexpr unsigned kUtf8CodePage = 65001;

// glibc knows the Windows pages by their number ("CP850").
std::string Convert(iconv_t converter, std::string_view bytes) {
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    std::size_t left = bytes.size();
    // Each pass starts with an empty buffer, so output larger than 4096 bytes is collected in
    // pieces.
    while (left > 0) {
        char* next = buffer;
        std::size_t room = sizeof buffer;
        std::size_t result = iconv(converter, &in, &left, &next, &room);
        out.append(buffer, static_cast<std::size_t>(next - buffer));
        // E2BIG only means the buffer is full, and the next pass goes on from `in`.
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";  // a sequence the page does not define
            // Skipping one byte guarantees progress; iconv leaves `in` at the sequence it refused.
            ++in;
            --left;
        }
    }
    return out;
}

}  // namespace

std::string CodePageToUtf8(std::string_view bytes, unsigned codePage) {
    if (codePage == kUtf8CodePage) return ValidUtf8(bytes);
    std::string name = "CP" + std::to_string(codePage);
    iconv_t converter = iconv_open("UTF-8", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return ValidUtf8(bytes);
    std::string out = Convert(converter, bytes);
    iconv_close(converter);
    return out;
}

unsigned ConsoleCodePage() {
    return kUtf8CodePage;
}

}  // namespace utf
