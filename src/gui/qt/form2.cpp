#include "gui/qt/form2.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPushButton>

#include "controllers/form2_controller.h"

TForm2::TForm2(Form2Controller& controller, QWidget* owner)
    : QDialog(owner), controller_(controller) {
    const layout::Layout& stored = controller.Layout();
    setObjectName(QString::fromStdString(stored.name));
    setWindowTitle(QString::fromStdString(stored.caption));

    form_ = BuildForm(stored, this, nullptr);
    // The components the window is made of, named as in the layout;
    // CheckBox2 is the upper box.
    form_.Get<QCheckBox>("CheckBox2");
    form_.Get<QCheckBox>("CheckBox1");
    form_.Get<QPushButton>("Button1");

    if (stored.fixedBorder) FixWindowSize(*this);
    BindEvents(form_, controller);
    FocusFirstInTabOrder(form_);
    view_ = std::make_unique<QtWindowView>(*this, form_);
    controller.Attach(*view_);
}

void TForm2::reject() {
    close();
}

void TForm2::closeEvent(QCloseEvent* event) {
    // Only hidden, never destroyed before the program ends.
    event->accept();
    controller_.CloseRequested();
}
