#pragma once

#include <QMainWindow>

#include "windows/qt/form_context.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenuBar;
class QPushButton;
class FolderEdit;
class TForm2;

// The main window: two folder fields, the copy button, "Remember folder
// names?", "Exit", and the menu commands "Options" and "About". Built from
// the stored layout "Form1"; its handlers only call the core.
class TForm1 : public QMainWindow {
public:
    // Throws layout::LayoutError when the stored layout is missing or unfit.
    explicit TForm1(FormContext& context);

    // The Options window that "Options" shows; created after this window.
    void SetOptionsWindow(TForm2* form2) { form2_ = form2; }
    TForm2* OptionsWindow() const { return form2_; }

    // Components, named as in the layout.
    QLabel* Label1;
    QLabel* Label2;
    FolderEdit* DirectoryEdit1;
    FolderEdit* DirectoryEdit2;
    QPushButton* Button1;
    QPushButton* Button2;
    QCheckBox* CheckBox1;
    QMenuBar* MainMenu1;
    QAction* Options;
    QAction* About;

    // Event handlers, bound to the controls by the layout.
    void Button1Click();
    void Button2Click();
    void DirectoryEdit1Change();
    void DirectoryEdit2Change();
    void OptionsClick();
    void AboutClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    FormContext& context_;
    TForm2* form2_ = nullptr;
};
