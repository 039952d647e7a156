/*
 * Connects the main window's events to the shared program state and to the copy and settings code.
 * The constructor binds the layout's handler names to methods. Folder edits go into the state as
 * they happen, so the copy takes its folders from there and not from the fields. Start works the
 * other way, pushing the state's folders into the fields.
 */
#include "controllers/form1_controller.h"

#include "base/message_sink.h"
#include "controllers/form2_controller.h"
#include "copyjob/copyjob.h"
#include "settings/settings.h"
#include "state/program_state.h"

Form1Controller::Form1Controller(WindowContext& context)
    : FormController(context, "Form1",
                     {
                         {"Button1Click", [this] { Button1Click(); }},
                         {"Button2Click", [this] { Button2Click(); }},
                         {"DirectoryEdit1Change", [this] { DirectoryEdit1Change(); }},
                         {"DirectoryEdit2Change", [this] { DirectoryEdit2Change(); }},
                         {"OptionsClick", [this] { OptionsClick(); }},
                         {"AboutClick", [this] { AboutClick(); }},
                     }) {}

void Form1Controller::Start() {
    View().SetCaption(kVersionCaption);
    ShowFolder("DirectoryEdit1", context_.state.Source);
    ShowFolder("DirectoryEdit2", context_.state.Destination);
    // options_ stays null until SetOptionsWindow is called; without it only this window is
    // started.
    if (options_ != nullptr) options_->Start();
}

void Form1Controller::Button1Click() {
    CopyFiles(context_.state, context_.messages, context_.copyMonitor);
}

void Form1Controller::Button2Click() {
    // Saving has to come first, since nothing placed after endProgram can count on running.
    SaveOnExit(context_.state, context_.settings, View().Checked("CheckBox1"), context_.messages);
    context_.endProgram();
}

void Form1Controller::DirectoryEdit1Change() {
    context_.state.Source = Folder("DirectoryEdit1");
}

void Form1Controller::DirectoryEdit2Change() {
    context_.state.Destination = Folder("DirectoryEdit2");
}

void Form1Controller::OptionsClick() {
    // Already shown: neither moved nor brought forward.
    if (options_ == nullptr || options_->View().Visible()) return;
    options_->Show(View().Frame());
}

void Form1Controller::AboutClick() {
    context_.messages.ShowMessage(
        std::string(kVersionCaption) +
            "\r\nCopies folder trees with a trusted command-line copy tool.",
        kProgramCaption, kMbOk | kMbIconInformation);
}
