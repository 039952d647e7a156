/*
 * Lets the user choose a folder and returns its path in UTF-8. ChooseFolder tries the common file
 * dialog first and goes on to the shell's folder browser only if that dialog is unavailable, so a
 * cancelled dialog is not followed by a second one. Both helpers fill `chosen` only when they
 * return Chosen. COM has to be initialised on the calling thread beforehand, as nothing here does
 * it.
 */
#include "gui/win32/folder_dialog.h"

#include <shlobj.h>
#include <shobjidl.h>

#include "base/utf.h"

namespace {

// Releases a COM interface on every way out.
template <typename Interface>
class ComPointer {
public:
    ComPointer() = default;
    ~ComPointer() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    // For calls that hand out an interface. The pointer must still be empty, since one already
    // held would be overwritten without a release.
    Interface** put() { return &pointer_; }
    void** putVoid() { return reinterpret_cast<void**>(&pointer_); }

private:
    Interface* pointer_ = nullptr;
};

// Unavailable means that no dialog was shown, and it alone leads to the fallback.
enum class Outcome { Chosen, Cancelled, Unavailable };

// `folder` empty: the default place, with `nameBox` in the name box.
Outcome ChooseWithFileDialog(HWND owner, const std::wstring& folder, const std::wstring& nameBox,
                             std::wstring& chosen) {
    ComPointer<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, dialog.putVoid()))) {
        return Outcome::Unavailable;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    // Read first so that the dialog's default options survive. FOS_FORCEFILESYSTEM limits the
    // choice to items that have a path.
    dialog->GetOptions(&options);
    if (FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM))) {
        return Outcome::Unavailable;
    }
    if (!folder.empty()) {
        ComPointer<IShellItem> item;
        if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                                  item.putVoid()))) {
            // A folder that cannot be turned into a shell item is no error: the dialog opens at
            // its default place.
            dialog->SetFolder(item.get());
        }
    } else {
        dialog->SetFileName(nameBox.c_str());
    }
    // Pressing Cancel comes back as a failure code too, and every failure from here on counts as a
    // cancel.
    if (FAILED(dialog->Show(owner))) return Outcome::Cancelled;

    ComPointer<IShellItem> result;
    if (FAILED(dialog->GetResult(result.put()))) return Outcome::Cancelled;
    wchar_t* path = nullptr;
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) return Outcome::Cancelled;
    chosen = path;
    // The shell allocated the string, and the caller has to free it.
    CoTaskMemFree(path);
    return Outcome::Chosen;
}

// The browser takes its starting folder only once it is initialised. TRUE says that `folder`
// points to a path and not to an item list.
int CALLBACK StartIn(HWND dialog, UINT message, LPARAM, LPARAM folder) {
    if (message == BFFM_INITIALIZED && folder != 0) {
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, folder);
    }
    return 0;
}

// Systems without the common file dialog: the shell's folder browser. It
// has no name box to put a non-folder text into; it then starts at its root.
Outcome ChooseWithFolderBrowser(HWND owner, const std::wstring& folder, std::wstring& chosen) {
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
    browse.lpfn = StartIn;
    // Only the pointer is passed on; `folder` outlives the call, which returns when the browser is
    // closed.
    browse.lParam = folder.empty() ? 0 : reinterpret_cast<LPARAM>(folder.c_str());
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
    if (item == nullptr) return Outcome::Cancelled;
    wchar_t path[MAX_PATH] = {};
    const bool found = SHGetPathFromIDListW(item, path);
    CoTaskMemFree(item);
    if (!found) return Outcome::Cancelled;
    chosen = path;
    return Outcome::Chosen;
}

}  // namespace

std::optional<std::string> ChooseFolder(HWND owner, const FolderDialogStart& start) {
    const std::wstring folder = start.folder ? utf::Utf8ToWide(*start.folder) : std::wstring();
    std::wstring chosen;
    Outcome outcome = ChooseWithFileDialog(owner, folder, utf::Utf8ToWide(start.nameBox), chosen);
    if (outcome == Outcome::Unavailable) outcome = ChooseWithFolderBrowser(owner, folder, chosen);
    if (outcome != Outcome::Chosen) return std::nullopt;
    return utf::WideToUtf8(chosen);
}
