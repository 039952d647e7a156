/*
 * Turns copy window states into session bus signals for the dock's progress bar and count; Show
 * drops repeats by comparing with the last values sent, and Send broadcasts the rest.
 */
#include "gui/qt/launcher_entry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <cmath>

namespace {

constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/ferrydock";

}  // namespace

LauncherEntry::~LauncherEntry() {
    // Without this, an entry destroyed in mid-copy would send nothing to clear its bar.
    if (shown_) Send(false, 0, 0);
}

void LauncherEntry::Show(const CopyWindowState& state) {
    const bool running = state.phase == CopyPhase::Running || state.phase == CopyPhase::Paused;
    if (!running) {
        if (shown_) Send(false, 0, 0);
        shown_ = false;
        return;
    }
    const double progress = state.fraction.value_or(0);
    // An unknown count becomes 0, which Send hides; an unknown fraction still shows a bar, at 0.
    const qint64 count = state.filesLeft.value_or(0);
    // Sent when it changes as a user would see it, not on every turn.
    const int permille = static_cast<int>(std::floor(progress * 1000));
    // Fractions 0.4567 and 0.4569 both give 456, so with an equal count the second sends nothing.
    // After a hide, shown_ is false and even equal values go out.
    if (shown_ && permille == lastPermille_ && count == lastCount_) return;
    shown_ = true;
    lastPermille_ = permille;
    lastCount_ = count;
    Send(true, progress, count);
}

void LauncherEntry::Send(bool shown, double progress, qint64 count) {
    QDBusMessage update =
        QDBusMessage::createSignal(kObjectPath, "com.canonical.Unity.LauncherEntry", "Update");
    update << QString(kApplication)
           << QVariantMap{{"progress", progress},
                          {"progress-visible", shown},
                          {"count", count},
                          {"count-visible", shown && count > 0}};
    // A desktop without a session bus loses nothing.
    QDBusConnection::sessionBus().send(update);
}
