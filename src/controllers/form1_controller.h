#pragma once

#include "controllers/form_controller.h"

class Form2Controller;

// The main window: the two folder fields, the copy button, "Remember folder
// names?", "Exit", and the menu commands "Options" and "About". Its
// handlers only hand over to the core.
class Form1Controller : public FormController {
public:
    // Throws layout::LayoutError when the stored layout is missing or unfit.
    explicit Form1Controller(WindowContext& context);

    // The Options window that "Options" shows; set once it exists.
    void SetOptionsWindow(Form2Controller& options) { options_ = &options; }

    // Start-up: the version caption, then the folder fields from the state,
    // then the Options window's start (Form2Controller::Start). A loaded
    // folder changes its field, so the field's change handler runs and
    // stores the same text back; an empty one changes nothing.
    void Start();

    void Button1Click();
    void Button2Click();
    void DirectoryEdit1Change();
    void DirectoryEdit2Change();
    void OptionsClick();
    void AboutClick();

private:
    Form2Controller* options_ = nullptr;
};
