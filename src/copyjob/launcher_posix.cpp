#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
// the copy tool is installed, then along PATH.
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
        const std::string_view part = folders.substr(0, colon);
        const std::string folder(part.empty() ? std::string_view(".") : part);
        if (std::string candidate = JoinPath(folder, name); IsExecutableFile(candidate)) {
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

bool ToolHasEnded(const RunningTool& tool) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(tool.processId), &info, WEXITED | WNOHANG | WNOWAIT) ==
               0 &&
           info.si_pid == tool.processId;
}

std::optional<std::int32_t> ToolEndStatus(const RunningTool& tool) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(tool.processId), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != tool.processId) {
        return std::nullopt;
    }
    return info.si_code == CLD_EXITED ? info.si_status : -info.si_status;
}

void AskToolToStop(const RunningTool& tool) {
    kill(tool.processId, SIGINT);
}

std::int32_t LaunchAndWait(const LaunchRequest& request) {
    if (request.executable.empty()) throw CoreError("no copy tool is named");
    const std::optional<std::string> program = ResolveProgram(request.executable);
    if (!program) throw CoreError("the program \"" + request.executable + "\" was not found");

    // Folders go through exactly as they are: a Unix name may hold any byte.
    // The option tokens arrive as a Windows program would receive them from
    // its command line, so a quoted phrase becomes one argument.
    std::vector<std::string> arguments{request.executable};
    std::string optionText;
    for (std::size_t i = 0; i < request.parameters.size(); ++i) {
        if (i < request.pathCount) {
            arguments.push_back(request.parameters[i]);
        } else {
            if (i > request.pathCount) optionText += ' ';
            optionText += request.parameters[i];
        }
    }
    const std::size_t optionStart = arguments.size();
    for (std::string& option : SplitWindowsArguments(optionText)) {
        arguments.push_back(std::move(option));
    }

    // A watched tool reports to the watcher: on the progress channel, which
    // every tool is offered and ours introduces itself on, and through its
    // standard output and error.
    std::optional<Pipe> progress;
    std::optional<Pipe> output;
    if (request.monitor != nullptr) {
        progress.emplace();
        output.emplace();
    }
    std::vector<std::string> environment = ChildEnvironment(progress ? progress->write : -1);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    Pipe errorReport;

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == -1) {
        throw CoreError("the program \"" + *program +
                        "\" could not be started: " + std::strerror(errno));
    }
    if (child == 0) {
        ExecChild(program->c_str(), argv.data(), envp.data(), parent,
                  progress ? progress->write : -1, output ? output->write : -1, errorReport.write);
    }
    errorReport.CloseWrite();
    if (progress) progress->CloseWrite();
    if (output) output->CloseWrite();

    int execError = 0;
    ssize_t got = 0;
    while ((got = read(errorReport.read, &execError, sizeof execError)) == -1 && errno == EINTR) {
    }
    if (got == sizeof execError) {
        Reap(child, *program);
        throw CoreError("the program \"" + *program +
                        "\" could not be started: " + std::strerror(execError));
    }

    if (request.monitor != nullptr) {
        RunningTool tool;
        tool.program = *program;
        tool.options.assign(arguments.begin() + static_cast<std::ptrdiff_t>(optionStart),
                            arguments.end());
        tool.folders.assign(
            request.parameters.begin(),
            request.parameters.begin() + static_cast<std::ptrdiff_t>(request.pathCount));
        tool.processId = child;
        for (Pipe* pipe : {progress ? &*progress : nullptr, output ? &*output : nullptr}) {
            if (pipe != nullptr) fcntl(pipe->read, F_SETFL, O_NONBLOCK);
        }
        tool.progressFd = progress ? progress->read : -1;
        tool.outputFd = output ? output->read : -1;
        request.monitor->Watch(tool);
    }
    const int status = Reap(child, *program);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}
