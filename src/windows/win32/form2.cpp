/*
 * Runs the native Options window, whose ticks go straight into the shared state. Hiding it, by
 * button or close box, therefore loses nothing.
 */
#include "windows/win32/form2.h"

#include "state/options.h"
#include "state/program_state.h"

TForm2::TForm2(ProgramState& state, HWND mainWindow)
    : Win32Form("Form2", mainWindow,
                {
                    {"Button1Click", [this] { Button1Click(); }},
                    {"CheckBox1Click", [this] { CheckBox1Click(); }},
                    {"CheckBox2Click", [this] { CheckBox2Click(); }},
                }),
      Button1(Control("Button1")),
      CheckBox1(Control("CheckBox1")),
      CheckBox2(Control("CheckBox2")),
      state_(state) {}

void TForm2::ApplyStartupState() {
    // Needs the settings loaded first, as the tick is derived from the log file option and the log
    // options.
    SetChecked("CheckBox2", CreateLogfileBoxTicked(state_));
}

void TForm2::Button1Click() {
    Hide();
}

void TForm2::CheckBox1Click() {
    WarnExtraFilesChanged(state_, Checked("CheckBox1"));
}

void TForm2::CheckBox2Click() {
    CreateLogfileChanged(state_, Checked("CheckBox2"));
}

// Hides instead of destroying, so the main window can show it again.
void TForm2::CloseRequested() {
    Hide();
}
