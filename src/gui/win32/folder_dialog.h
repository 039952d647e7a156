#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "controllers/folder_field.h"

// The system's folder-choosing dialog, modal to `owner`, opened where
// `start` says. The chosen folder's full path as the dialog gives it, or
// nothing when the user cancels.
std::optional<std::string> ChooseFolder(HWND owner, const FolderDialogStart& start);
