#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/file_io.h"

// An INI text file held in memory between reading it and writing it back.
// The reading, lookup and writing rules are the program's persisted format:
// users' existing files must come through a save exactly as these rules say.
namespace ini {

enum class Encoding { Utf8, Utf16LE, Utf16BE };

class File {
public:
    // Reads `fileName`, resolved against the working directory. No regular
    // file of that name (a folder counts as none) gives an empty object. A
    // file that exists but cannot be read throws CoreError naming the file
    // and the system's reason. Reads and writes go through `files`.
    static std::unique_ptr<File> Open(const std::string& fileName,
                                      const fileio::FileAccess& files = fileio::SystemFiles());
    // Parses text that is already in memory (UTF-8, or with a mark); it has
    // no file behind it, so writes only change the memory copy.
    static std::unique_ptr<File> FromText(std::string_view bytes);

    // The value after the quote rule; `defaultValue` only when the section
    // or the key is missing.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // Whether a text can be a section name, key or value: each is one line,
    // so a line break would make a second line of the rest.
    static bool FitsOneLine(std::string_view text);
    // Sets or adds the entry, then writes the whole file at once. Throws
    // CoreError when the file could not be written, or a text does not fit
    // one line; the file and this object are then unchanged.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // Names of the sections in file order (duplicates included).
    std::vector<std::string> SectionNames() const;
    // Key names of the first section of that name, in order.
    std::vector<std::string> KeyNames(std::string_view section) const;

    // The encoding found at the read, and whether the text began with a mark.
    Encoding FileEncoding() const { return encoding_; }
    bool HasMark() const { return hasMark_; }
    // The text a write would put into the file now.
    std::string ToBytes() const;

private:
    enum class EntryKind { Key, Comment, Keyless };
    struct Entry {
        EntryKind kind;
        std::string key;    // empty unless kind is Key
        std::string value;  // the comment's or the keyless line's whole text otherwise
    };
    struct Block {
        bool isSection;    // otherwise a comment block, named by its first line
        std::string name;  // the text between the brackets, or that comment line
        std::vector<Entry> entries;
    };

    File() = default;
    // Cuts UTF-8 text into lines and builds the blocks from them.
    static std::vector<Block> Parse(std::string_view text);
    std::string BuildText() const;
    const Block* FindSection(std::string_view section) const;

    std::string fileName_;  // as passed, so each write resolves it afresh
    const fileio::FileAccess* files_ = nullptr;
    bool hasFile_ = false;  // false for FromText: writes stay in memory
    Encoding encoding_ = Encoding::Utf8;
    bool hasMark_ = false;
    std::vector<Block> blocks_;
};

}  // namespace ini
