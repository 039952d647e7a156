#pragma once

#include <QMainWindow>
#include <memory>

#include "gui/qt/form_builder.h"
#include "gui/qt/window_view_qt.h"

class Form1Controller;

// The main window as Qt draws it: built from its controller's layout, every
// event handed to the controller. Its controls carry their layout names as
// object names.
class TForm1 : public QMainWindow {
public:
    // Throws layout::LayoutError when the layout does not make this window.
    explicit TForm1(Form1Controller& controller);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    BuiltForm form_;
    std::unique_ptr<QtWindowView> view_;
};
