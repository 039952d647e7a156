#include <windows.h>

#include <vector>

#include "copyjob/command_line.h"
#include "copyjob/launcher.h"
#include "windows/utf16_win32.h"

namespace {

// Closes a handle on every way out of LaunchAndWait.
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

std::int32_t LaunchAndWait(const LaunchRequest& request) {
    if (request.executable.empty()) return -1;

    // Windows programs split their own command line, so the folders and
    // tokens travel as one composed line; pathCount needs no special case.
    const std::wstring line =
        Utf8ToWide(ComposeCommandLine(request.executable, request.parameters));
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
        return -1;
    }
    const OwnedHandle processHandle(process.hProcess);
    const OwnedHandle threadHandle(process.hThread);

    // A failed wait must not pass for a finished tool with some exit code.
    if (WaitForSingleObject(processHandle.get(), INFINITE) != WAIT_OBJECT_0) return -1;
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(processHandle.get(), &exitCode)) return -1;
    // Exit codes with the top bit set (exception statuses) read as negative.
    return static_cast<std::int32_t>(exitCode);
}
