#include "gui/qt/form1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>

#include "controllers/form1_controller.h"
#include "gui/qt/folder_edit.h"

TForm1::TForm1(Form1Controller& controller) {
    const layout::Layout& stored = controller.Layout();
    setObjectName(QString::fromStdString(stored.name));
    setWindowTitle(QString::fromStdString(stored.caption));

    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    setCentralWidget(client);
    form_ = BuildForm(stored, client, menuBar());

    // The components the window is made of, named as in the layout; a
    // layout without one of them cannot make it.
    form_.Get<QLabel>("Label1");
    form_.Get<QLabel>("Label2");
    form_.Get<FolderEdit>("DirectoryEdit1");
    form_.Get<FolderEdit>("DirectoryEdit2");
    form_.Get<QPushButton>("Button1");
    form_.Get<QPushButton>("Button2");
    form_.Get<QCheckBox>("CheckBox1");
    form_.Get<QMenuBar>(stored.menuName);
    form_.Get<QAction>("Options");
    form_.Get<QAction>("About");

    // A single fixed border: the window takes the size of menu bar plus
    // client area.
    if (stored.fixedBorder) FixWindowSize(*this);
    adjustSize();
    BindEvents(form_, controller);
    FocusFirstInTabOrder(form_);
    view_ = std::make_unique<QtWindowView>(*this, form_);
    controller.Attach(*view_);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the event loop and saves nothing.
    event->accept();
    QCoreApplication::quit();
}
