// The Options window: shown and hidden but never rebuilt, centred over the
// main window at each show, and boxes that change the options at once.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScreen>

#include "gui/qt/form_builder.h"
#include "layouts/layout.h"
#include "qt_fixture.h"

namespace {

// The frame geometry takes in the title bar and borders, so two windows are compared by their
// outer edges rather than by their client areas.
QPoint FrameCentre(const QWidget* widget) {
    return widget->frameGeometry().center();
}

// The main window shown somewhere off the screen's middle, so centring shows.
void ShowMainWindow(StartedProgram& program) {
    program.form1->move(40, 30);
    program.form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(program.form1));
}

// Within a pixel of the owner's centre. Only where the program places its
// windows: on Wayland the compositor does, and no client learns where.
bool CentredOver(const QWidget* window, const QWidget* owner) {
    // QRect rounds its centre to whole pixels, so an odd and an even width can differ by one even
    // when centred: a width of 245 at x 0 gives 122, and so does 246. The tolerance of one on each
    // axis absorbs that.
    const QPoint offset = FrameCentre(window) - FrameCentre(owner);
    return qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1;
}

}  // namespace

// Qt Test finds the cases through the private slots, so a case declared elsewhere in the class
// would not run. Each case builds its own folder and program, and none relies on what another left
// behind.
class TestForm2 : public QObject {
    Q_OBJECT

private slots:
    void okHidesAndShowingAgainCentresAndKeepsTheBoxes();
    void closeBoxOnlyHides();
    void optionsWhileShownDoesNothing();
    void windowMatchesItsLayout();
    void keyboardOrderAndSpace();
};

void TestForm2::okHidesAndShowingAgainCentresAndKeepsTheBoxes() {
    // Declared before the program so that it is destroyed after it; keep this order in every case.
    WorkingFolder folder;
    StartedProgram program;
    ShowMainWindow(program);
    TForm2* options = program.form2();

    program.main.Options->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(options));
    QVERIFY(options->isVisible());
    QVERIFY(!options->isModal());
    QVERIFY(options->parentWidget() == program.form1);
    if (!OnWayland()) QVERIFY(CentredOver(options, program.form1));

    // One click flips each box. The checks at the end expect CheckBox2 clear and CheckBox1 set, so
    // the case relies on them starting the other way round.
    program.options.CheckBox2->click();
    program.options.CheckBox1->click();
    // Moves the window off centre; together with the main window's move below, a window shown
    // again at its old place would fail the second centring check.
    options->move(300, 300);
    QTest::mouseClick(program.options.Button1, Qt::LeftButton);
    QVERIFY(!options->isVisible());

    // The state changed by the boxes is left alone by hiding and showing.
    program.state.CreateLogfile = tsTrue;
    program.form1->move(120, 90);
    program.main.Options->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(options));
    QVERIFY(program.form2() == options);
    if (!OnWayland()) QVERIFY(CentredOver(options, program.form1));
    // The box stays clear although the state was set to tsTrue behind its back: showing the window
    // neither reloads the boxes from the state nor writes them to it.
    QVERIFY(!program.options.CheckBox2->isChecked());
    QVERIFY(program.options.CheckBox1->isChecked());
    QCOMPARE(program.state.CreateLogfile, tsTrue);
}

void TestForm2::closeBoxOnlyHides() {
    WorkingFolder folder;
    StartedProgram program;
    ShowMainWindow(program);
    TForm2* options = program.form2();
    // QPointer turns null when its object is destroyed, so the guard tells a hidden window from a
    // deleted one without touching a dangling pointer.
    QPointer<TForm2> guard(options);

    program.main.Options->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(options));
    QVERIFY(options->close());
    QApplication::processEvents();

    QVERIFY(!guard.isNull());
    QVERIFY(!options->isVisible());
    QVERIFY(program.form1->isVisible());
    program.main.Options->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(options));
    QVERIFY(options->isVisible());
}

void TestForm2::optionsWhileShownDoesNothing() {
    WorkingFolder folder;
    StartedProgram program;
    ShowMainWindow(program);
    TForm2* options = program.form2();
    program.main.Options->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(options));
    options->move(5, 5);
    QApplication::processEvents();
    // Read back after the events have run, since the platform may adjust the requested position. A
    // second centring would then show up as a change from this point.
    const QPoint where = options->pos();

    program.main.Options->trigger();
    QApplication::processEvents();

    QVERIFY(options->isVisible());
    QCOMPARE(options->pos(), where);
}

