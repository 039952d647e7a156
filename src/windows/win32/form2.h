#pragma once

#include "windows/win32/form.h"

struct ProgramState;

// The Options window: "Create logfile?" and "Warn extra files?" take effect
// the moment they change; "Ok" and the close box only hide the window.
class TForm2 : public Win32Form {
public:
    // Created hidden, owned by the main window.
    TForm2(ProgramState& state, HWND mainWindow);

    // Sets "Create logfile?" from the loaded state, once, right after the
    // window is created; unticking it runs its handler like any change.
    void ApplyStartupState();

    HWND Button1, CheckBox1, CheckBox2;

private:
    void Button1Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void CloseRequested() override;

    ProgramState& state_;
};
