#include "gui/qt/window_roles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface* RoleOf(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("Announcement")) {
        return new QAccessibleWidget(widget, QAccessible::Notification);
    }
    // Asked for each class of the object from the most derived up; a plain
    // QWidget is the window class only when nothing derived answered.
    if (className != QLatin1String("QWidget") || !widget->isWindow()) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

void InstallRoles() {
    static const bool installed = [] {
        QAccessible::installFactory(&RoleOf);
        return true;
    }();
    (void)installed;
}

}  // namespace

void PresentPlainWindowsAsWindows() {
    InstallRoles();
}

Announcement::Announcement(QWidget* parent) : QWidget(parent) {
    InstallRoles();
    setObjectName("Announcement");
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    hide();  // until there is something to tell, also when its window is shown
}

void Announcement::Announce(const QString& sentence) {
    setAccessibleName(sentence);
    // Shown anew: AT-SPI passes on "showing" for a notification, and that is
    // what a screen reader speaks.
    hide();
    show();
}
