#pragma once

// Screen readers meet every top-level window of the program as a window
// (AT-SPI's "frame"), not as the bare "filler" Qt gives a plain QWidget;
// main windows and dialogs keep their own roles. Installed once.
void PresentPlainWindowsAsWindows();
