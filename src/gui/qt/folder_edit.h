#pragma once

#include <QLineEdit>
#include <optional>
#include <string>

#include "controllers/folder_field.h"

class QToolButton;

// A folder field: a one-line text box with a folder button at its right end.
// Its text is the folder path, free to edit and never checked. What the
// button does is the window controller's; this only draws it. Alt+Down or
// F4 in the field presses the button, so the keyboard reaches it while the
// button itself stays out of the Tab order.
class FolderEdit : public QLineEdit {
    Q_OBJECT

public:
    FolderEdit(QWidget* parent, int buttonWidth);

    QToolButton* Button() const { return button_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* button_;
    int buttonWidth_;
};

// The folder dialog, modal to `owner`, opened where `start` says. The chosen
// folder, or nothing when cancelled.
std::optional<std::string> PickFolderInDialog(QWidget* owner, const FolderDialogStart& start);