void TestForm2::windowMatchesItsLayout() {
    WorkingFolder folder;
    StartedProgram program;
    TForm2* options = program.form2();
    const layout::Layout stored = layout::LoadLayout("Form2");
    auto px = [](int value) { return layout::Scale(value, kQtDpi); };

    QCOMPARE(options->windowTitle(), QString("Options"));
    QCOMPARE(options->size(), QSize(245, 90));  // 306 by 113 at 96 per inch
    // Equal minimum and maximum sizes mean the user cannot resize the window. On Wayland only the
    // minimum is compared, with the current size.
    QCOMPARE(options->minimumSize(), OnWayland() ? options->size() : options->maximumSize());
    QVERIFY(options->windowFlags() & Qt::Dialog);
    for (const layout::Control& control : stored.controls) {
        // Widgets are found by object name, which must equal the control's name in the layout.
        auto* widget = options->findChild<QWidget*>(QString::fromStdString(control.name));
        QVERIFY2(widget != nullptr, control.name.c_str());
        QCOMPARE(widget->pos(), QPoint(px(control.left), px(control.top)));
        QCOMPARE(widget->height(), px(control.height));
        // An auto-sized control may grow beyond its stored width to fit its caption but not shrink
        // below it; the others must match exactly.
        QVERIFY(control.autoSize ? widget->width() >= px(control.width)
                                 : widget->width() == px(control.width));
        const QString overflow = CaptionOverflow(widget);
        QVERIFY2(overflow.isEmpty(), qPrintable(overflow));
    }
    QCOMPARE(program.options.CheckBox2->text(), QString("Create logfile?"));
    QCOMPARE(program.options.CheckBox1->text(), QString("Warn extra files?"));
    QCOMPARE(program.options.Button1->text(), QString("Ok"));
    QVERIFY(program.options.CheckBox2->y() < program.options.CheckBox1->y());
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter on a check box
    // would then press "Ok".
    QVERIFY(!program.options.Button1->autoDefault());
}

void TestForm2::keyboardOrderAndSpace() {
    WorkingFolder folder;
    StartedProgram program;
    ShowMainWindow(program);
    TForm2* options = program.form2();
    program.main.Options->trigger();
    options->activateWindow();
    // Activation is asynchronous, and focusWidget() is null while no window of the program is
    // active, so the case polls before using it.
    QTRY_VERIFY(QApplication::activeWindow() == options);

    // The starting focus plus three Tabs gives four names; the last repeats the first, which
    // proves that the order wraps round.
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, (QStringList{"Button1", "CheckBox2", "CheckBox1", "Button1"}));

    // Space toggles a box; Enter on a box presses nothing.
    QTest::keyClick(program.options.CheckBox1, Qt::Key_Space);
    QVERIFY(program.options.CheckBox1->isChecked());
    QCOMPARE(program.state.WarnExtraFiles, tsTrue);
    QTest::keyClick(program.options.CheckBox1, Qt::Key_Return);
    // Had Enter reached "Ok", the window would be hidden by now.
    QVERIFY(options->isVisible());
    QVERIFY(program.options.CheckBox1->isChecked());

    // Escape, from whichever control has the focus, closes the window as
    // its close box does: hidden, not destroyed.
    QTest::keyClick(program.options.CheckBox1, Qt::Key_Escape);
    QVERIFY(!options->isVisible());
    QVERIFY(program.options.CheckBox1->isChecked());
    // Escape does not undo the change: the option took effect when Space toggled the box.
    QCOMPARE(program.state.WarnExtraFiles, tsTrue);

    // Enter on the focused "Ok" presses it, the keypad's Enter too.
    for (const Qt::KeyboardModifiers keypad : {Qt::NoModifier, Qt::KeypadModifier}) {
        // Each round has to reopen the window, because the key press at its end hides it. The
        // first round sends Key_Return without a modifier, the second Key_Enter with the keypad
        // modifier.
        program.main.Options->trigger();
        QVERIFY(options->isVisible());
        program.options.Button1->setFocus();
        QTest::keyClick(program.options.Button1, keypad ? Qt::Key_Enter : Qt::Key_Return, keypad);
        QVERIFY(!options->isVisible());
    }
}

// Supplies main() with a QApplication and runs the slots. The moc include after it is needed
// because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TestForm2)
#include "form2_test.moc"
