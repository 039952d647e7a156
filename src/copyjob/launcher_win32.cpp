#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/utf.h"
#include "copyjob/command_line.h"
#include "copyjob/launcher.h"

namespace {

// Closes a handle once the running tool is done with it.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (handle_) CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A drive's root ("C:\") or a share ("\\server\share"); anything else is
// taken from the working folder.
bool IsAbsoluteFolder(std::wstring_view folder) {
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    return (folder.size() >= 3 && folder[1] == L':' && separator(folder[2])) ||
           (folder.size() >= 2 && separator(folder[0]) && separator(folder[1]));
}

// As the system reads a program's name: without an extension it means
// the name with ".exe".
std::wstring WithExtension(const std::wstring& name) {
    const std::size_t lastPart = name.find_last_of(L"\\/:");
    const std::size_t dot = name.rfind(L'.');
    const bool hasExtension =
        dot != std::wstring::npos && (lastPart == std::wstring::npos || dot > lastPart);
    return hasExtension ? name : name + L".exe";
}

std::optional<std::wstring> FindIn(std::wstring_view folder, const std::wstring& file) {
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
        folder = folder.substr(1, folder.size() - 2);
    }
    if (!IsAbsoluteFolder(folder)) return std::nullopt;
    std::wstring candidate(folder);
    if (candidate.back() != L'\\' && candidate.back() != L'/') candidate += L'\\';
    candidate += file;
    if (IsFile(candidate)) return candidate;
    return std::nullopt;
}

std::wstring SystemFolder() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

std::wstring PathVariable() {
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"PATH", value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

// A bare name is the system's tool: looked for in the system folder, then
// along PATH. Never in the program's own folder or the working folder, which
// the system's own search tries first: a ROBOCOPY.EXE left in Downloads or
// on a USB stick beside Ferrydock.exe must not run in the system's place.
// PATH entries that are not absolute would mean the working folder too.
std::optional<std::wstring> FindBareName(const std::wstring& name) {
    const std::wstring file = WithExtension(name);
    if (auto found = FindIn(SystemFolder(), file)) return found;
    const std::wstring path = PathVariable();
    std::wstring_view folders = path;
    while (true) {
        const std::size_t semicolon = folders.find(L';');
        if (auto found = FindIn(folders.substr(0, semicolon), file)) return found;
        if (semicolon == std::wstring_view::npos) return std::nullopt;
        folders.remove_prefix(semicolon + 1);
    }
}

// The program the system is to start, as a full path where a bare name was
// given; a name with a folder is used as written.
std::optional<std::wstring> ResolveProgram(const std::string& executable) {
    const std::wstring name = utf::Utf8ToWide(executable);
    if (name.find_first_of(L"\\/:") == std::wstring::npos) return FindBareName(name);
    if (IsFile(name)) return name;
    return WithExtension(name);
}

}  // namespace

struct RunningTool::Process {
    OwnedHandle process;
    OwnedHandle thread;
    bool collected = false;
};

ToolCommand BuildToolCommand(const LaunchRequest& request) {
    if (request.executable.empty()) throw CoreError("no copy tool is named");
    const std::optional<std::wstring> program = ResolveProgram(request.executable);
    if (!program) throw CoreError("the program \"" + request.executable + "\" was not found");
    // Windows programs split their own command line, so the folders and
    // tokens travel as one composed line behind the name as it was given.
    ToolCommand command;
    command.program = utf::WideToUtf8(*program);
    command.name = request.executable;
    command.watched = request.watched;
    command.arguments = request.parameters;
    const auto pathEnd =
        request.parameters.begin() +
        static_cast<std::ptrdiff_t>(std::min(request.pathCount, request.parameters.size()));
    command.folders.assign(request.parameters.begin(), pathEnd);
    command.options.assign(pathEnd, request.parameters.end());
    return command;
}

RunningTool RunningTool::Start(const ToolCommand& command) {
    const std::wstring line = utf::Utf8ToWide(ComposeCommandLine(command.name, command.arguments));
    std::vector<wchar_t> writableLine(line.begin(), line.end());  // CreateProcessW may write
    writableLine.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The program found is named apart from the line, so the system does no
    // search of its own. The tool is a console program and gets a console of
    // its own.
    const std::wstring program = utf::Utf8ToWide(command.program);
    if (!CreateProcessW(program.c_str(), writableLine.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, &process)) {
        throw CoreError("the program \"" + command.name + "\" could not be started (error " +
                        std::to_string(GetLastError()) + ")");
    }
    return RunningTool(command, std::unique_ptr<Process>(new Process{
                                    OwnedHandle(process.hProcess), OwnedHandle(process.hThread)}));
}

RunningTool::RunningTool(ToolCommand command, std::unique_ptr<Process> process)
    : command_(std::move(command)), process_(std::move(process)) {}

RunningTool::RunningTool(RunningTool&&) noexcept = default;

RunningTool::~RunningTool() {
    if (!process_ || process_->collected) return;
    try {
        Wait();
    } catch (const CoreError&) {
    }
}

int RunningTool::ProgressFd() const {
    return -1;
}

int RunningTool::OutputFd() const {
    return -1;
}

std::optional<std::int32_t> RunningTool::Status() const {
    DWORD exitCode = 0;
    if (WaitForSingleObject(process_->process.get(), 0) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_->process.get(), &exitCode)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(exitCode);
}

void RunningTool::Stop() {}
void RunningTool::Pause() {}
void RunningTool::Resume() {}

std::int32_t RunningTool::Wait() {
    // A failed wait must not pass for a finished tool with some exit code.
    DWORD exitCode = 0;
    if (WaitForSingleObject(process_->process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_->process.get(), &exitCode)) {
        throw CoreError("the program \"" + command_.name + "\" could not be waited for");
    }
    process_->collected = true;
    // Exit codes with the top bit set (exception statuses) read as negative.
    return static_cast<std::int32_t>(exitCode);
}
