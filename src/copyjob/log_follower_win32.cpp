/*
 * Stamps and reads the log with Windows calls, keeping the HANDLE as an integer in handle_ and the
 * place reached in offset_.
 */
#include <windows.h>

#include "base/utf.h"
#include "copyjob/log_follower.h"

namespace {

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

LogFollower::Stamp LogFollower::StampOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(utf::Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data))
        return {};
    auto join = [](DWORD high, DWORD low) {
        // Widened before the shift, as shifting 32 bits by 32 is undefined: high 1 and low 2 give
        // 4294967298.
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
    };
    return {true, join(data.nFileSizeHigh, data.nFileSizeLow),
            join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)};
}

bool LogFollower::Open() {
    // Every sharing mode: the tool keeps writing, and may start the log anew.
    HANDLE file = CreateFileW(utf::Utf8ToWide(log_.path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failure leaves handle_ at -1, which ReadAdded takes as not open yet.
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

std::string LogFollower::ReadToEnd() {
    std::string added;
    char buffer[65536];
    for (;;) {
        // The handle is synchronous, so this structure only names the position to read from, split
        // into two 32-bit halves.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset_ & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(offset_ >> 32);
        DWORD got = 0;
        // At the end of the file ReadFile fails or gives 0 bytes; either way offset_ stays for the
        // next call.
        if (!ReadFile(AsHandle(handle_), buffer, sizeof buffer, &got, &at) || got == 0) break;
        added.append(buffer, got);
        offset_ += got;
    }
    return added;
}

void LogFollower::Close() {
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
    handle_ = -1;
}
