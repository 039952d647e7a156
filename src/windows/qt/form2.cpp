/*
 * Builds the Options window and writes each tick to the shared state as it happens, so "Ok" has
 * nothing to apply and merely hides the window. The owner is also the Qt parent: it deletes this
 * window and gives ShowCentred its reference point. The same object is shown again later with its
 * ticks intact.
 */
#include "windows/qt/form2.h"

#include <QCheckBox>
#include <QPushButton>

#include "state/options.h"
#include "windows/qt/form_builder.h"

TForm2::TForm2(FormContext& context, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), context_(context) {
    const layout::Layout stored = layout::LoadLayout("Form2");
    setObjectName(QString::fromStdString(stored.name));
    setWindowTitle(QString::fromStdString(stored.caption));

    // No menu bar is passed, as this window has none.
    const BuiltForm form = BuildForm(stored, this, nullptr);
    CheckBox2 = form.Get<QCheckBox>("CheckBox2");
    CheckBox1 = form.Get<QCheckBox>("CheckBox1");
    Button1 = form.Get<QPushButton>("Button1");

    BindEvents(form,
               {
                   {"CheckBox2Click", [this] { CheckBox2Click(); }},
                   {"CheckBox1Click", [this] { CheckBox1Click(); }},
                   {"Button1Click", [this] { Button1Click(); }},
               },
               context_.handlerRan);
    FocusFirstInTabOrder(form);
}

void TForm2::ShowCentred() {
    // Centred over the owner at every show, wherever the user left it.
    const QWidget* owner = parentWidget();
    if (owner != nullptr) {
        // Before its first show the window has no frame yet; the owner's
        // frame is the best guess for the one it will get.
        const QWidget* framed = frameGeometry() != geometry() ? this : owner;
        // The frame's thickness on each side. QRect's right and bottom lie one pixel inside the
        // true edge, but that cancels out in the subtraction.
        const QMargins frame(framed->geometry().left() - framed->frameGeometry().left(),
                             framed->geometry().top() - framed->frameGeometry().top(),
                             framed->frameGeometry().right() - framed->geometry().right(),
                             framed->frameGeometry().bottom() - framed->geometry().bottom());
        // size() leaves out the frame while move() places the frame's corner, so the frame is
        // added first. A 200 by 100 window with margins 8, 30, 8, 8 is centred as 216 by 138.
        QRect outer = QRect(QPoint(), size()).marginsAdded(frame);
        outer.moveCenter(owner->frameGeometry().center());
        move(outer.topLeft());
    }
    // Without an owner the window is shown with no centring.
    show();
}

void TForm2::CheckBox2Click() {
    CreateLogfileChanged(context_.state, CheckBox2->isChecked());
}

void TForm2::CheckBox1Click() {
    WarnExtraFilesChanged(context_.state, CheckBox1->isChecked());
}

void TForm2::Button1Click() {
    hide();
}
