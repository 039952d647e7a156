#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "contract/progress_channel.h"
#include "copyjob/command_line.h"
#include "copyjob/launcher.h"
#include "copyjob/tool_reader.h"

extern char** environ;

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder).append(1, '/').append(name);
    return path;
}

std::string OwnFolder() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
    const std::string path(buffer, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/'));
}

// A bare program name is looked for beside the running program first, where
// the copy tool is installed, then along PATH; never in the working folder,
// where anyone who hands the user a folder could have put one. Empty and
// relative PATH entries name the working folder, so they are passed over.
std::optional<std::string> ResolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    if (const std::string own = OwnFolder(); !own.empty()) {
        if (std::string candidate = JoinPath(own, name); IsExecutableFile(candidate)) {
            return candidate;
        }
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (std::string candidate = JoinPath(std::string(folder), name);
            folder.starts_with('/') && IsExecutableFile(candidate)) {
            return candidate;
        }
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// A pipe whose ends close on exec unless the child is told otherwise.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            throw CoreError(std::string("no pipe for the copy tool: ") + std::strerror(errno));
        }
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void CloseRead() {
        if (read >= 0) close(read);
        read = -1;
    }
    void CloseWrite() {
        if (write >= 0) close(write);
        write = -1;
    }
};

// The environment as it is, with the progress channel named in it.
std::vector<std::string> ChildEnvironment(int progressFd) {
    std::vector<std::string> entries;
    const std::string prefix = std::string(kProgressFdVariable) + "=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).starts_with(prefix)) continue;
        entries.emplace_back(*entry);
    }
    if (progressFd >= 0) entries.push_back(prefix + std::to_string(progressFd));
    return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Only async-signal-safe calls from here to exec: the program has threads.
// The child dies with us, so a copy never goes on unseen once Ferrydock has
// ended; our own tool then stops as on Ctrl+C.
[[noreturn]] void ExecChild(const char* program, char* const* argv, char* const* envp, pid_t parent,
                            int progressFd, int outputFd, int errorReport) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    if (progressFd >= 0) fcntl(progressFd, F_SETFD, 0);
    if (outputFd >= 0) {
        dup2(outputFd, STDOUT_FILENO);
        dup2(outputFd, STDERR_FILENO);
    }
    // Ferrydock's own signal dispositions are no business of the tool's.
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program, argv, envp);
    const int error = errno;
    (void)!write(errorReport, &error, sizeof error);
    _exit(127);
}

// The child's exit status, waited for however often signals interrupt.
int Reap(pid_t child, const std::string& program) {
    int status = 0;
    while (waitpid(child, &status, 0) == -1) {
        if (errno != EINTR) {
            throw CoreError("the program \"" + program +
                            "\" could not be waited for: " + std::strerror(errno));
        }
    }
    return status;
}

}  // namespace

struct RunningTool::Process {
    pid_t pid = -1;
    Pipe progress;  // read ends only, once started
    Pipe output;
    bool collected = false;
};

ToolCommand BuildToolCommand(const LaunchRequest& request) {
    if (request.executable.empty()) throw CoreError("no copy tool is named");
    const std::optional<std::string> program = ResolveProgram(request.executable);
    if (!program) throw CoreError("the program \"" + request.executable + "\" was not found");

    ToolCommand command;
    command.program = *program;
    command.name = request.executable;
    command.watched = request.watched;
    // Folders go through exactly as they are: a Unix name may hold any byte.
    // The option tokens arrive as a Windows program would receive them from
    // its command line, so a quoted phrase becomes one argument.
    const auto pathEnd =
        request.parameters.begin() +
        static_cast<std::ptrdiff_t>(std::min(request.pathCount, request.parameters.size()));
    command.folders.assign(request.parameters.begin(), pathEnd);
    std::string optionText;
    for (auto token = pathEnd; token != request.parameters.end(); ++token) {
        if (token != pathEnd) optionText += ' ';
        optionText += *token;
    }
    command.options = SplitWindowsArguments(optionText);
    command.arguments = command.folders;
    command.arguments.insert(command.arguments.end(), command.options.begin(),
                             command.options.end());
    return command;
}

RunningTool RunningTool::Start(const ToolCommand& command) {
    auto process = std::make_unique<Process>();
    // A watched tool reports to the watcher: on the progress channel, which
    // every tool is offered and ours introduces itself on, and through its
    // standard output and error.
    if (!command.watched) {
        process->progress.CloseRead();
        process->progress.CloseWrite();
        process->output.CloseRead();
        process->output.CloseWrite();
    }
    std::vector<std::string> arguments{command.name};
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    std::vector<std::string> environment = ChildEnvironment(process->progress.write);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    Pipe errorReport;

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == -1) {
        throw CoreError("the program \"" + command.program +
                        "\" could not be started: " + std::strerror(errno));
    }
    if (child == 0) {
        ExecChild(command.program.c_str(), argv.data(), envp.data(), parent,
                  process->progress.write, process->output.write, errorReport.write);
    }
    errorReport.CloseWrite();
    process->progress.CloseWrite();
    process->output.CloseWrite();

    int execError = 0;
    ssize_t got = 0;
    while ((got = read(errorReport.read, &execError, sizeof execError)) == -1 && errno == EINTR) {
    }
    if (got == sizeof execError) {
        Reap(child, command.program);
        throw CoreError("the program \"" + command.program +
                        "\" could not be started: " + std::strerror(execError));
    }
    process->pid = child;
    for (const int fd : {process->progress.read, process->output.read}) {
        if (fd >= 0) fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    return RunningTool(command, std::move(process));
}

RunningTool::RunningTool(ToolCommand command, std::unique_ptr<Process> process)
    : command_(std::move(command)), process_(std::move(process)) {}

RunningTool::RunningTool(RunningTool&&) noexcept = default;

RunningTool::~RunningTool() {
    if (!process_ || process_->collected) return;
    // Never left behind unseen: asked to stop as on Ctrl+C, then collected.
    Stop();
    try {
        Wait();
    } catch (const CoreError&) {
    }
}

bool EndedByStop(std::int32_t) {
    return false;
}

std::unique_ptr<ToolFeed> RunningTool::OpenFeed() {
    return OpenPipeFeed(*this, process_->progress.read, process_->output.read);
}

std::optional<std::int32_t> RunningTool::Status() const {
    siginfo_t info{};
    if (process_->collected ||
        waitid(P_PID, static_cast<id_t>(process_->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != process_->pid) {
        return std::nullopt;
    }
    return info.si_code == CLD_EXITED ? info.si_status : -info.si_status;
}

void RunningTool::Stop() {
    if (process_->collected) return;
    kill(process_->pid, SIGINT);
    // Sent after the request, so the tool wakes to find it waiting.
    if (paused_) Resume();
}

void RunningTool::Pause(bool countsPauses) {
    if (process_->collected || paused_) return;
    // SIGTSTP's default stop is dropped in a process group with no
    // controlling parent, as a program started from a desktop menu may be;
    // only a tool that takes it itself is sent it.
    if (kill(process_->pid, countsPauses ? SIGTSTP : SIGSTOP) == 0) paused_ = true;
}

void RunningTool::Resume() {
    if (process_->collected || !paused_) return;
    kill(process_->pid, SIGCONT);
    paused_ = false;
}

std::int32_t RunningTool::Wait() {
    if (paused_) Resume();  // a held tool would never end
    const int status = Reap(process_->pid, command_.program);
    process_->collected = true;
    process_->progress.CloseRead();
    process_->output.CloseRead();
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}
