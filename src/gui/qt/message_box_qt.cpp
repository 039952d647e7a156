#include "gui/qt/message_box_qt.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>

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

// The control the keyboard left for the menu bar. A command chosen there
// with the keyboard leaves the menu bar with the focus and nothing
// highlighted, where typing goes nowhere; the user's place is this control.
QPointer<QWidget>& LeftForMenuBar() {
    static QPointer<QWidget> control;
    static bool watching = false;
    if (watching || qApp == nullptr) return control;
    watching = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget* old, QWidget* now) {
        if (qobject_cast<QMenuBar*>(now) != nullptr && old != nullptr &&
            qobject_cast<QMenuBar*>(old) == nullptr && old->window() == now->window()) {
            control = old;
        }
    });
    return control;
}

// Gives the keyboard back to the user's place in `window` if the menu bar
// kept it.
void LeaveTheMenuBar(QWidget* window) {
    QWidget* focus = window->focusWidget();
    const QPointer<QWidget>& control = LeftForMenuBar();
    if (qobject_cast<QMenuBar*>(focus) == nullptr || control.isNull() ||
        control->window() != window || !control->isEnabled() || !control->isVisible()) {
        return;
    }
    control->setFocus(Qt::OtherFocusReason);
}

}  // namespace

void QtMessageSink::SetOwner(QWidget* owner) {
    owner_ = owner;
    LeftForMenuBar();  // watching from the start, before any menu is used
}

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
    if (owner != nullptr) LeaveTheMenuBar(owner->window());
}
