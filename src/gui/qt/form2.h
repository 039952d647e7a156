#pragma once

#include <QDialog>
#include <memory>

#include "gui/qt/form_builder.h"
#include "gui/qt/window_view_qt.h"

class Form2Controller;

// The Options window as Qt draws it: modeless, owned by the main window and
// kept in front of it, built from its controller's layout. A dialog, so
// screen readers present it as one. Its controls carry their layout names
// as object names.
class TForm2 : public QDialog {
public:
    // Throws layout::LayoutError when the layout does not make this window.
    TForm2(Form2Controller& controller, QWidget* owner);

    // Escape, as the close box.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Form2Controller& controller_;
    BuiltForm form_;
    std::unique_ptr<QtWindowView> view_;
};
