#pragma once

#include <QWidget>

// Screen readers meet every top-level window of the program as a window
// (AT-SPI's "frame"), not as the bare "filler" Qt gives a plain QWidget;
// main windows and dialogs keep their own roles. Installed once.
void PresentPlainWindowsAsWindows();

// A sentence told to screen readers at once, wherever the focus is. Qt 6.4
// has no announcement of its own (no live region); what its AT-SPI bridge
// does pass on, and screen readers speak as it comes, is a notification
// appearing. So this is an empty spot on the window, a notification to
// assistive technology, and each Announce() shows it anew.
class Announcement : public QWidget {
    Q_OBJECT

public:
    explicit Announcement(QWidget* parent);
    void Announce(const QString& sentence);
};
