#pragma once

#include <windows.h>

#include <optional>
#include <string>

// The system's folder-choosing dialog, modal to `owner`. It starts in the
// folder `current` names, or else in the system's default place with
// `current` in its name box. The chosen folder's full path as the dialog
// gives it, or nothing when the user cancels.
std::optional<std::string> ChooseFolder(HWND owner, const std::string& current);
