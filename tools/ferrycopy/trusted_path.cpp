/*
 * Resolves a path one component at a time, so that each link's owner can be checked before the
 * link is followed. Components still to visit wait in a queue while a descriptor holds the folder
 * reached so far. A link's target is split and put at the front of that queue, and the last folder
 * reached is reopened for reading.
 */
#include "trusted_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

namespace ferrycopy {

namespace {

// As many links as the kernel follows in one path before it says ELOOP.
constexpr int kMaxLinks = 40;

// Empty components are dropped and the order is kept: "/x//y/" put before a waiting "c" gives x,
// y, c. The leading slash is lost here, so open_start has to look at the path itself.
void push_front_components(std::deque<std::string>& todo, const std::string& path) {
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    todo.insert(todo.begin(), parts.begin(), parts.end());
}

UniqueFd open_start(const std::string& path) {
    return UniqueFd(
        open(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

UniqueFd open_dir_trusted(const std::string& path, std::string& why) {
    const auto failure = [&why](int err) {
        why = strerror(err);
        return UniqueFd();
    };
    std::deque<std::string> todo;
    push_front_components(todo, path);
    UniqueFd here = open_start(path);
    int links = 0;
    while (here.valid() && !todo.empty()) {
        const std::string name = std::move(todo.front());
        todo.pop_front();
        if (name == ".") continue;
        // O_PATH with O_NOFOLLOW opens a link itself, so the owner check and the reading of its
        // text below concern the same link even if the name is replaced meanwhile.
        UniqueFd next(openat(here.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!next.valid() || fstat(next.get(), &st) != 0) return failure(errno);
        if (S_ISDIR(st.st_mode)) {
            here = std::move(next);
            continue;
        }
        if (!S_ISLNK(st.st_mode)) return failure(ENOTDIR);
        if (st.st_uid != 0 && st.st_uid != geteuid()) {
            why = "the path to its folder passes through " + name +
                  ", a link of another user's, and such a link is never followed";
            return {};
        }
        // Counted over the whole path, so links that lead to each other end at the 41st.
        if (++links > kMaxLinks) return failure(ELOOP);
        char target[PATH_MAX];
        const ssize_t n = readlinkat(next.get(), "", target, sizeof target);
        if (n < 0) return failure(errno);
        // A completely filled buffer may hold a cut-off target.
        if (n == 0 || static_cast<size_t>(n) == sizeof target) return failure(ENAMETOOLONG);
        const std::string to(target, static_cast<size_t>(n));
        push_front_components(todo, to);
        // A relative target goes on from the folder holding the link, which is still open in here.
        if (to[0] == '/') here = open_start(to);
    }
    // An O_PATH descriptor cannot be listed; opening "." through it gives a readable one for the
    // same folder without resolving any name again.
    UniqueFd dir(here.valid() ? openat(here.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    if (!dir.valid()) why = strerror(errno);
    return dir;
}

}  // namespace ferrycopy
