/*
 * Turns progress records into lines of text and such lines back into records. One table gives each
 * kind its word and its count of number and text fields, and both directions follow it, so writer
 * and reader agree on the layout. ProgressLine writes the word, the numbers and then the escaped
 * texts. On the way back, Feed gathers bytes up to a newline and ParseLine splits, checks and
 * unescapes the line before the handler gets the record. Escaping leaves tab and newline as
 * separators only, so a line can be split before its fields are unescaped.
 */
#include "contract/progress_channel.h"

#include <charconv>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

struct KindName {
    std::string_view name;
    ProgressRecord::Kind kind;
    // At most 2, since ProgressLine and ParseLine index arrays of two numbers with it.
    std::size_t numbers;  // numeric fields before the text fields
    std::size_t texts;
};

// A new kind needs a row here: without one NameOf falls back to the last row, and the record would
// go out as "end".
constexpr KindName kKinds[] = {
    {"tool", ProgressRecord::Kind::Tool, 1, 1},
    {"found", ProgressRecord::Kind::Found, 2, 0},
    {"listed", ProgressRecord::Kind::Listed, 2, 0},
    {"file", ProgressRecord::Kind::File, 1, 1},
    {"done", ProgressRecord::Kind::Done, 2, 0},
    {"within", ProgressRecord::Kind::Within, 2, 0},
    {"flushing", ProgressRecord::Kind::Flushing, 1, 0},
    {"deleted", ProgressRecord::Kind::Deleted, 1, 1},
    {"failed", ProgressRecord::Kind::Failed, 1, 2},
    {"summary", ProgressRecord::Kind::Summary, 0, 1},
    {"end", ProgressRecord::Kind::End, 1, 0},
};

const KindName& NameOf(ProgressRecord::Kind kind) {
    for (const KindName& known : kKinds) {
        if (known.kind == kind) return known;
    }
    return kKinds[std::size(kKinds) - 1];  // every kind is in the table
}

std::optional<std::int64_t> Number(std::string_view field) {
    std::int64_t value = 0;
    // The whole field must be a decimal number that fits: "-1" passes, while "12x", "+5", " 7" and
    // an empty field give nothing.
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size() || field.empty()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (true) {
        const std::size_t tab = line.find('\t');
        // Without a tab this takes the rest of the line, so even an empty line yields one empty
        // field and ParseLine can read fields[0] unchecked.
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    return fields;
}

}  // namespace

std::optional<int> ProgressFdFromVariable(std::string_view value) {
    const std::optional<std::int64_t> fd = Number(value);
    if (!fd || *fd <= 2 || *fd > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*fd);
}

std::string ProgressLine(const ProgressRecord& record) {
    const KindName& known = NameOf(record.kind);
    std::string line(known.name);
    const std::int64_t numbers[] = {record.first, record.second};
    for (std::size_t i = 0; i < known.numbers; ++i)
        line.append(1, '\t').append(std::to_string(numbers[i]));
    // The reason goes before the path, and ParseLine reads them back in that order.
    if (known.texts == 2) line.append(1, '\t').append(EscapeProgressText(record.reason));
    if (known.texts >= 1) line.append(1, '\t').append(EscapeProgressText(record.text));
    line += '\n';
    return line;
}

std::string EscapeProgressText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string UnescapeProgressText(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and stays as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const char next = text[++i];
        // Any other escaped character stands for itself, which also turns a doubled backslash into
        // one.
        plain += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    }
    return plain;
}

void ProgressParser::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        if (newline == std::string_view::npos) {
            pending_.append(bytes);
            return;
        }
        if (pending_.empty()) {
            ParseLine(bytes.substr(0, newline));
        } else {
            pending_.append(bytes.substr(0, newline));
            // The exchange empties pending_ before the handler runs, and the temporary string it
            // returns outlives the call, so the views into it stay valid.
            ParseLine(std::exchange(pending_, {}));
        }
        bytes.remove_prefix(newline + 1);
    }
}

void ProgressParser::ParseLine(std::string_view line) {
    const std::vector<std::string_view> fields = Fields(line);
    for (const KindName& known : kKinds) {
        if (fields[0] != known.name) continue;
        // "done" with one number has two fields where three are due, so the line is dropped.
        if (fields.size() != 1 + known.numbers + known.texts) return;
        ProgressRecord record;
        record.kind = known.kind;
        std::int64_t* numbers[] = {&record.first, &record.second};
        for (std::size_t i = 0; i < known.numbers; ++i) {
            const std::optional<std::int64_t> value = Number(fields[1 + i]);
            if (!value) return;
            *numbers[i] = *value;
        }
        const std::size_t firstText = 1 + known.numbers;
        if (known.texts == 2) {
            record.reason = UnescapeProgressText(fields[firstText]);
            record.text = UnescapeProgressText(fields[firstText + 1]);
        } else if (known.texts == 1) {
            record.text = UnescapeProgressText(fields[firstText]);
        }
        handler_(record);
        return;
    }
}
