#include "gui/qt/window_view_qt.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include "gui/qt/folder_edit.h"

namespace {

layout::Rect ToRect(const QRect& rect) {
    return {rect.left(), rect.top(), rect.width(), rect.height()};
}

}  // namespace

QObject* QtWindowView::Object(std::string_view control) const {
    return form_.Get<QObject>(std::string(control));
}

std::string QtWindowView::Text(std::string_view control) const {
    QObject* object = Object(control);
    if (auto* edit = qobject_cast<QLineEdit*>(object)) return edit->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(object)) return button->text().toStdString();
    return {};
}

void QtWindowView::SetText(std::string_view control, const std::string& text) {
    // QLineEdit reports a change only when the text really differs.
    if (auto* edit = form_.Get<QLineEdit>(std::string(control))) {
        edit->setText(QString::fromStdString(text));
    }
}

bool QtWindowView::Checked(std::string_view control) const {
    return form_.Get<QAbstractButton>(std::string(control))->isChecked();
}

void QtWindowView::SetChecked(std::string_view control, bool checked) {
    form_.Get<QAbstractButton>(std::string(control))->setChecked(checked);
}

void QtWindowView::SetCaption(const std::string& caption) {
    window_.setWindowTitle(QString::fromStdString(caption));
}

bool QtWindowView::Visible() const {
    return window_.isVisible();
}

QMargins FrameMargins(const QWidget& window) {
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

layout::Rect QtWindowView::Frame() const {
    // Before its first show a window has no frame yet; its owner's frame is
    // the best guess for the one it will get.
    const QWidget* owner = window_.parentWidget();
    const QWidget* framed =
        window_.frameGeometry() != window_.geometry() || owner == nullptr ? &window_ : owner;
    return ToRect(window_.geometry().marginsAdded(FrameMargins(*framed)));
}

layout::Rect QtWindowView::ScreenArea() const {
    const QScreen* screen = window_.screen();
    return screen != nullptr ? ToRect(screen->availableGeometry()) : Frame();
}

void QtWindowView::ShowAt(const layout::Rect& frame) {
    // A top-level widget's position is its frame's.
    window_.move(frame.left, frame.top);
    window_.show();
    // Shown at the user's word: it takes the keyboard, also where no window
    // manager would give it (a Wayland compositor does so itself).
    window_.activateWindow();
}

void QtWindowView::Hide() {
    const bool hadKeyboard = window_.isActiveWindow();
    window_.hide();
    // The keyboard goes back to the owner, whose last control has it again.
    QWidget* owner = window_.parentWidget();
    if (hadKeyboard && owner != nullptr && owner->isVisible()) owner->window()->activateWindow();
}

std::optional<std::string> QtWindowView::PickFolder(const FolderDialogStart& start) {
    return PickFolderInDialog(&window_, start);
}
