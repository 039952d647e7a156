#include "windows/qt/folder_edit.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStyle>
#include <QToolButton>
#include <limits>

FolderEdit::FolderEdit(QWidget* parent, int buttonWidth)
    : QLineEdit(parent), button_(new QToolButton(this)), buttonWidth_(buttonWidth) {
    button_->setObjectName("FolderButton");
    button_->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    button_->setCursor(Qt::ArrowCursor);
    // The field takes the focus; its button is for the mouse, as on Windows.
    button_->setFocusPolicy(Qt::NoFocus);
    setTextMargins(0, 0, buttonWidth_, 0);
    // A folder path has no length limit.
    setMaxLength(std::numeric_limits<int>::max());
    connect(button_, &QToolButton::clicked, this, &FolderEdit::ChooseFolder);
}

void FolderEdit::ChooseFolder() {
    QFileDialog dialog(window());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const QString current = text();
    if (!current.isEmpty() && QFileInfo(current).isDir()) {
        dialog.setDirectory(current);
    } else {
        dialog.selectFile(current);
    }
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    // The same folder spelled the same way is no change, so no change event.
    if (!chosen.isEmpty() && chosen.first() != current) setText(chosen.first());
}

void FolderEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    button_->setGeometry(width() - buttonWidth_, 0, buttonWidth_, height());
}
