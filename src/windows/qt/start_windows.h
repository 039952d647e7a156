#pragma once

#include <memory>

#include "windows/qt/form1.h"

// Start-up once the core is loaded: the main window with the version caption
// and the loaded folders, then the hidden Options window with its
// "Create logfile?" box set from the state. Throws layout::LayoutError when a
// window cannot be built from its layout.
std::unique_ptr<TForm1> StartWindows(FormContext& context);

// Shows the main window centred on its screen.
void ShowMainWindow(TForm1& form1);
