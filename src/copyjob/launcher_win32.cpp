#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/utf.h"
#include "copyjob/command_line.h"
#include "copyjob/launcher.h"
#include "copyjob/pipe_feed_win32.h"
#include "copyjob/robocopy_listing.h"

namespace {

// Closes a handle once the running tool is done with it.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~OwnedHandle() {
        if (handle_) CloseHandle(handle_);
    }
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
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

// How long a tool asked to stop has to end on its own before it is ended.
constexpr DWORD kStopGraceMilliseconds = 3000;
// How a tool ends on Ctrl+C; a tool that does not heed it is ended with
// the same status, so both read as a stop.
constexpr DWORD kStoppedStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT
// How the tool is started: a watched one without a console window.
constexpr DWORD kUnwatchedFlags = CREATE_UNICODE_ENVIRONMENT | NORMAL_PRIORITY_CLASS;
constexpr DWORD kWatchedFlags = kUnwatchedFlags | CREATE_NO_WINDOW;
// The pipe holds this much of the tool's output between two turns of the
// window.
constexpr DWORD kPipeBytes = 1u << 20;

// The system's own words for an error, without the closing full stop.
std::string SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text != nullptr ? text : L"", length);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L'.' || message.back() == L' ')) {
        message.pop_back();
    }
    return utf::WideToUtf8(message);
}

[[noreturn]] void CannotStart(const std::string& name, DWORD error) {
    std::string reason =
        "the program \"" + name + "\" could not be started (error " + std::to_string(error) + ")";
    if (const std::string message = SystemMessage(error); !message.empty()) {
        reason += ": " + message;
    }
    throw CoreError(reason);
}

// A job that ends every process in it once its last handle is closed: the
// tool and whatever it starts end with Ferrydock, however Ferrydock ends.
OwnedHandle KillOnCloseJob(const std::string& name) {
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.get()) CannotStart(name, GetLastError());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        CannotStart(name, GetLastError());
    }
    return job;
}

// The tool's standard output and error, for its window: the read end stays
// here, the write end is the only one the tool inherits.
struct OutputPipe {
    OwnedHandle read;
    OwnedHandle write;
};

OutputPipe MakeOutputPipe(const std::string& name) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherited, kPipeBytes)) CannotStart(name, GetLastError());
    OutputPipe pipe{OwnedHandle(read), OwnedHandle(write)};
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

// The processes in the job: the tool and what it started.
std::vector<DWORD> JobProcesses(HANDLE job) {
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[1023];
    } ids{};
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) {
        return {};
    }
    std::vector<DWORD> processes;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
        processes.push_back(static_cast<DWORD>(ids.list.ProcessIdList[i]));
    }
    return processes;
}

// Suspends or resumes every thread of the given processes.
void ForEachThread(const std::vector<DWORD>& processes, bool suspend) {
    const HANDLE taken = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (taken == INVALID_HANDLE_VALUE) return;
    const OwnedHandle snapshot(taken);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry)) {
        if (std::find(processes.begin(), processes.end(), entry.th32OwnerProcessID) ==
            processes.end()) {
            continue;
        }
        OwnedHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
        if (!thread.get()) continue;
        if (suspend) {
            SuspendThread(thread.get());
        } else {
            ResumeThread(thread.get());
        }
    }
}

// Ctrl+C on the tool's console, which it and its children share, as a user
// at a console would press it. Ferrydock joins that console for the moment
// and ignores the event itself.
void SendCtrlC(DWORD processId) {
    if (!AttachConsole(processId)) return;
    SetConsoleCtrlHandler(nullptr, TRUE);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    FreeConsole();
}

}  // namespace

struct RunningTool::Process {
    OwnedHandle process;
    OwnedHandle job;
    OwnedHandle output;  // the read end, for a watched tool
    // The listing run that counts ahead, in the same job, and its output;
    // none where it does not pay or could not start.
    OwnedHandle listing;
    OwnedHandle listingOutput;
    // The log its options name, followed from before it started.
    std::unique_ptr<LogFollower> follower;
    DWORD id = 0;
    bool collected = false;
    // Ends the job should the tool not heed Stop in time.
    std::thread stopper;

    ~Process() {
        if (stopper.joinable()) stopper.join();
    }
};

bool EndedByStop(std::int32_t status) {
    return static_cast<DWORD>(status) == kStoppedStatus;
}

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

namespace {

// A started process, held until it is in the job.
struct Started {
    OwnedHandle process;
    OwnedHandle thread;
    DWORD id = 0;
};

// Starts `command` held, with `startup`, and puts it in `job` before it can
// start anything; ends it if it cannot be put there.
Started StartInJob(const ToolCommand& command, HANDLE job, STARTUPINFOW& startup, DWORD flags) {
    const std::wstring line = utf::Utf8ToWide(ComposeCommandLine(command.name, command.arguments));
    std::vector<wchar_t> writableLine(line.begin(), line.end());  // CreateProcessW may write
    writableLine.push_back(L'\0');
    PROCESS_INFORMATION process{};
    // The program found is named apart from the line, so the system does no
    // search of its own.
    const std::wstring program = utf::Utf8ToWide(command.program);
    if (!CreateProcessW(program.c_str(), writableLine.data(), nullptr, nullptr, TRUE,
                        flags | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process)) {
        CannotStart(command.name, GetLastError());
    }
    Started started{OwnedHandle(process.hProcess), OwnedHandle(process.hThread),
                    process.dwProcessId};
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        const DWORD error = GetLastError();
        TerminateProcess(process.hProcess, kStoppedStatus);
        CannotStart(command.name, error);
    }
    return started;
}

