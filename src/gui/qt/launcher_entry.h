#pragma once

#include <QString>
#include <optional>

#include "controllers/copy_window_view.h"

// The copy's progress on the desktop's own task bar or dock: the
// com.canonical.Unity.LauncherEntry signal, which GNOME's docks and KDE's
// task manager read, sent as the copy window is drawn and cleared at the end.
class LauncherEntry {
public:
    // The installed desktop file's name, as the desktop knows the program.
    static constexpr const char* kApplication = "application://ferrydock.desktop";

    ~LauncherEntry();
    void Show(const CopyWindowState& state);

private:
    void Send(bool shown, double progress, qint64 count);

    bool shown_ = false;
    int lastPermille_ = -1;
    qint64 lastCount_ = -1;
};
