#include "gui/qt/folder_edit.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <limits>

namespace {

// A folder drawn on the spot: a themed icon would load image plugins before
// the main window can be shown, and start-up is meant to be quick.
QIcon FolderIcon(const QPalette& palette) {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::ButtonText), 1));
    painter.setBrush(QColor(0xf2, 0xb6, 0x3c));
    QPainterPath folder;
    folder.moveTo(1.5, 3.5);
    folder.lineTo(6.5, 3.5);
    folder.lineTo(8.0, 5.0);
    folder.lineTo(14.5, 5.0);
    folder.lineTo(14.5, 13.5);
    folder.lineTo(1.5, 13.5);
    folder.closeSubpath();
    painter.drawPath(folder);
    painter.drawLine(QPointF(1.5, 6.5), QPointF(14.5, 6.5));
    return QIcon(picture);
}

}  // namespace

FolderEdit::FolderEdit(QWidget* parent, int buttonWidth)
    : QLineEdit(parent), button_(new QToolButton(this)), buttonWidth_(buttonWidth) {
    button_->setObjectName("FolderButton");
    button_->setIcon(FolderIcon(button_->palette()));
    button_->setCursor(Qt::ArrowCursor);
    // The field takes the focus; the keyboard reaches the button through
    // the field (keyPressEvent), so the window's Tab order stays as it is.
    button_->setFocusPolicy(Qt::NoFocus);
    setTextMargins(0, 0, buttonWidth_, 0);
    // A folder path has no length limit.
    setMaxLength(std::numeric_limits<int>::max());
}

std::optional<std::string> PickFolderInDialog(QWidget* owner, const FolderDialogStart& start) {
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const QString nameBox = QString::fromStdString(start.nameBox);
    if (start.folder) {
        dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(*start.folder)));
    } else if (auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit")) {
        // selectFile() would move the dialog to a folder of the text's and
        // keep only the rest of it; the name box gets the whole text.
        edit->setText(nameBox);
    } else {
        dialog.selectFile(nameBox);
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first().toStdString();
}

void FolderEdit::keyPressEvent(QKeyEvent* event) {
    const bool altDown = event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier;
    const bool f4 = event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier;
    if (altDown || f4) {
        button_->click();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void FolderEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    button_->setGeometry(width() - buttonWidth_, 0, buttonWidth_, height());
}
