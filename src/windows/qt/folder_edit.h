#pragma once

#include <QLineEdit>
#include <string>

#include "windows/folder_field.h"

class QToolButton;

// A folder field: a one-line text box with a folder button at its right end.
// Its text is the folder path, free to edit and never checked; the button
// chooses a folder in a modal dialog and puts the dialog's answer in as it is.
// Alt+Down or F4 in the field does what the button does, so the keyboard
// reaches it while the button itself stays out of the Tab order.
class FolderEdit : public QLineEdit {
    Q_OBJECT

public:
    FolderEdit(QWidget* parent, int buttonWidth);

    QToolButton* Button() const { return button_; }

    // Shows the folder `bytes` name; Folder() gives the same bytes back until
    // the shown text changes, even where they are not valid UTF-8.
    void SetFolder(const std::string& bytes);
    std::string Folder() const;

    // Opens the folder dialog. It starts in the folder the text names, or in
    // the default place with the whole text in its name box; a confirmed
    // folder replaces the text, cancelling leaves it.
    void ChooseFolder();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* button_;
    int buttonWidth_;
    FolderText folder_;
};
