/*
 * Builds the main window from its stored layout and passes its events to the core. The constructor
 * loads the layout, creates the controls, looks them up by name and then binds the handlers.
 * Folder edits reach the shared state at every change, so a copy works on what the fields show.
 * The remember box is read only when the exit button is pressed.
 */
#include "windows/qt/form1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>

#include "app/startup.h"
#include "copyjob/copyjob.h"
#include "state/program_state.h"
#include "windows/qt/folder_edit.h"
#include "windows/qt/form2.h"
#include "windows/qt/form_builder.h"

TForm1::TForm1(FormContext& context) : context_(context) {
    const layout::Layout stored = layout::LoadLayout("Form1");
    setObjectName(QString::fromStdString(stored.name));
    setWindowTitle(QString::fromStdString(stored.caption));

    // The controls go into a separate central widget because QMainWindow keeps its own area for
    // the menu bar.
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    setCentralWidget(client);
    const BuiltForm form = BuildForm(stored, client, menuBar());

    Label1 = form.Get<QLabel>("Label1");
    Label2 = form.Get<QLabel>("Label2");
    DirectoryEdit1 = form.Get<FolderEdit>("DirectoryEdit1");
    DirectoryEdit2 = form.Get<FolderEdit>("DirectoryEdit2");
    Button1 = form.Get<QPushButton>("Button1");
    Button2 = form.Get<QPushButton>("Button2");
    CheckBox1 = form.Get<QCheckBox>("CheckBox1");
    MainMenu1 = form.Get<QMenuBar>(stored.menuName);
    Options = form.Get<QAction>("Options");
    About = form.Get<QAction>("About");

    // Bound after the lookups above, since the handlers use those pointers. The names on the left
    // must match the ones the layout gives its events.
    BindEvents(form,
               {
                   {"Button1Click", [this] { Button1Click(); }},
                   {"Button2Click", [this] { Button2Click(); }},
                   {"DirectoryEdit1Change", [this] { DirectoryEdit1Change(); }},
                   {"DirectoryEdit2Change", [this] { DirectoryEdit2Change(); }},
                   {"OptionsClick", [this] { OptionsClick(); }},
                   {"AboutClick", [this] { AboutClick(); }},
               },
               context_.handlerRan);
    FocusFirstInTabOrder(form);

    // A single fixed border: the window takes the size of menu bar plus
    // client area, and the user cannot drag it larger or smaller.
    if (stored.fixedBorder) {
        // This layout() is the window's own QLayout, not the layout namespace used above.
        layout()->setSizeConstraint(QLayout::SetFixedSize);
        // Set while the window is still hidden, because changing window flags hides a visible one.
        setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    }
}

void TForm1::Button1Click() {
    CopyFiles(context_.state, context_.messages);
}

void TForm1::Button2Click() {
    // Saving must come first: the default endProgram calls std::exit and does not return.
    SaveOnExit(context_.state, CheckBox1->isChecked(), context_.messages);
    context_.endProgram();
}

void TForm1::DirectoryEdit1Change() {
    // Folder() rather than the shown text, so a name that is not valid UTF-8 reaches the state
    // with its original bytes.
    context_.state.Source = DirectoryEdit1->Folder();
}

void TForm1::DirectoryEdit2Change() {
    context_.state.Destination = DirectoryEdit2->Folder();
}

void TForm1::OptionsClick() {
    // The pointer is null until SetOptionsWindow is called. A window already on screen stays where
    // the user put it.
    if (form2_ != nullptr && !form2_->isVisible()) form2_->ShowCentred();
}

void TForm1::AboutClick() {
    ShowAbout(context_.messages);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the event loop and saves nothing.
    event->accept();
    // Quits explicitly, so the loop ends even if the Options window is still open.
    QCoreApplication::quit();
}
