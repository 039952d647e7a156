#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The arguments fake_copytool wrote down: each one ended by a NUL byte.
inline std::vector<std::string> ReadRecordedArguments(const std::filesystem::path& record) {
    std::ifstream in(record, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1) {
        arguments.push_back(bytes.substr(start, nul - start));
    }
    return arguments;
}
