#pragma once

#include <functional>
#include <memory>

#include "controllers/form1_controller.h"
#include "controllers/form2_controller.h"
#include "gui/qt/form1.h"
#include "gui/qt/form2.h"

// Both windows, built from their layouts and filled by the start-up rules:
// the main window with the version caption and the loaded folders, then the
// hidden Options window with its "Create logfile?" box. Throws
// layout::LayoutError when a window cannot be built.
struct QtWindows {
    explicit QtWindows(WindowContext& context);

    Form1Controller form1;
    Form2Controller form2;
    std::unique_ptr<TForm1> main;
    TForm2* options = nullptr;  // owned by the main window
};

// The program: the start-up steps in their order, the event loop, and the
// two ways out, both with exit code 0. `whenShown`, when set, gets the main
// window once it is shown; the installed program sets none.
int RunFerrydock(int argc, char** argv, const std::function<void(TForm1&)>& whenShown = {});
