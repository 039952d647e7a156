/*
 * Turns the option check boxes into tri-state values in the shared program state. The click
 * handlers read a box and pass its state to free functions that need no window. Hiding the window
 * neither saves nor reverts anything, because each click has already been stored.
 */
#include "controllers/form2_controller.h"

#include "state/program_state.h"

Form2Controller::Form2Controller(WindowContext& context)
    : FormController(context, "Form2",
                     {
                         {"CheckBox2Click", [this] { CheckBox2Click(); }},
                         {"CheckBox1Click", [this] { CheckBox1Click(); }},
                         {"Button1Click", [this] { Button1Click(); }},
                     }) {}

void Form2Controller::Start() {
    View().SetChecked("CheckBox2", CreateLogfileBoxTicked(context_.state));
}

void Form2Controller::CheckBox2Click() {
    CreateLogfileChanged(context_.state, View().Checked("CheckBox2"));
}

void Form2Controller::CheckBox1Click() {
    WarnExtraFilesChanged(context_.state, View().Checked("CheckBox1"));
}

void Form2Controller::Button1Click() {
    View().Hide();
}

void Form2Controller::CloseRequested() {
    View().Hide();
}

void CreateLogfileChanged(ProgramState& state, bool ticked) {
    // Log options that are already there are kept, so unticking and ticking again does not replace
    // them with the default.
    if (ticked && state.LogOptions.empty()) state.LogOptions = kDefaultLogOptions;
    state.CreateLogfile = BoolToTri(ticked);
}

void WarnExtraFilesChanged(ProgramState& state, bool ticked) {
    state.WarnExtraFiles = BoolToTri(ticked);
}

bool CreateLogfileBoxTicked(const ProgramState& state) {
    if (state.CreateLogfile == tsFalse) return false;
    // Unset with log options present counts as ticked, in step with BuildParameterList, which
    // leaves the log options out only for tsFalse.
    if (state.CreateLogfile == tsUnset && state.LogOptions.empty()) return false;
    return true;
}
