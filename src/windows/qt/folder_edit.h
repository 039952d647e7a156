#pragma once

#include <QLineEdit>

class QToolButton;

// A folder field: a one-line text box with a folder button at its right end.
// Its text is the folder path, free to edit and never checked; the button
// chooses a folder in a modal dialog and puts the dialog's answer in as it is.
class FolderEdit : public QLineEdit {
    Q_OBJECT

public:
    FolderEdit(QWidget* parent, int buttonWidth);

    QToolButton* Button() const { return button_; }
    // Opens the folder dialog. It starts in the folder the text names, or in
    // the default place with the text in its name box; a confirmed folder
    // replaces the text, cancelling leaves it.
    void ChooseFolder();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* button_;
    int buttonWidth_;
};
