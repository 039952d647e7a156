// The per-user installer as a user meets it, under the system's own
// msiexec: installed without questions, the Start-menu shortcut starts the
// program in a folder of the user's where the settings can be written, and
// removal takes the program but leaves what the user saved.
#include <windows.h>
// After windows.h:
#include <msi.h>
#include <msiquery.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Installs and removes the MSI package with msiexec and checks what that leaves in the user's
// profile. The fixture works out the package, program, settings and shortcut paths, and both
// msiexec runs go through one helper that waits for the exit code. One test only reads the
// package's own tables; the other installs, follows the shortcut to its folder, writes a settings
// file there, uninstalls and looks again. Cleanup belongs to the fixture, so a test that stops
// half-way still has its installation removed.
fs::path KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

// msiexec with these arguments and no user interface; its exit code.
DWORD RunMsiexec(const std::wstring& arguments) {
    // CreateProcessW may write to its command line, so this has to be a modifiable string and not
    // a literal.
    std::wstring line = L"msiexec.exe " + arguments + L" /qn";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        // A failed start comes back through the same value as an exit code, so callers need only
        // compare with 0.
        return GetLastError();
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return code;
}

struct ShortcutTarget {
    fs::path program, workingFolder;
};

// Needs COM initialised on this thread, which SetUp does. When a step fails, the fields it would
// have filled stay empty, and the caller's path comparison then fails.
ShortcutTarget ReadShortcut(const fs::path& link) {
    ShortcutTarget target;
    IShellLinkW* shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink)))) {
        return target;
    }
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(link.c_str(), STGM_READ))) {
            wchar_t text[MAX_PATH] = {};
            if (SUCCEEDED(shellLink->GetPath(text, MAX_PATH, nullptr, 0))) target.program = text;
            text[0] = L'\0';
            if (SUCCEEDED(shellLink->GetWorkingDirectory(text, MAX_PATH))) {
                target.workingFolder = text;
            }
        }
        file->Release();
    }
    shellLink->Release();
    return target;
}

// Alike but for letter case and a closing backslash.
bool SamePath(const fs::path& a, const fs::path& b) {
    // Normalising also settles slashes and dot segments. The length limit keeps a drive root
    // whole: "C:\Data\" (8 characters) becomes "C:\Data", while "C:\" (3) keeps its backslash.
    const auto text = [](const fs::path& path) {
        std::wstring normal = path.lexically_normal().wstring();
        while (normal.size() > 3 && normal.back() == L'\\') normal.pop_back();
        return normal;
    };
    return CompareStringOrdinal(text(a).c_str(), -1, text(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A file that cannot be opened reads as an empty string, so a missing file differs from any
// non-empty text expected.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override {
        // Runs after a failed assertion too; a test that already uninstalled has no program folder
        // left, and msiexec is not started again.
        if (fs::exists(programFolder_)) RunMsiexec(L"/x \"" + msi_.wstring() + L"\"");
        // The error code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(settingsFolder_, ignored);
        CoUninitialize();
    }

    const fs::path msi_ = fs::absolute(FERRYDOCK_MSI);
    const fs::path programFolder_ = KnownFolder(FOLDERID_LocalAppData) / "Programs" / "Ferrydock";
    const fs::path settingsFolder_ = KnownFolder(FOLDERID_LocalAppData) / "Ferrydock";
    const fs::path shortcut_ = KnownFolder(FOLDERID_Programs) / "Ferrydock.lnk";
};

}  // namespace

TEST_F(InstallerTest, TheInstallerAsksForNoAdministratorRights) {
    MSIHANDLE summary = 0;
    ASSERT_EQ(MsiGetSummaryInformationW(0, msi_.c_str(), 0, &summary), ERROR_SUCCESS);
    UINT type = 0;
    INT wordCount = 0;
    ASSERT_EQ(MsiSummaryInfoGetPropertyW(summary, PIDSI_WORDCOUNT, &type, &wordCount, nullptr,
                                         nullptr, nullptr),
              ERROR_SUCCESS);
    MsiCloseHandle(summary);
    // Bit 3 of the word count says that no elevation is needed: 10 (8 + 2) passes, 2 alone gives 0
    // and fails.
    EXPECT_NE(wordCount & 8, 0) << "the package asks to be elevated";

    MSIHANDLE database = 0;
    ASSERT_EQ(MsiOpenDatabaseW(msi_.c_str(), MSIDBOPEN_READONLY, &database), ERROR_SUCCESS);
    MSIHANDLE view = 0;
    ASSERT_EQ(MsiDatabaseOpenViewW(
                  database, L"SELECT `Value` FROM `Property` WHERE `Property`='ALLUSERS'", &view),
              ERROR_SUCCESS);
    MsiViewExecute(view, 0);
    MSIHANDLE record = 0;
    // A fetch without a matching row reports no more items and leaves the record at 0, hence the
    // check before closing it.
    EXPECT_NE(MsiViewFetch(view, &record), ERROR_SUCCESS) << "ALLUSERS makes it per machine";
    if (record) MsiCloseHandle(record);
    MsiCloseHandle(view);
    MsiCloseHandle(database);
}

TEST_F(InstallerTest, InstallsForTheUserAndRemovalKeepsTheSettings) {
    ASSERT_EQ(RunMsiexec(L"/i \"" + msi_.wstring() + L"\""), 0u);
    const fs::path program = programFolder_ / "Ferrydock.exe";
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_TRUE(fs::is_regular_file(programFolder_ / "LICENSE.txt"));

    ASSERT_TRUE(fs::is_regular_file(shortcut_)) << shortcut_;
    const ShortcutTarget target = ReadShortcut(shortcut_);
    EXPECT_TRUE(SamePath(target.program, program)) << target.program;
    EXPECT_TRUE(SamePath(target.workingFolder, settingsFolder_)) << target.workingFolder;
    // Nothing has started the program yet, so the folder must come from the installation itself.
    ASSERT_TRUE(fs::is_directory(target.workingFolder)) << target.workingFolder;
    // The program keeps its settings in the folder it starts in.
    const std::string settings = "[Robocopy]\r\nSource=C:\\Data\r\n";
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // they are read back. Binary mode keeps "\r\n" as written.
    std::ofstream(target.workingFolder / "Ferrydock.ini", std::ios::binary) << settings;
    EXPECT_EQ(ReadAll(target.workingFolder / "Ferrydock.ini"), settings);

    ASSERT_EQ(RunMsiexec(L"/x \"" + msi_.wstring() + L"\""), 0u);
    EXPECT_FALSE(fs::exists(programFolder_)) << "the program's folder stays";
    EXPECT_FALSE(fs::exists(shortcut_));
    EXPECT_EQ(ReadAll(settingsFolder_ / "Ferrydock.ini"), settings) << "the settings went";
}
