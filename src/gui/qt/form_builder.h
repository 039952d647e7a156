#pragma once

#include <QObject>
#include <map>
#include <string>

#include "layouts/layout.h"

class FormController;
class QMenuBar;
class QWidget;

// Qt's device-independent pixels stand at 96 per inch; Qt itself scales them
// to the screen, so the layouts' 120-per-inch values become four fifths.
inline constexpr int kQtDpi = 96;

// A window's controls, built from its layout, by their layout names.
class BuiltForm {
public:
    layout::Layout layout;
    std::map<std::string, QObject*> objects;

    // The component of that name and type; a layout that lacks it, or holds
    // it as another kind, cannot make this window.
    template <typename T>
    T* Get(const std::string& name) const {
        const auto found = objects.find(name);
        T* object = found == objects.end() ? nullptr : qobject_cast<T*>(found->second);
        if (object == nullptr) MissingComponent(name);
        return object;
    }

private:
    [[noreturn]] void MissingComponent(const std::string& name) const;
};

// Creates the layout's controls on `client` (with their names, captions,
// scaled geometry, initial states and tab order) and its menu items on
// `menuBar`. Nothing is connected yet, so building fires no event.
BuiltForm BuildForm(const layout::Layout& layout, QWidget* client, QMenuBar* menuBar);

// Connects each event the layout binds to the controller's handler of that
// name, and each folder button to the controller's folder choice.
void BindEvents(const BuiltForm& form, FormController& controller);

// The first control in tab order takes the focus when the window is shown,
// with its focus ring in sight.
void FocusFirstInTabOrder(const BuiltForm& form);

// A single fixed border: the window keeps the size of its built client area
// (and menu bar); the user can neither drag it to another size nor maximise
// it from its title bar.
void FixWindowSize(QWidget& window);

// Enter presses the push button that has the focus, in every window of the
// program, as Space does; buttons that answer Enter themselves are left to
// it. Watches the whole application while it lives.
class EnterPressesFocusedButton : public QObject {
public:
    explicit EnterPressesFocusedButton(QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
