// Stands in for the system's copy tool (ROBOCOPY.EXE) in tests, where Wine's
// own is a stub and Linux has none. It takes the tool's arguments, walks the
// source, copies, and writes the lines the tool's documentation describes:
// the header, one line per folder and file, progress percentages, errors
// with their reason and retries, the closing table, and the exit bits.
//
// It models the documented output and exit codes only: not the tool's
// attribute, security or time-stamp handling, its multithreading, or any
// option not named below.
//
//   robocopy_standin source destination [files...] [options...]
//   (file names are shown in the header; every file is taken)
//   options honoured: /S /E /MIR /PURGE /L /V /NP /BYTES /FP /NDL /NFL /NJH
//                     /NJS /R:n /W:n /LOG: /LOG+: /UNILOG: /UNILOG+: /TEE
//
// Text goes to standard output, or with a log option to that file (a new
// one, or appended to with "+"), flushed line by line; /UNILOG writes
// UTF-16LE with a byte-order mark, the others the console's code page on
// Windows and UTF-8 elsewhere. A log that cannot be made ends the run with
// 16 and the tool's error line for it, on the console.
//
//   STANDIN_PRETEND       "1": write the lines but copy nothing
//   STANDIN_FAIL          names (";"-separated); a file whose name is one of
//                         them fails with access denied after the retries
//   STANDIN_REFUSE        "1": refuse the command line (exit 16) with the
//                         tool's invalid-parameter line for the third one
//   STANDIN_DELAY_MS      pause this long before each file (a long run); a
//                         listing run (/L) copies nothing and does not pause
//   STANDIN_LIST_DELAY_MS pause this long before each file of a listing run
//   STANDIN_LIST_GATE     a listing run waits before its first file until
//                         this file exists
//   STANDIN_GATE          before every file but the first, wait until this
//                         file exists (a test reads the output meanwhile);
//                         a listing run (/L) is never held
//   STANDIN_CHILD_PID_FILE start a child that sleeps, write its process id
//                         and then this tool's to the file (one a line);
//                         not in a listing run (/L)
//   STANDIN_RECORD        write the arguments there, each followed by NUL
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path source;
    fs::path destination;
    std::vector<std::string> all;  // every option as given, for the header
    bool subfolders = false;
    bool purge = false;
    bool listOnly = false;
    bool verbose = false;
    bool noProgress = false;
    bool bytes = false;
    bool fullPaths = false;
    bool noFolderLines = false;
    bool noFileLines = false;
    bool noHeader = false;
    bool noSummary = false;
    int retries = 1000000;
    int waitSeconds = 30;
    std::string logPath;
    bool logAppend = false;
    bool logUnicode = false;
};

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The path as UTF-8 text, whatever the system keeps.
std::string Text(const fs::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

fs::path FromText(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

bool TakeValue(const std::string& arg, const char* prefix, std::string& value) {
    std::size_t length = std::strlen(prefix);
    if (Upper(arg.substr(0, length)) != prefix) return false;
    value = arg.substr(length);
    return true;
}

void ReadOption(Options& options, const std::string& arg) {
    std::string upper = Upper(arg);
    std::string value;
    if (upper == "/S" || upper == "/E") options.subfolders = true;
    if (upper == "/MIR") options.subfolders = options.purge = true;
    if (upper == "/PURGE") options.purge = true;
    if (upper == "/L") options.listOnly = true;
    if (upper == "/V") options.verbose = true;
    if (upper == "/NP") options.noProgress = true;
    if (upper == "/BYTES") options.bytes = true;
    if (upper == "/FP") options.fullPaths = true;
    if (upper == "/NDL") options.noFolderLines = true;
    if (upper == "/NFL") options.noFileLines = true;
    if (upper == "/NJH") options.noHeader = true;
    if (upper == "/NJS") options.noSummary = true;
    if (TakeValue(arg, "/R:", value)) options.retries = std::atoi(value.c_str());
    if (TakeValue(arg, "/W:", value)) options.waitSeconds = std::atoi(value.c_str());
    for (const char* prefix : {"/LOG:", "/LOG+:", "/UNILOG:", "/UNILOG+:"}) {
        if (TakeValue(arg, prefix, value)) {
            options.logPath = value;
            options.logAppend = std::strchr(prefix, '+') != nullptr;
            options.logUnicode = prefix[1] == 'U';
        }
    }
}

// Where the text goes, in the encoding the tool would use there.
class Output {
public:
    explicit Output(const Options& options) : unicode_(options.logUnicode) {
        if (options.logPath.empty()) return;
        auto mode = std::ios::binary | (options.logAppend ? std::ios::app : std::ios::trunc);
        log_.open(FromText(options.logPath), mode);
        broken_ = !log_.is_open();
        bool fresh = !options.logAppend || log_.tellp() == 0;
        if (unicode_ && fresh) log_.write("\xFF\xFE", 2);
    }
    // The log was asked for and cannot be made; the text then goes to the
    // console.
    bool Broken() const { return broken_; }

    void Write(const std::string& utf8) {
        if (!log_.is_open()) {
            std::string bytes = Console(utf8);
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
            std::fflush(stdout);
            return;
        }
        // The tool ends its log's lines as Windows does; the console's
        // text mode does that for standard output.
        std::string lines;
        for (char c : utf8) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
        std::string bytes = unicode_ ? Utf16(lines) : Console(lines);
        log_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        log_.flush();
    }

private:
    static std::string Utf16(const std::string& utf8) {
        std::u16string wide = FromText(utf8).u16string();
        std::string bytes;
        for (char16_t unit : wide) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        return bytes;
    }
    static std::string Console(const std::string& utf8) {
#ifdef _WIN32
        std::wstring wide = FromText(utf8).wstring();
        if (wide.empty()) return {};
        int size = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                            size, nullptr, nullptr);
        return bytes;
#else
        return utf8;
#endif
    }

    bool unicode_;
    bool broken_ = false;
    std::ofstream log_;
};

std::string Size(std::uintmax_t size, bool bytes) {
    char text[32];
    if (bytes || size < 1024) {
        std::snprintf(text, sizeof text, "%ju", size);
        return text;
    }
    const char* units = "kmgt";
    double value = static_cast<double>(size) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.1f %c", value, units[unit]);
    return text;
}

std::string Padded(const std::string& text, std::size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string Now() {
    std::time_t now = std::time(nullptr);
    char text[64];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", std::localtime(&now));
    return text;
}

std::string Folder(const fs::path& path) {
    std::string text = Text(path.lexically_normal());
    char separator = static_cast<char>(fs::path::preferred_separator);
    if (text.empty() || text.back() != separator) text += separator;
    return text;
}

struct Counts {
    std::uintmax_t total = 0, copied = 0, skipped = 0, failed = 0, extras = 0;
};

class Run {
public:
    Run(const Options& options, Output& out) : options_(options), out_(out) {}

    void Header(const std::vector<std::string>& patterns);
    void Folder(const fs::path& source, const fs::path& destination);
    void Summary();
    int ExitCode() const;

private:
    void FileLine(const char* kind, std::uintmax_t size, const fs::path& path);
    void CopyFile(const char* kind, const fs::path& from, const fs::path& to, std::uintmax_t size);
    bool Fails(const fs::path& from);
    void Extras(const fs::path& source, const fs::path& destination);
    const char* Classify(const fs::path& from, const fs::path& to);
    void WaitAtGate();

    const Options& options_;
    Output& out_;
    Counts dirs_, files_, bytes_;
    int started_ = 0;  // files begun
};

void Run::Header(const std::vector<std::string>& patterns) {
    if (options_.noHeader) return;
    std::string rule(79, '-');
    std::string files;
    for (const auto& pattern : patterns) files += (files.empty() ? "" : " ") + pattern;
    std::string all;
    for (const auto& option : options_.all) all += " " + option;
    out_.Write("\n" + rule + "\n   ROBOCOPY     ::     Robust File Copy for Windows\n" + rule +
               "\n\n  Started : " + Now() + "\n   Source : " + ::Folder(options_.source) +
               "\n     Dest : " + ::Folder(options_.destination) +
               "\n\n    Files : " + (files.empty() ? "*.*" : files) + "\n\n  Options :" + all +
               "\n\n" + std::string(78, '-') + "\n\n");
}

void Run::FileLine(const char* kind, std::uintmax_t size, const fs::path& path) {
    if (options_.noFileLines) return;
    std::string name = options_.fullPaths ? Text(path) : Text(path.filename());
    out_.Write("\t" + Padded(kind, 12) + "  \t\t" + Padded(Size(size, options_.bytes), 10) + "\t" +
               name);
}

bool Run::Fails(const fs::path& from) {
    std::string names = ";" + Env("STANDIN_FAIL") + ";";
    if (names.find(";" + Text(from.filename()) + ";") == std::string::npos) return false;
    for (int attempt = 0;; ++attempt) {
        out_.Write("\n" + Now() + " ERROR 5 (0x00000005) Copying File " + Text(from) +
                   "\nAccess is denied.\n\n");
        if (attempt >= std::min(options_.retries, 3)) break;
        out_.Write("Waiting " + std::to_string(options_.waitSeconds) + " seconds... Retrying...\n");
    }
    out_.Write("ERROR: RETRY LIMIT EXCEEDED.\n\n");
    return true;
}

void Run::CopyFile(const char* kind, const fs::path& from, const fs::path& to,
                   std::uintmax_t size) {
    FileLine(kind, size, from);
    if (!options_.listOnly && Fails(from)) {
        ++files_.failed;
        bytes_.failed += size;
        return;
    }
    if (!options_.listOnly && !options_.noProgress) out_.Write("\r  0%  \r 50%  \r100%  ");
    out_.Write("\n");
    if (!options_.listOnly && Env("STANDIN_PRETEND") != "1") {
        std::error_code error;
        fs::create_directories(to.parent_path(), error);
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
        // As the tool's default /COPY:DAT, so a second run finds it the same.
        fs::last_write_time(to, fs::last_write_time(from, error), error);
    }
    ++files_.copied;
    bytes_.copied += size;
}

const char* Run::Classify(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (!fs::exists(to, error)) return "New File";
    auto source = fs::last_write_time(from, error), destination = fs::last_write_time(to, error);
    if (source > destination) return "Newer";
    if (source < destination) return "Older";
    if (fs::file_size(from, error) != fs::file_size(to, error)) return "Changed";
    return "same";
}

void Run::Extras(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(destination, error)) {
        if (fs::exists(source / entry.path().filename())) continue;
        if (entry.is_directory()) {
            ++dirs_.extras;
            if (!options_.noFolderLines)
                out_.Write("\t*EXTRA Dir        -1\t" + ::Folder(entry.path()) + "\n");
        } else {
            ++files_.extras;
            bytes_.extras += entry.file_size();
            FileLine("*EXTRA File", entry.file_size(), entry.path());
            out_.Write("\n");
        }
        if (options_.purge && !options_.listOnly && Env("STANDIN_PRETEND") != "1")
            fs::remove_all(entry.path(), error);
    }
}

void Run::WaitAtGate() {
    if (options_.listOnly) {
        std::string gate = Env("STANDIN_LIST_GATE");
        if (gate.empty() || started_++ > 0) return;
        while (!fs::exists(FromText(gate)))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    std::string gate = Env("STANDIN_GATE");
    if (gate.empty() || started_++ == 0) return;
    while (!fs::exists(FromText(gate))) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void Run::Folder(const fs::path& source, const fs::path& destination) {
    std::vector<fs::directory_entry> files, folders;
    for (const auto& entry : fs::directory_iterator(source))
        (entry.is_directory() ? folders : files).push_back(entry);
    auto byName = [](const auto& a, const auto& b) { return a.path() < b.path(); };
    std::sort(files.begin(), files.end(), byName);
    std::sort(folders.begin(), folders.end(), byName);
    ++dirs_.total;
    bool fresh = !fs::exists(destination);
    fresh ? ++dirs_.copied : ++dirs_.skipped;
    if (!options_.noFolderLines)
        out_.Write(std::string("\t") + (fresh ? "  New Dir  " : "           ") +
                   Padded(std::to_string(files.size()), 9) + "\t" + ::Folder(source) + "\n");
    if (!fresh) Extras(source, destination);
    int delay =
        std::atoi(Env(options_.listOnly ? "STANDIN_LIST_DELAY_MS" : "STANDIN_DELAY_MS").c_str());
    for (const auto& file : files) {
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        WaitAtGate();
        std::uintmax_t size = file.file_size();
        fs::path to = destination / file.path().filename();
        ++files_.total;
        bytes_.total += size;
        const char* kind = Classify(file.path(), to);
        if (std::strcmp(kind, "same") == 0) {
            ++files_.skipped;
            bytes_.skipped += size;
            if (options_.verbose) FileLine("same", size, file.path()), out_.Write("\n");
            continue;
        }
        CopyFile(kind, file.path(), to, size);
    }
    if (!options_.subfolders) return;
    for (const auto& folder : folders)
        Folder(folder.path(), destination / folder.path().filename());
}

void Run::Summary() {
    if (options_.noSummary) return;
    auto row = [](const char* name, const Counts& c, auto show) {
        return std::string("   ") + name + " :" + Padded(show(c.total), 10) +
               Padded(show(c.copied), 10) + Padded(show(c.skipped), 10) + Padded("0", 10) +
               Padded(show(c.failed), 10) + Padded(show(c.extras), 10) + "\n";
    };
    auto count = [](std::uintmax_t n) { return std::to_string(n); };
    bool inBytes = options_.bytes;
    auto size = [inBytes](std::uintmax_t n) { return Size(n, inBytes); };
    out_.Write("\n" + std::string(78, '-') + "\n\n" +
               "               Total    Copied   Skipped  Mismatch    FAILED    Extras\n" +
               row("Dirs", dirs_, count) + row("Files", files_, count) +
               row("Bytes", bytes_, size) +
               "   Times :   0:00:00   0:00:00                       0:00:00   0:00:00\n\n" +
               "   Ended : " + Now() + "\n\n");
}

int Run::ExitCode() const {
    int code = 0;
    if (files_.copied > 0) code |= 1;
    if (files_.extras + dirs_.extras > 0) code |= 2;
    if (files_.failed > 0) code |= 8;
    return code;
}

void StartChild(const char* self, const std::string& pidFile) {
    std::ofstream out(FromText(pidFile));
#ifdef _WIN32
    (void)self;
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(path) + L"\" --sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(path, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        out << process.dwProcessId << "\n";
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    out << GetCurrentProcessId() << "\n";
#else
    pid_t child = fork();
    if (child == 0) {
        execl(self, self, "--sleep", static_cast<char*>(nullptr));
        _exit(127);
    }
    out << child << "\n" << getpid() << "\n";
#endif
}

void Record(int argc, char** argv) {
    std::string path = Env("STANDIN_RECORD");
    if (path.empty()) return;
    std::ofstream out(FromText(path), std::ios::binary);
    for (int i = 1; i < argc; ++i)
        out.write(argv[i], static_cast<std::streamsize>(std::strlen(argv[i]) + 1));
}

int Refuse(Output& out, const std::string& what, const std::string& reason) {
    out.Write(what + "\n" + reason + "\n\n");
    return 16;
}

#ifdef _WIN32
// The arguments as UTF-8, as the tool reads them: in Unicode, whatever the
// system's code pages hold.
std::vector<std::string> Utf8Arguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        arguments.push_back(std::move(text));
    }
    LocalFree(wide);
    return arguments;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    std::vector<std::string> utf8 = Utf8Arguments();
    std::vector<char*> pointers;
    for (std::string& argument : utf8) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(utf8.size());
    argv = pointers.data();
#endif
    if (argc == 2 && std::strcmp(argv[1], "--sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::minutes(10));
        return 0;
    }
    Record(argc, argv);
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The folders come first; on Linux they too begin with a slash.
        if (i > 2 && !arg.empty() && arg[0] == '/') {
            options.all.push_back(arg);
            ReadOption(options, arg);
        } else {
            positional.push_back(arg);
        }
    }
    Output out(options);
    if (out.Broken())
        return Refuse(out, Now() + " ERROR 3 (0x00000003) Opening Log File " + options.logPath,
                      "The system cannot find the path specified.");
    if (Env("STANDIN_REFUSE") == "1") {
        std::string third = argc > 3 ? argv[3] : "";
        return Refuse(out, "ERROR : Invalid Parameter #3 : \"" + third + "\"",
                      "       Simple Usage :: ROBOCOPY source destination /MIR");
    }
    if (positional.size() < 2)
        return Refuse(out, "ERROR : No Destination Directory Specified.", "");
    options.source = FromText(positional[0]);
    options.destination = FromText(positional[1]);
    std::string pidFile = Env("STANDIN_CHILD_PID_FILE");
    if (!pidFile.empty() && !options.listOnly) StartChild(argv[0], pidFile);
    Run run(options, out);
    run.Header({positional.begin() + 2, positional.end()});
    if (!fs::is_directory(options.source))
        return Refuse(
            out,
            Now() + " ERROR 2 (0x00000002) Accessing Source Directory " + Folder(options.source),
            "The system cannot find the file specified.");
    run.Folder(options.source, options.destination);
    run.Summary();
    return run.ExitCode();
}
