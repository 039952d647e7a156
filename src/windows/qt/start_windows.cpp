#include "windows/qt/start_windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QScreen>

#include "state/options.h"
#include "state/program_state.h"
#include "windows/qt/folder_edit.h"
#include "windows/qt/form2.h"

std::unique_ptr<TForm1> StartWindows(FormContext& context) {
    // Every window and message of the program carries its icon.
    QIcon icon;
    for (const char* size : {"16", "48", "256"}) {
        icon.addFile(QString(":/icons/ferrydock-%1.png").arg(size));
    }
    QApplication::setWindowIcon(icon);

    auto form1 = std::make_unique<TForm1>(context);
    form1->setWindowTitle(kVersionCaption);
    // A loaded folder changes the field's text, so its change handler runs
    // and stores the same bytes back; an empty one changes nothing.
    form1->DirectoryEdit1->SetFolder(context.state.Source);
    form1->DirectoryEdit2->SetFolder(context.state.Destination);

    auto* form2 = new TForm2(context, form1.get());
    form1->SetOptionsWindow(form2);
    // Only unticking changes the box, and that runs its handler once.
    form2->CheckBox2->setChecked(CreateLogfileBoxTicked(context.state));
    return form1;
}

void ShowMainWindow(TForm1& form1) {
    form1.adjustSize();
    if (const QScreen* screen = form1.screen()) {
        QRect frame = form1.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form1.move(frame.topLeft());
    }
    form1.show();
}