// The listing run for a watched copy, where it pays: the same tool with /L,
// beside the copy in its job, so it is paused, stopped and ended with it.
// One that cannot start leaves the copy without totals ahead.
void StartListing(const ToolCommand& copy, RunningTool::Process& owned) {
    if (!IsTheSystemsCopyTool(copy.program) || !ListingPays(copy.options)) return;
    LaunchRequest request{copy.name, copy.folders, copy.folders.size(), true};
    request.parameters.insert(request.parameters.end(), copy.options.begin(), copy.options.end());
    try {
        ToolCommand listing = BuildToolCommand(ListingRequest(request));
        OutputPipe pipe = MakeOutputPipe(listing.name);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = pipe.write.get();
        startup.hStdError = pipe.write.get();
        Started started = StartInJob(listing, owned.job.get(), startup, kWatchedFlags);
        ResumeThread(started.thread.get());
        owned.listing = std::move(started.process);
        owned.listingOutput = std::move(pipe.read);
    } catch (const CoreError&) {
    }
}

}  // namespace

RunningTool RunningTool::Start(const ToolCommand& command) {
    auto owned = std::make_unique<Process>();
    owned->job = KillOnCloseJob(command.name);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // A watched tool has no console window of its own: its window is
    // Ferrydock's, fed from the pipe. It still has a console, hidden, for
    // Stop's Ctrl+C to reach it. An unwatched one keeps its console window.
    DWORD flags = kUnwatchedFlags;
    OutputPipe pipe;
    if (command.watched) {
        if (std::optional<ToolLog> log = FindToolLog(command.options)) {
            owned->follower = std::make_unique<LogFollower>(*log);
        }
        pipe = MakeOutputPipe(command.name);
        flags = kWatchedFlags;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = pipe.write.get();
        startup.hStdError = pipe.write.get();
    }
    // Started held, so that it is in the job before it can start anything.
    Started started = StartInJob(command, owned->job.get(), startup, flags);
    owned->process = std::move(started.process);
    owned->id = started.id;
    ResumeThread(started.thread.get());
    owned->output = std::move(pipe.read);
    // Counts ahead while the copy runs, as ferrycopy does on a thread of its own.
    if (command.watched) StartListing(command, *owned);
    return RunningTool(command, std::move(owned));
}

RunningTool::RunningTool(ToolCommand command, std::unique_ptr<Process> process)
    : command_(std::move(command)), process_(std::move(process)) {}

RunningTool::RunningTool(RunningTool&&) noexcept = default;

RunningTool::~RunningTool() {
    if (!process_ || process_->collected) return;
    // Never left behind unseen: asked to stop, then ended, then collected.
    Stop();
    try {
        Wait();
    } catch (const CoreError&) {
    }
}

std::unique_ptr<ToolFeed> RunningTool::OpenFeed() {
    return OpenPipeFeed(*this, process_->output.get(), std::move(process_->follower),
                        {process_->listing.get(), process_->listingOutput.get()});
}

std::optional<std::int32_t> RunningTool::Status() const {
    DWORD exitCode = 0;
    if (WaitForSingleObject(process_->process.get(), 0) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_->process.get(), &exitCode)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(exitCode);
}

void RunningTool::Stop() {
    if (process_->collected || process_->stopper.joinable()) return;
    SendCtrlC(process_->id);
    // After the request, so the tool wakes to find it waiting.
    if (paused_) Resume();
    // Never a wait on the caller's thread: the window keeps painting. Once
    // the tool has ended, or its time is up, the job ends with whatever it
    // started and left running.
    process_->stopper = std::thread([process = process_->process.get(), job = process_->job.get()] {
        WaitForSingleObject(process, kStopGraceMilliseconds);
        TerminateJobObject(job, kStoppedStatus);
    });
}

void RunningTool::Pause(bool) {
    if (process_->collected || paused_) return;
    ForEachThread(JobProcesses(process_->job.get()), true);
    paused_ = true;
}

void RunningTool::Resume() {
    if (process_->collected || !paused_) return;
    ForEachThread(JobProcesses(process_->job.get()), false);
    paused_ = false;
}

std::int32_t RunningTool::Wait() {
    if (paused_) Resume();  // a held tool would never end
    // A failed wait must not pass for a finished tool with some exit code.
    DWORD exitCode = 0;
    if (WaitForSingleObject(process_->process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_->process.get(), &exitCode)) {
        throw CoreError("the program \"" + command_.name + "\" could not be waited for");
    }
    process_->collected = true;
    // Totals ahead are of no use once the copy is over.
    if (process_->listing.get()) TerminateProcess(process_->listing.get(), kStoppedStatus);
    // Exit codes with the top bit set (exception statuses) read as negative.
    return static_cast<std::int32_t>(exitCode);
}
