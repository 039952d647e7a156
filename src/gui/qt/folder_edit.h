#pragma once

#include <QLineEdit>
#include <optional>
#include <string>

class QToolButton;

// A folder field: a one-line text box with a folder button at its right end.
// Its text is the folder path, free to edit and never checked. What the
// button does is the window controller's; this only draws it.
class FolderEdit : public QLineEdit {
    Q_OBJECT

public:
    FolderEdit(QWidget* parent, int buttonWidth);

    QToolButton* Button() const { return button_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* button_;
    int buttonWidth_;
};

// The folder dialog, modal to `owner`. It starts in the folder `current`
// names, or in the default place with `current` in its name box. The chosen
// folder, or nothing when cancelled.
std::optional<std::string> PickFolderInDialog(QWidget* owner, const std::string& current);
