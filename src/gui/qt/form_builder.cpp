#include "gui/qt/form_builder.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "controllers/form_controller.h"
#include "gui/qt/folder_edit.h"

namespace {

int Px(int value) {
    return layout::Scale(value, kQtDpi);
}

QWidget* CreateControl(const layout::Control& control, QWidget* client) {
    const QString caption = QString::fromStdString(control.caption);
    switch (control.kind) {
        case layout::Kind::Label:
            return new QLabel(caption, client);
        case layout::Kind::Button: {
            auto* button = new QPushButton(caption, client);
            // No default button: Enter means nothing to the window as a whole.
            button->setAutoDefault(false);
            button->setDefault(false);
            return button;
        }
        case layout::Kind::CheckBox: {
            auto* box = new QCheckBox(caption, client);
            box->setChecked(control.checked);
            return box;
        }
        case layout::Kind::DirectoryEdit:
            return new FolderEdit(client, Px(control.buttonWidth));
        case layout::Kind::MainMenu:
        case layout::Kind::MenuItem:
            break;
    }
    return nullptr;
}

// The least size the control needs to show its caption whole in its own
// font: the text plus what the style keeps around it (a button's frame and
// margins, a check box's box), measured at the control's present size.
layout::Size CaptionNeeds(const QWidget* widget) {
    const QFontMetrics metrics = widget->fontMetrics();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return {metrics.horizontalAdvance(label->text()), metrics.height()};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const bool box = qobject_cast<const QCheckBox*>(button) != nullptr;
        const QRect room = button->style()->subElementRect(
            box ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
        return {metrics.horizontalAdvance(button->text()) + widget->width() - room.width(),
                metrics.height() + widget->height() - room.height()};
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        const QRect room =
            edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        // QLineEdit keeps one pixel above and below the text inside that.
        return {0, metrics.height() + 2 + widget->height() - room.height()};
    }
    return {};
}

// Grows the controls whose captions the user's font draws larger than the
// layout's room, and the client area with them; the rest stay as stored.
void FitCaptions(const layout::Layout& layout, const std::map<std::string, QObject*>& objects,
                 QWidget* client) {
    std::vector<QWidget*> widgets;
    std::vector<layout::Rect> frames;
    std::vector<layout::Size> needed;
    for (const layout::Control& control : layout.controls) {
        auto* widget = static_cast<QWidget*>(objects.at(control.name));
        const QRect box = widget->geometry();
        widgets.push_back(widget);
        frames.push_back({box.x(), box.y(), box.width(), box.height()});
        needed.push_back(CaptionNeeds(widget));
    }
    const layout::FittedControls fitted =
        layout::FitControls(frames, needed, {client->width(), client->height()}, Px(8));
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        const layout::Rect& frame = fitted.frames[i];
        widgets[i]->setGeometry(frame.left, frame.top, frame.width, frame.height);
    }
    client->setFixedSize(fitted.client.width, fitted.client.height);
}

// Qt's signal for the layout's event on this kind of object.
void Connect(QObject* object, const std::string& event, const std::function<void()>& run) {
    if (auto* action = qobject_cast<QAction*>(object); action && event == "OnClick") {
        QObject::connect(action, &QAction::triggered, action, run);
    } else if (auto* box = qobject_cast<QCheckBox*>(object); box && event == "OnClick") {
        // A box's click event stands for every change of its state, the
        // program's own included; toggled() is exactly that.
        QObject::connect(box, &QCheckBox::toggled, box, run);
    } else if (auto* button = qobject_cast<QPushButton*>(object); button && event == "OnClick") {
        QObject::connect(button, &QPushButton::clicked, button, run);
    } else if (auto* edit = qobject_cast<QLineEdit*>(object); edit && event == "OnChange") {
        QObject::connect(edit, &QLineEdit::textChanged, edit, run);
    }
}

// Qt draws the focus ring only once the keyboard has moved the focus, and
// forgets that each time the window is activated: the window is marked as
// keyboard-driven again whenever it becomes active, so the ring is in sight
// from the start.
class FocusRingShown : public QObject {
public:
    explicit FocusRingShown(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
        window->setAttribute(Qt::WA_KeyboardFocusChange);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::WindowActivate) {
            window_->setAttribute(Qt::WA_KeyboardFocusChange);
        }
        return false;
    }

private:
    QWidget* window_;
};

}  // namespace

void BuiltForm::MissingComponent(const std::string& name) const {
    throw layout::LayoutError("layout \"" + layout.name + "\": " + layout.className +
                              " needs a component \"" + name + "\" of another kind or name");
}

