#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "settings/file_io.h"
#include "windows/utf16_win32.h"

namespace fileio {

namespace {

// The system's text for an error code, without the trailing full stop and
// line break, so that callers can put it into a sentence of their own.
std::string SystemReason(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) return "Error " + std::to_string(code);
    return WideToUtf8(text);
}

bool IsMissing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == ERROR_INVALID_NAME;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk =
            bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

namespace detail {

bool RegularFileExists(const std::string& fileName) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(fileName).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string AccessDeniedReason() {
    return SystemReason(ERROR_ACCESS_DENIED);
}

ReadResult ReadWholeFile(const std::string& fileName, std::string& bytes, std::string& reason) {
    const std::wstring name = Utf8ToWide(fileName);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (IsMissing(code)) return ReadResult::Missing;
        reason = SystemReason(code);
        return ReadResult::Failed;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ReadResult::Missing;

    // Others may read along, but a file someone is writing is not read.
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (IsMissing(code)) return ReadResult::Missing;
        reason = SystemReason(code);
        return ReadResult::Failed;
    }
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            reason = SystemReason(GetLastError());
            CloseHandle(file);
            bytes.clear();
            return ReadResult::Failed;
        }
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return ReadResult::Read;
}

bool ReplaceWholeFile(const std::string& fileName, std::string_view bytes) {
    const std::wstring name = Utf8ToWide(fileName);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    bool exists = false;
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
        // A move would replace a read-only file; the attribute says no.
        if (attributes & FILE_ATTRIBUTE_READONLY) return false;
        exists = true;
    } else if (!IsMissing(GetLastError())) {
        return false;
    }

    // Beside the target, so that the final move stays on one volume.
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = name + L".tmp~" + std::to_wstring(GetCurrentProcessId()) + L"~" +
               std::to_wstring(attempt);
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;

    bool ok = WriteAll(file, bytes) && FlushFileBuffers(file);
    if (!CloseHandle(file)) ok = false;
    if (ok) {
        // ReplaceFileW keeps the old file's attributes, security and
        // creation time; it can fail where a plain move works (some network
        // shares), so the move comes second.
        ok = (exists && ReplaceFileW(name.c_str(), temp.c_str(), nullptr,
                                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) ||
             MoveFileExW(temp.c_str(), name.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

}  // namespace detail

std::string FullPath(const std::string& fileName) {
    const std::wstring name = Utf8ToWide(fileName);
    const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return fileName;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return fileName;
    full.resize(length);
    return WideToUtf8(full);
}

}  // namespace fileio
