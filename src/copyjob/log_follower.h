#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The log the system's copy tool writes where the user's options ask for
// one: /LOG:file and /UNILOG:file start it anew, /LOG+: and /UNILOG+:
// append; the /UNI forms write UTF-16LE, the others the console's code page.
struct ToolLog {
    std::string path;  // as the tool reads it; relative to the tool's working folder
    bool append = false;
    bool unicode = false;
};

// The log the option tokens name, read as the tool will read them from the
// command line they are composed into; the last one where several are given.
// The tokens are left as they are.
std::optional<ToolLog> FindToolLog(const std::vector<std::string>& optionTokens);

// Follows the log while the tool writes it, handing out what has been added.
// Make it before the tool starts: a log started anew is read from its
// beginning once the tool has changed it (until then it still holds an
// earlier run's lines); an appended log from the size it had here. The file
// is opened with every sharing mode, so the tool can go on writing (and the
// user delete it).
class LogFollower {
public:
    explicit LogFollower(ToolLog log);
    ~LogFollower();
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;

    const ToolLog& Log() const { return log_; }
    // The bytes added since the last call, as written (ToolTextDecoder
    // makes text of them); empty while there is nothing new. A last line
    // may be cut short: the rest comes with a later call.
    std::string ReadAdded();

private:
    // What can tell an earlier run's log from the tool's new one.
    struct Stamp {
        bool exists = false;
        std::int64_t size = 0;
        std::int64_t modified = 0;  // in the system's own units
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const std::string& path);
    bool Open();
    std::string ReadToEnd();
    void Close();

    ToolLog log_;
    Stamp before_;
    std::int64_t offset_ = 0;
    std::intptr_t handle_ = -1;  // a descriptor or a HANDLE, once open
};
