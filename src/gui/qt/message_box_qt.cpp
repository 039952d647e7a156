#include "gui/qt/message_box_qt.h"

#include <QApplication>
#include <QMessageBox>

#include "gui/qt/copy_window.h"

namespace {

QMessageBox::Icon IconFor(std::uint32_t flags) {
    switch (flags & 0xF0) {
        case kMbIconError:
            return QMessageBox::Critical;
        case kMbIconWarning:
            return QMessageBox::Warning;
        case kMbIconInformation:
            return QMessageBox::Information;
        case 0x20:
            return QMessageBox::Question;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

void QtMessageSink::ShowMessage(const std::string& text, const std::string& caption,
                                std::uint32_t flags) {
    // Above the copy window, while one is open, so the result stands
    // beside the copy's details.
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr) owner = CopyWindow::AwaitingResult();
    if (owner == nullptr) owner = QApplication::activeWindow();
    if (owner == nullptr) owner = owner_;
    // The core writes line breaks the Windows way.
    QString body = QString::fromStdString(text);
    body.replace("\r\n", "\n");
    QMessageBox box(IconFor(flags), QString::fromStdString(caption), body, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    // The keyboard goes back to the owner, at its last control, so Enter
    // works there at once; a window manager may leave no window active.
    const QWidget* active = QApplication::activeWindow();
    if (owner != nullptr && owner->isVisible() && (active == nullptr || active == &box))
        owner->window()->activateWindow();
}
