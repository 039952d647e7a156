#include "settings/ini_file.h"

#include <cstdint>
#include <utility>

#include "settings/file_io.h"

namespace ini {

namespace {

// --- Encodings ---------------------------------------------------------------
// In memory every text is UTF-8. A UTF-8 file is taken byte for byte, so bytes
// that are not valid UTF-8 come back unchanged on the next save. A UTF-16 file
// is converted; a lone surrogate is kept as its three-byte form (WTF-8) so
// that it goes back into the file as the same code unit.

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    const auto unitAt = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    for (std::size_t u = 0; u < units; ++u) {
        const std::uint32_t unit = unitAt(2 * u);
        if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < units) {
            const std::uint32_t next = unitAt(2 * (u + 1));
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++u;
                continue;
            }
        }
        AppendUtf8(out, unit);  // lone surrogates included
    }
    // Half a code unit at the very end cannot be kept in UTF-16.
    if (bytes.size() % 2 != 0) AppendUtf8(out, kReplacement);
    return out;
}

// Decodes one code point at `i` and advances past it. Accepts the three-byte
// forms of surrogates (WTF-8); any other invalid byte gives U+FFFD on its own.
std::uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t length = 0;
    std::uint32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
        if (c == 0xE0) low = 0xA0;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    }
    if (length == 0 || i + length > s.size() || byte(i + 1) < low || byte(i + 1) > high) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    const auto put = [&](std::uint32_t unit) {
        const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t cp = NextCodePoint(text, i);
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

struct Decoded {
    Encoding encoding = Encoding::Utf8;
    bool hasMark = false;
    std::string text;
};

// The mark decides the encoding, tested in this order; no mark means UTF-8.
Decoded Decode(std::string_view bytes) {
    Decoded d;
    if (bytes.starts_with("\xFF\xFE")) {
        d.encoding = Encoding::Utf16LE;
        d.hasMark = true;
        d.text = Utf16ToUtf8(bytes.substr(2), false);
    } else if (bytes.starts_with("\xFE\xFF")) {
        d.encoding = Encoding::Utf16BE;
        d.hasMark = true;
        d.text = Utf16ToUtf8(bytes.substr(2), true);
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
        d.hasMark = true;
        d.text = bytes.substr(3);
    } else {
        d.text = bytes;
    }
    return d;
}

std::string Encode(std::string_view text, Encoding encoding, bool hasMark) {
    // Appended piece by piece: GCC 12 warns falsely about string + string&&.
    std::string bytes;
    switch (encoding) {
        case Encoding::Utf16LE:
            if (hasMark) bytes = "\xFF\xFE";
            bytes += Utf8ToUtf16(text, false);
            return bytes;
        case Encoding::Utf16BE:
            if (hasMark) bytes = "\xFE\xFF";
            bytes += Utf8ToUtf16(text, true);
            return bytes;
        case Encoding::Utf8:
            break;
    }
    if (hasMark) bytes = "\xEF\xBB\xBF";
    bytes += text;
    return bytes;
}

// --- Names and values --------------------------------------------------------

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only A to Z match a to z; everything else, and the length, must be equal.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool Findable(std::string_view name) {
    return !name.empty() && name.front() != ';';
}

// A value wrapped in one matching pair of quotes loses that pair.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

// --- Reading -------------------------------------------------------------------

std::vector<File::Block> File::Parse(std::string_view text) {
    std::vector<Block> blocks;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A line ends at CR LF, a lone LF or a lone CR.
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end;
        if (pos < text.size()) {
            pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
        }
        if (line.empty()) continue;

        const bool comment = line.front() == ';';
        if (comment && blocks.empty()) {
            blocks.push_back({false, std::string(line), {}});
        } else if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            blocks.push_back({true, std::string(line.substr(1, line.size() - 2)), {}});
        } else if (blocks.empty()) {
            // Text before the first section or comment belongs nowhere.
        } else if (comment) {
            blocks.back().entries.push_back({EntryKind::Comment, {}, std::string(line)});
        } else if (const auto eq = line.find('='); eq != std::string_view::npos) {
            blocks.back().entries.push_back({EntryKind::Key, std::string(Trim(line.substr(0, eq))),
                                             std::string(Trim(line.substr(eq + 1)))});
        } else {
            blocks.back().entries.push_back({EntryKind::Keyless, {}, std::string(line)});
        }
    }
    return blocks;
}

