#include "gui/qt/form_builder.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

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
        widget->setObjectName(QString::fromStdString(control.name));
        // A caption that the screen's font draws wider than the layout's
        // font widens its control rather than being cut off.
        const int width = control.autoSize ? std::max(Px(control.width), widget->sizeHint().width())
                                           : Px(control.width);
        widget->setGeometry(Px(control.left), Px(control.top), width, Px(control.height));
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
    if (!order.empty()) static_cast<QWidget*>(form.objects.at(order.front()->name))->setFocus();
}
