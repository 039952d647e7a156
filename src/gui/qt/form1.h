#pragma once

#include <QMainWindow>
#include <memory>

#include "gui/qt/form_builder.h"
#include "gui/qt/window_view_qt.h"

class Form1Controller;
class QAction;
class QCheckBox;
class QLabel;
class QMenuBar;
class QPushButton;
class FolderEdit;

// The main window as Qt draws it: built from its controller's layout, every
// event handed to the controller.
class TForm1 : public QMainWindow {
public:
    // Throws layout::LayoutError when the layout does not make this window.
    explicit TForm1(Form1Controller& controller);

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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    BuiltForm form_;
    std::unique_ptr<QtWindowView> view_;
};
