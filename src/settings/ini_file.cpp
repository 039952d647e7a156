#include "settings/ini_file.h"

#include <cstdint>
#include <utility>

#include "base/case_fold.h"
#include "base/error.h"
#include "base/utf.h"
#include "settings/file_io.h"

namespace ini {

namespace {

// --- Encodings ---------------------------------------------------------------
// In memory every text is UTF-8. A UTF-8 file is taken byte for byte, so bytes
// that are not valid UTF-8 come back unchanged on the next save. A UTF-16 file
// is converted; a lone surrogate is kept as its three-byte form (WTF-8) so
// that it goes back into the file as the same code unit.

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
        d.text = utf::Utf16BytesToUtf8(bytes.substr(2), utf::ByteOrder::LittleEndian);
    } else if (bytes.starts_with("\xFE\xFF")) {
        d.encoding = Encoding::Utf16BE;
        d.hasMark = true;
        d.text = utf::Utf16BytesToUtf8(bytes.substr(2), utf::ByteOrder::BigEndian);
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
            bytes += utf::Utf8ToUtf16Bytes(text, utf::ByteOrder::LittleEndian);
            return bytes;
        case Encoding::Utf16BE:
            if (hasMark) bytes = "\xFE\xFF";
            bytes += utf::Utf8ToUtf16Bytes(text, utf::ByteOrder::BigEndian);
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

// Only A to Z match a to z; everything else, and the length, must be equal.
bool SameName(std::string_view a, std::string_view b) {
    return casefold::EqualIgnoringAsciiCase(a, b);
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
            pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2U : 1U;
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

std::unique_ptr<File> File::Open(const std::string& fileName, const fileio::FileAccess& files) {
    const std::optional<std::string> bytes = files.Read(fileName);
    std::unique_ptr<File> file(new File);
    file->fileName_ = fileName;
    file->files_ = &files;
    file->hasFile_ = true;
    if (bytes) {
        Decoded d = Decode(*bytes);
        file->encoding_ = d.encoding;
        file->hasMark_ = d.hasMark;
        file->blocks_ = Parse(d.text);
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

void File::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (!FitsOneLine(section) || !FitsOneLine(key) || !FitsOneLine(value)) {
        throw CoreError("a settings name or value holds a line break");
    }
    std::vector<Block> before = blocks_;

    Block* target = nullptr;
    if (const Block* found = FindSection(section))
        target = &blocks_[static_cast<std::size_t>(found - blocks_.data())];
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
    if (hasFile_) {
        try {
            files_->Replace(fileName_, bytes);
        } catch (const CoreError&) {
            blocks_ = std::move(before);  // memory never runs ahead of the file
            throw;
        }
    }
    // Hold exactly what the file now says: values trimmed, keyless lines keyed.
    blocks_ = Parse(Decode(bytes).text);
}

}  // namespace ini
