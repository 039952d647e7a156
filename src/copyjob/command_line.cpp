/*
 * Converts between argument lists and command-line text, keeping no state between calls.
 * ComposeCommandLine joins items that QuoteItem has wrapped where needed. SplitWindowsArguments
 * honours quotes and backslashes, while Tokenize gives them no meaning and cuts at every
 * separator.
 */
#include "copyjob/command_line.h"

namespace {

bool IsTokenSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace

std::vector<std::string> Tokenize(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsTokenSeparator(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !IsTokenSeparator(text[i])) ++i;
        // Separators at the end of the text leave `start` at its end; this test keeps an empty
        // token out.
        if (i > start) tokens.emplace_back(text.substr(start, i - start));
    }
    return tokens;
}

std::string QuoteItem(const std::string& item) {
    const bool wrap = item.find(' ') != std::string::npos && item.find('"') == std::string::npos;
    if (!wrap) return item;
    // Backslashes right before the closing quote would escape it for the
    // receiving program; doubling them makes them plain backslashes again.
    std::size_t trailing = 0;
    while (trailing < item.size() && item[item.size() - 1 - trailing] == '\\') ++trailing;
    return '"' + item + std::string(trailing, '\\') + '"';
}

std::string ComposeCommandLine(const std::string& executable,
                               const std::vector<std::string>& parameters) {
    std::string line = QuoteItem(executable);
    for (const std::string& parameter : parameters) {
        line += ' ';
        line += QuoteItem(parameter);
    }
    return line;
}

std::vector<std::string> SplitWindowsArguments(std::string_view text) {
    std::vector<std::string> arguments;
    std::string current;
    // Tells an empty argument from none: a bare "" sets this without adding a character, so an
    // empty string is still pushed.
    bool inArgument = false;
    bool inQuotes = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!inQuotes && (c == ' ' || c == '\t')) {
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            std::size_t count = 0;
            while (i < text.size() && text[i] == '\\') ++count, ++i;
            if (i < text.size() && text[i] == '"') {
                // Each pair gives one backslash. Three before a quote give one backslash and a
                // literal quote; two give one backslash and leave the quote for the next pass,
                // where it opens or closes a group.
                current.append(count / 2, '\\');
                if (count % 2 == 1) {
                    current += '"';
                    ++i;
                }
            } else {
                current.append(count, '\\');
            }
            continue;
        }
        if (c == '"') {
            // inQuotes stays set, so "a""b c" is the single argument a"b c.
            if (inQuotes && i + 1 < text.size() && text[i + 1] == '"') {
                current += '"';
                i += 2;
            } else {
                inQuotes = !inQuotes;
                ++i;
            }
            continue;
        }
        current += c;
        ++i;
    }
    // The last argument has no separator after it, and an unclosed quote also ends here.
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}
