#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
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

}  // namespace

struct RunningTool::Process {
    OwnedHandle process;
    OwnedHandle thread;
    bool collected = false;
};

ToolCommand BuildToolCommand(const LaunchRequest& request) {
    if (request.executable.empty()) throw CoreError("no copy tool is named");
    // Windows programs split their own command line, so the folders and
    // tokens travel as one composed line, and the system finds the program
    // from its first item.
    ToolCommand command;
    command.program = request.executable;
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
    // No application name: the system finds the program from the line's first
    // item. The tool is a console program and gets a console of its own.
    if (!CreateProcessW(nullptr, writableLine.data(), nullptr, nullptr, TRUE,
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
void RunningTool::Pause(bool) {}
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
