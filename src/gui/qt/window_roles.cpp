#include "gui/qt/window_roles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface* PlainWindow(const QString& className, QObject* object) {
    // Asked for each class of the object from the most derived up; a plain
    // QWidget is the window class only when nothing derived answered.
    if (className != QLatin1String("QWidget") || object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->isWindow()) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

void PresentPlainWindowsAsWindows() {
    static const bool installed = [] {
        QAccessible::installFactory(&PlainWindow);
        return true;
    }();
    (void)installed;
}
