#include "progress_impl.hpp"

namespace ferrycopy {

std::string escape_progress_text(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

template class BasicProgress<std::chrono::steady_clock>;

Progress& progress_channel() {
    static Progress channel;
    return channel;
}

}  // namespace ferrycopy
