/*
 * Connects the native main window to the core. The base class builds the controls from the layout
 * and calls the handlers by name; they copy folder texts into the shared state, start the copy, or
 * open the other windows. The public handles are looked up once, after the base is built, and a
 * name the layout lacks makes construction throw.
 */
#include "windows/win32/form1.h"

#include "app/startup.h"
#include "copyjob/copyjob.h"
#include "state/program_state.h"
#include "windows/win32/form2.h"

// The handlers capture this before state_ and messages_ are bound, so none may run while the base
// is being constructed.
TForm1::TForm1(ProgramState& state, MessageSink& messages)
    : Win32Form("Form1", nullptr,
                {
                    {"Button1Click", [this] { Button1Click(); }},
                    {"Button2Click", [this] { Button2Click(); }},
                    {"DirectoryEdit1Change", [this] { DirectoryEdit1Change(); }},
                    {"DirectoryEdit2Change", [this] { DirectoryEdit2Change(); }},
                    {"OptionsClick", [this] { OptionsClick(); }},
                    {"AboutClick", [this] { AboutClick(); }},
                }),
      Button1(Control("Button1")),
      Button2(Control("Button2")),
      CheckBox1(Control("CheckBox1")),
      DirectoryEdit1(Control("DirectoryEdit1")),
      DirectoryEdit2(Control("DirectoryEdit2")),
      Label1(Control("Label1")),
      Label2(Control("Label2")),
      Options(MenuCommand("Options")),
      About(MenuCommand("About")),
      state_(state),
      messages_(messages) {}

void TForm1::Button1Click() {
    CopyFiles(state_, messages_);
}

void TForm1::Button2Click() {
    // Has to finish before ExitProcess, which never returns.
    SaveOnExit(state_, Checked("CheckBox1"), messages_);
    // At once: no further event is handled and nothing else is saved.
    ExitProcess(0);
}

void TForm1::DirectoryEdit1Change() {
    state_.Source = Text("DirectoryEdit1");
}

void TForm1::DirectoryEdit2Change() {
    state_.Destination = Text("DirectoryEdit2");
}

void TForm1::OptionsClick() {
    // No Options window may be set yet; one already visible is not moved back to the centre.
    if (form2_ == nullptr || form2_->Visible()) return;
    RECT mainFrame{};
    GetWindowRect(Handle(), &mainFrame);
    form2_->CentreOn(mainFrame);
    form2_->Show();
}

void TForm1::AboutClick() {
    ShowAbout(messages_);
}

void TForm1::CloseRequested() {
    // Closing the main window ends the event loop; nothing is saved.
    DestroyWindow(Handle());
    // Destroying a window does not end the message loop by itself; the quit message does.
    PostQuitMessage(0);
}
