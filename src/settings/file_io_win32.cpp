#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "base/utf.h"
#include "settings/file_io.h"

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
    return utf::WideToUtf8(text);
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

// What a temporary file's name adds to the name of the file it replaces:
// ".tmp~" PID "~" attempt.
constexpr std::wstring_view kTempMark = L".tmp~";

bool AccessRefused(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT ||
           code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// The new text beside the file, then moved over it. Refused when the folder
// takes no new file or will not let the file be replaced.
enum class Beside { Done, Refused, Failed };

Beside WriteBesideAndMove(const std::wstring& name, std::string_view bytes, bool exists) {
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = name + std::wstring(kTempMark) + std::to_wstring(GetCurrentProcessId()) + L"~" +
               std::to_wstring(attempt);
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return AccessRefused(GetLastError()) ? Beside::Refused : Beside::Failed;
        }
    }
    if (file == INVALID_HANDLE_VALUE) return Beside::Failed;

    bool ok = WriteAll(file, bytes) && FlushFileBuffers(file);
    if (!CloseHandle(file)) ok = false;
    if (!ok) {
        DeleteFileW(temp.c_str());
        return Beside::Failed;
    }
    // ReplaceFileW keeps the old file's attributes, security and creation
    // time; it can fail where a plain move works (some network shares), so
    // the move comes second.
    if ((exists && ReplaceFileW(name.c_str(), temp.c_str(), nullptr,
                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) ||
        MoveFileExW(temp.c_str(), name.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Beside::Done;
    }
    const DWORD code = GetLastError();
    DeleteFileW(temp.c_str());
    return AccessRefused(code) ? Beside::Refused : Beside::Failed;
}

// Rewrites the file where it is, as an editor does when it may not replace
// it: the text, the old tail cut off, and all of it to disk. Through a
// symbolic link this reaches the target, and creates it when it is missing.
bool WriteInPlace(const std::wstring& name, std::string_view bytes, DWORD disposition) {
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    size.QuadPart = static_cast<LONGLONG>(bytes.size());
    bool ok = WriteAll(file, bytes) && SetFilePointerEx(file, size, nullptr, FILE_BEGIN) &&
              SetEndOfFile(file) && FlushFileBuffers(file);
    if (!CloseHandle(file)) ok = false;
    return ok;
}

// Whether we may open the file for writing; opening it changes nothing.
bool MayWrite(const std::wstring& name) {
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// "<base>.tmp~<pid>~<attempt>" with both numbers plain decimals: the PID, or
// 0 for any other name.
DWORD TemporaryFilesPid(std::wstring_view name, std::wstring_view base) {
    if (name.size() <= base.size() + kTempMark.size() ||
        CompareStringOrdinal(name.data(), static_cast<int>(base.size()), base.data(),
                             static_cast<int>(base.size()), TRUE) != CSTR_EQUAL ||
        name.substr(base.size(), kTempMark.size()) != kTempMark) {
        return 0;
    }
    const std::wstring_view rest = name.substr(base.size() + kTempMark.size());
    const auto tilde = rest.find(L'~');
    if (tilde == std::wstring_view::npos) return 0;
    const std::wstring_view pid = rest.substr(0, tilde), attempt = rest.substr(tilde + 1);
    const auto decimal = [](std::wstring_view digits) {
        return !digits.empty() && digits.size() <= 9 &&
               digits.find_first_not_of(L"0123456789") == std::wstring_view::npos;
    };
    if (!decimal(pid) || !decimal(attempt)) return 0;
    return static_cast<DWORD>(std::stoul(std::wstring(pid)));
}

bool ProcessRuns(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;  // denied: it runs
    DWORD code = 0;
    const bool runs = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}

}  // namespace

namespace detail {

ReadResult ReadWholeFile(const std::string& fileName, std::string& bytes, std::string& reason) {
    const std::wstring name = utf::Utf8ToWide(fileName);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (IsMissing(code)) return detail::ReadResult::Missing;
        reason = SystemReason(code);
        return detail::ReadResult::Failed;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return detail::ReadResult::Missing;

    // Others may read along, but a file someone is writing is not read.
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (IsMissing(code)) return detail::ReadResult::Missing;
        reason = SystemReason(code);
        return detail::ReadResult::Failed;
    }
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            reason = SystemReason(GetLastError());
            CloseHandle(file);
            bytes.clear();
            return detail::ReadResult::Failed;
        }
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return detail::ReadResult::Read;
}

bool ReplaceWholeFile(const std::string& fileName, std::string_view bytes) {
    const std::wstring name = utf::Utf8ToWide(fileName);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // No file yet: a new one appears whole.
        return IsMissing(GetLastError()) && WriteBesideAndMove(name, bytes, false) == Beside::Done;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    // A move would replace the link itself; writing through it reaches the
    // target, whether or not that exists yet.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return WriteInPlace(name, bytes, OPEN_ALWAYS);
    // A move would replace a read-only file; the attribute says no.
    if (attributes & FILE_ATTRIBUTE_READONLY) return false;
    // Whether we may write the file is for the system to say.
    if (!MayWrite(name)) return false;
    const Beside beside = WriteBesideAndMove(name, bytes, true);
    return beside == Beside::Done ||
           (beside == Beside::Refused && WriteInPlace(name, bytes, OPEN_EXISTING));
}

}  // namespace detail

void RemoveLeftoverTemporaries(const std::string& fileName) {
    const std::wstring name = utf::Utf8ToWide(fileName);
    const auto slash = name.find_last_of(L"\\/:");
    const std::wstring folder = slash == std::wstring::npos ? L"" : name.substr(0, slash + 1);
    const std::wstring base = slash == std::wstring::npos ? name : name.substr(slash + 1);
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileW((folder + base + std::wstring(kTempMark) + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const DWORD pid = TemporaryFilesPid(found.cFileName, base);
        if (pid == 0 || pid == GetCurrentProcessId() || ProcessRuns(pid)) continue;
        // Our temporary files are plain files; anything else is not ours.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM)) {
            continue;
        }
        DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

std::string FullPath(const std::string& fileName) {
    const std::wstring name = utf::Utf8ToWide(fileName);
    const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return fileName;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return fileName;
    full.resize(length);
    return utf::WideToUtf8(full);
}

}  // namespace fileio
