#pragma once

#include "windows/win32/form.h"

struct ProgramState;
class MessageSink;
class TForm2;

// The main window: the two folder fields, the copy button, "Remember folder
// names?", "Exit", and the menu commands "Options" and "About". Its handlers
// only hand over to the core.
class TForm1 : public Win32Form {
public:
    TForm1(ProgramState& state, MessageSink& messages);

    // The Options window the "Options" command shows; set once it exists.
    void SetOptionsWindow(TForm2* form2) { form2_ = form2; }

    // The components, by their layout names.
    HWND Button1, Button2, CheckBox1, DirectoryEdit1, DirectoryEdit2, Label1, Label2;
    int Options, About;  // menu commands

private:
    void Button1Click();
    void Button2Click();
    void DirectoryEdit1Change();
    void DirectoryEdit2Change();
    void OptionsClick();
    void AboutClick();
    void CloseRequested() override;

    ProgramState& state_;
    MessageSink& messages_;
    TForm2* form2_ = nullptr;
};
