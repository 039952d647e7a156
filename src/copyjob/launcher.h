#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the copy runner hands to the system to start the copy tool.
struct LaunchRequest {
    std::string executable;               // program name or path
    std::vector<std::string> parameters;  // in order: folders, then option tokens
    std::size_t pathCount = 0;            // the leading parameters that are folders
};

// Starts the program, waits until it has ended and returns its exit code as a
// signed 32-bit number; a child ended by a signal gives a negative number.
// Throws CoreError when the program cannot be started or waited for. Each
// system has its own implementation (launcher_posix.cpp, launcher_win32.cpp).
std::int32_t LaunchAndWait(const LaunchRequest& request);
