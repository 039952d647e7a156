#pragma once

#include <string>
#include <vector>

#include "app/front_end.h"
#include "controllers/form1_controller.h"
#include "controllers/form2_controller.h"

// Both windows, made and filled by the start-up rules: the controllers read
// their layouts, the front end builds its windows on them, and the main
// window's start fills both. Throws layout::LayoutError.
struct ProgramWindows {
    ProgramWindows(WindowContext& context, FrontEnd& frontEnd);

    Form1Controller main;
    Form2Controller options;
};

// The program's start-up sequence, for every front end: the core (options,
// switches from `arguments`, settings), both windows, the main window shown,
// the start-up notice, then the event loop. A window that cannot be built
// is told and ends the program with exit code 1.
int RunProgram(FrontEnd& frontEnd, const std::vector<std::string>& arguments);
