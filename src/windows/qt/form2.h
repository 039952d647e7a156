#pragma once

#include <QWidget>

#include "windows/qt/form_context.h"

class QCheckBox;
class QPushButton;

// The Options window: "Create logfile?", "Warn extra files?" and "Ok".
// Modeless, owned by the main window and kept in front of it; "Ok" and the
// close box only hide it. Built from the stored layout "Form2".
class TForm2 : public QWidget {
public:
    // Throws layout::LayoutError when the stored layout is missing or unfit.
    TForm2(FormContext& context, QWidget* owner);

    // Shows the window centred over its owner.
    void ShowCentred();

    // Components, named as in the layout. CheckBox2 is the upper box.
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox1;
    QPushButton* Button1;

    // Event handlers, bound to the controls by the layout.
    void CheckBox2Click();
    void CheckBox1Click();
    void Button1Click();

private:
    FormContext& context_;
};