BuiltForm BuildForm(const layout::Layout& layout, QWidget* client, QMenuBar* menuBar) {
    BuiltForm form;
    form.layout = layout;
    client->setFixedSize(Px(layout.clientWidth), Px(layout.clientHeight));

    if (!layout.menu.empty() && menuBar == nullptr) {
        throw layout::LayoutError("layout \"" + layout.name + "\": " + layout.className +
                                  " has no menu bar for the menu \"" + layout.menuName + "\"");
    }
    if (menuBar != nullptr) {
        menuBar->setObjectName(QString::fromStdString(layout.menuName));
        form.objects[layout.menuName] = menuBar;
    }
    for (const layout::MenuItem& item : layout.menu) {
        // Commands straight on the bar, no sub-menus: a click carries them out.
        QAction* action = menuBar->addAction(QString::fromStdString(item.caption));
        action->setObjectName(QString::fromStdString(item.name));
        form.objects[item.name] = action;
    }

    for (const layout::Control& control : layout.controls) {
        QWidget* widget = CreateControl(control, client);
        const QString caption = QString::fromStdString(control.caption);
        widget->setObjectName(QString::fromStdString(control.name));
        // Screen readers speak the caption without the blanks that only
        // place it on the control.
        if (caption.trimmed() != caption) widget->setAccessibleName(caption.trimmed());
        widget->setGeometry(Px(control.left), Px(control.top), Px(control.width),
                            Px(control.height));
        widget->setFocusPolicy(control.tabOrder ? Qt::StrongFocus : Qt::NoFocus);
        if (!control.hint.empty()) widget->setToolTip(QString::fromStdString(control.hint));
        if (auto* edit = qobject_cast<FolderEdit*>(widget)) {
            const QString buttonName = QString::fromStdString(control.buttonName);
            edit->Button()->setAccessibleName(buttonName);
            edit->Button()->setToolTip(buttonName);
            edit->Button()->setAccessibleDescription(
                QString::fromStdString(control.buttonDescription));
        }
        form.objects[control.name] = widget;
    }

    // A label names the control it stands for, for screen readers too.
    for (const layout::Control& control : layout.controls) {
        if (control.focusControl.empty()) continue;
        auto* label = qobject_cast<QLabel*>(form.objects.at(control.name));
        auto* named = static_cast<QWidget*>(form.objects.at(control.focusControl));
        if (label == nullptr) continue;
        label->setBuddy(named);
        named->setAccessibleName(label->text());
    }

    FitCaptions(layout, form.objects, client);

    QWidget* previous = nullptr;
    for (const layout::Control* control : layout.TabOrder()) {
        auto* widget = static_cast<QWidget*>(form.objects.at(control->name));
        if (previous != nullptr) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
    return form;
}

void BindEvents(const BuiltForm& form, FormController& controller) {
    for (const layout::MenuItem& item : form.layout.menu) {
        if (item.onClick.empty()) continue;
        Connect(form.objects.at(item.name), "OnClick",
                controller.HandlerFor(item.name, "OnClick", item.onClick));
    }
    for (const layout::Control& control : form.layout.controls) {
        QObject* object = form.objects.at(control.name);
        if (!control.onClick.empty()) {
            Connect(object, "OnClick",
                    controller.HandlerFor(control.name, "OnClick", control.onClick));
        }
        if (!control.onChange.empty()) {
            Connect(object, "OnChange",
                    controller.HandlerFor(control.name, "OnChange", control.onChange));
        }
        if (auto* edit = qobject_cast<FolderEdit*>(object)) {
            QObject::connect(edit->Button(), &QToolButton::clicked, edit,
                             [&controller, name = control.name] { controller.ChooseFolder(name); });
        }
    }
}

void FocusFirstInTabOrder(const BuiltForm& form) {
    const std::vector<const layout::Control*> order = form.layout.TabOrder();
    if (order.empty()) return;
    auto* first = static_cast<QWidget*>(form.objects.at(order.front()->name));
    first->setFocus();
    new FocusRingShown(first->window());
}

void FixWindowSize(QWidget& window) {
    // The title bar offers no maximise for a window that cannot grow, and a
    // dialog, which goes with its owner, no minimise either.
    const Qt::WindowFlags type = window.windowFlags() & Qt::WindowType_Mask;
    const Qt::WindowFlags minimise =
        type == Qt::Dialog ? Qt::WindowFlags() : Qt::WindowMinimizeButtonHint;
    window.setWindowFlags(type | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | minimise | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
    // A Wayland compositor may still configure the window maximised or full
    // screen, and the protocol then obliges it to take that size exactly:
    // there the window only keeps its size as a minimum, showing its
    // controls in place on the larger area, as Windows does.
    const bool wayland = QGuiApplication::platformName().startsWith("wayland");
    if (QLayout* managed = window.layout()) {
        managed->setSizeConstraint(wayland ? QLayout::SetMinimumSize : QLayout::SetFixedSize);
        window.adjustSize();
        window.setMinimumSize(window.sizeHint());
    } else {
        window.setMinimumSize(window.size());
        if (!wayland) window.setMaximumSize(window.size());
    }
    if (wayland) window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

EnterPressesFocusedButton::EnterPressesFocusedButton(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool EnterPressesFocusedButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // Key events come to the control with the focus. A default button
    // answers Enter itself (message boxes, dialogs).
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button == nullptr || !button->isEnabled() || button->autoDefault() || button->isDefault()) {
        return false;
    }
    button->click();
    return true;
}
