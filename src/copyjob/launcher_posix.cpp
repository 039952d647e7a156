#include <spawn.h>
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

}  // namespace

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
    for (std::string& option : SplitWindowsArguments(optionText)) {
        arguments.push_back(std::move(option));
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    if (const int error =
            posix_spawn(&child, program->c_str(), nullptr, nullptr, argv.data(), environ)) {
        throw CoreError("the program \"" + *program +
                        "\" could not be started: " + std::strerror(error));
    }
    int status = 0;
    while (waitpid(child, &status, 0) == -1) {
        if (errno != EINTR) {
            throw CoreError("the program \"" + *program +
                            "\" could not be waited for: " + std::strerror(errno));
        }
    }
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}
