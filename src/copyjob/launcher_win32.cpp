#include <windows.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/utf.h"
#include "copyjob/command_line.h"
#include "copyjob/launcher.h"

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
    if (request.executable.empty()) throw CoreError("no copy tool is named");

    // Windows programs split their own command line, so the folders and
    // tokens travel as one composed line; pathCount needs no special case.
    const std::wstring line =
        utf::Utf8ToWide(ComposeCommandLine(request.executable, request.parameters));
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
        throw CoreError("the program \"" + request.executable + "\" could not be started (error " +
                        std::to_string(GetLastError()) + ")");
    }
    const OwnedHandle processHandle(process.hProcess);
    const OwnedHandle threadHandle(process.hThread);

    // A failed wait must not pass for a finished tool with some exit code.
    DWORD exitCode = 0;
    if (WaitForSingleObject(processHandle.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(processHandle.get(), &exitCode)) {
        throw CoreError("the program \"" + request.executable + "\" could not be waited for");
    }
    // Exit codes with the top bit set (exception statuses) read as negative.
    return static_cast<std::int32_t>(exitCode);
}