std::unique_ptr<File> File::Open(const std::string& fileName, OpenError* error) {
    std::string bytes, reason;
    const fileio::ReadResult result = fileio::ReadWholeFile(fileName, bytes, reason);
    if (result == fileio::ReadResult::Failed) {
        if (error) *error = {fileio::FullPath(fileName), reason};
        return nullptr;
    }
    std::unique_ptr<File> file(new File);
    file->fileName_ = fileName;
    file->hasFile_ = true;
    if (result == fileio::ReadResult::Read) {
        Decoded d = Decode(bytes);
        file->encoding_ = d.encoding;
        file->hasMark_ = d.hasMark;
        file->blocks_ = Parse(d.text);
    }
    return file;
}

std::unique_ptr<File> File::Open(const std::string& fileName, std::string* error) {
    OpenError detail;
    std::unique_ptr<File> file = Open(fileName, &detail);
    if (!file && error) {
        *error = "The file \"" + detail.fullPath + "\" could not be read: " + detail.reason;
    }
    return file;
}

std::unique_ptr<File> File::FromText(std::string_view bytes) {
    std::unique_ptr<File> file(new File);
    Decoded d = Decode(bytes);
    file->encoding_ = d.encoding;
    file->hasMark_ = d.hasMark;
    file->blocks_ = Parse(d.text);
    return file;
}

// --- Lookup --------------------------------------------------------------------

const File::Block* File::FindSection(std::string_view section) const {
    if (!Findable(section)) return nullptr;
    for (const Block& block : blocks_) {
        if (block.isSection && SameName(block.name, section)) return &block;
    }
    return nullptr;
}

std::string File::ReadString(std::string_view section, std::string_view key,
                             std::string_view defaultValue) const {
    if (const Block* block = FindSection(section); block && Findable(key)) {
        for (const Entry& entry : block->entries) {
            if (entry.kind == EntryKind::Key && SameName(entry.key, key)) {
                return std::string(Unquote(entry.value));
            }
        }
    }
    return std::string(defaultValue);
}

std::vector<std::string> File::SectionNames() const {
    std::vector<std::string> names;
    for (const Block& block : blocks_) {
        if (block.isSection) names.push_back(block.name);
    }
    return names;
}

std::vector<std::string> File::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    if (const Block* block = FindSection(section)) {
        for (const Entry& entry : block->entries) {
            if (entry.kind == EntryKind::Key) names.push_back(entry.key);
        }
    }
    return names;
}

// --- Update and writing ----------------------------------------------------------

std::string File::BuildText() const {
    std::string text;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const Block& block = blocks_[b];
        text += block.isSection ? "[" + block.name + "]" : block.name;
        text += "\r\n";
        for (const Entry& entry : block.entries) {
            // A keyless line comes back with "=" in front: its key is empty.
            if (entry.kind != EntryKind::Comment) text += entry.key + "=";
            text += entry.value;
            text += "\r\n";
        }
        if (block.isSection && b + 1 < blocks_.size()) text += "\r\n";
    }
    return text;
}

std::string File::ToBytes() const {
    return Encode(BuildText(), encoding_, hasMark_);
}

bool File::FitsOneLine(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

bool File::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (!FitsOneLine(section) || !FitsOneLine(key) || !FitsOneLine(value)) return false;
    std::vector<Block> before = blocks_;

    Block* target = nullptr;
    if (const Block* found = FindSection(section)) target = &blocks_[found - blocks_.data()];
    if (!target) {
        blocks_.push_back({true, std::string(section), {}});
        target = &blocks_.back();
    }
    Entry* entry = nullptr;
    if (Findable(key)) {
        for (Entry& e : target->entries) {
            if (e.kind == EntryKind::Key && SameName(e.key, key)) {
                entry = &e;
                break;
            }
        }
    }
    if (entry) {
        entry->value = value;  // the key keeps the letter case it has in the file
    } else {
        target->entries.push_back({EntryKind::Key, std::string(key), std::string(value)});
    }

    const std::string bytes = ToBytes();
    if (hasFile_ && !fileio::ReplaceWholeFile(fileName_, bytes)) {
        blocks_ = std::move(before);  // memory never runs ahead of the file
        return false;
    }
    // Hold exactly what the file now says: values trimmed, keyless lines keyed.
    blocks_ = Parse(Decode(bytes).text);
    return true;
}

}  // namespace ini
