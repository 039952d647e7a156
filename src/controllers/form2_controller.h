#pragma once

#include "controllers/form_controller.h"

struct ProgramState;

// The Options window: "Create logfile?" and "Warn extra files?" take effect
// the moment they change; "Ok" and the close box only hide the window.
class Form2Controller : public FormController {
public:
    // Throws layout::LayoutError when the stored layout is missing or unfit.
    explicit Form2Controller(WindowContext& context);

    // Start-up: sets "Create logfile?" from the loaded state, once. Only
    // unticking changes the box, and that runs its handler like any change.
    void Start();

    void CheckBox2Click();
    void CheckBox1Click();
    void Button1Click();
    // The close box, the system menu's close command or the close keys.
    void CloseRequested();
};

// The Options window's rules on the state.
// "Create logfile?" changed: ticking it fills in empty log options first.
void CreateLogfileChanged(ProgramState& state, bool ticked);
// "Warn extra files?" changed.
void WarnExtraFilesChanged(ProgramState& state, bool ticked);
// Whether "Create logfile?" shows ticked once the settings are loaded.
bool CreateLogfileBoxTicked(const ProgramState& state);
