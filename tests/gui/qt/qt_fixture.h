#pragma once

// What the window tests share: a temporary working folder for the settings
// file, a message sink that records instead of showing, and the program's
// start-up run on a state of the test's own.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "gui/qt/folder_edit.h"
#include "gui/qt/program.h"
#include "helpers/started_core.h"

// Makes a fresh folder the working directory for one test.
class WorkingFolder {
public:
    WorkingFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~WorkingFolder() { QDir::setCurrent(previous_); }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    void WriteSettings(const QByteArray& bytes) const {
        QFile file(Path(kSettingsFileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    bool HasSettings() const { return QFile::exists(Path(kSettingsFileName)); }
    QByteArray ReadSettings() const {
        QFile file(Path(kSettingsFileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString previous_;
    QTemporaryDir dir_;
};

// Removes a folder when the test ends, however it ends.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Each window's controls, found by their layout names as a user's tools
// find them.
struct Form1Controls {
    explicit Form1Controls(const QWidget* window)
        : Label1(Find<QLabel>(window, "Label1")),
          Label2(Find<QLabel>(window, "Label2")),
          DirectoryEdit1(Find<FolderEdit>(window, "DirectoryEdit1")),
          DirectoryEdit2(Find<FolderEdit>(window, "DirectoryEdit2")),
          Button1(Find<QPushButton>(window, "Button1")),
          Button2(Find<QPushButton>(window, "Button2")),
          CheckBox1(Find<QCheckBox>(window, "CheckBox1")),
          Options(Find<QAction>(window, "Options")),
          About(Find<QAction>(window, "About")) {}
    QLabel* Label1;
    QLabel* Label2;
    FolderEdit* DirectoryEdit1;
    FolderEdit* DirectoryEdit2;
    QPushButton* Button1;
    QPushButton* Button2;
    QCheckBox* CheckBox1;
    QAction* Options;
    QAction* About;

    template <typename T>
    static T* Find(const QWidget* window, const char* name) {
        T* found = window->findChild<T*>(name);
        if (found == nullptr) qFatal("no control %s", name);
        return found;
    }
};

struct Form2Controls {
    explicit Form2Controls(const QWidget* window)
        : CheckBox2(Form1Controls::Find<QCheckBox>(window, "CheckBox2")),
          CheckBox1(Form1Controls::Find<QCheckBox>(window, "CheckBox1")),
          Button1(Form1Controls::Find<QPushButton>(window, "Button1")) {}
    QCheckBox* CheckBox2;  // the upper box
    QCheckBox* CheckBox1;
    QPushButton* Button1;
};

// The program's start-up on the test's own state: the core, then both
// windows. "Exit" only records that the program would end here.
struct StartedProgram : StartedCore {
    QtFrontEnd frontEnd;
    ProgramWindows windows{context, frontEnd};
    TForm1* form1 = frontEnd.main.get();
    Form1Controls main{form1};
    Form2Controls options{frontEnd.options};

    explicit StartedProgram(const std::vector<std::string>& arguments = {})
        : StartedCore(arguments) {}
    // The windows go before the controllers they call.
    ~StartedProgram() { frontEnd.main.reset(); }
    TForm2* form2() const { return frontEnd.options; }
};

// Wayland leaves where a window goes to the compositor, and a fixed window
// there keeps its size only as a minimum (it must take a maximised size).
inline bool OnWayland() {
    return QGuiApplication::platformName().startsWith("wayland");
}

// Shows a window and waits until it has the keyboard. A window manager, or
// weston's shell, activates a new window itself; a bare X server does when
// the program asks, as a click would. Waited for as the application sees it:
// Qt's Wayland plugin knows of the activation a round trip before the
// application, which gives the focus to a control only then.
inline bool ShownActive(QWidget* window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 5000);
}

inline std::vector<std::string> ToStd(const QStringList& list) {
    std::vector<std::string> result;
    for (const QString& item : list) result.push_back(item.toStdString());
    return result;
}

// Where a control's caption, measured in the control's own font, does not
// fit the room its style leaves for text inside the control (beside a check
// box's box, within a button's margins); empty when it fits.
inline QString CaptionOverflow(const QWidget* control) {
    QString text;
    QRect room;
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        text = label->text();
        room = label->contentsRect();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        text = button->text();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        const bool box = qobject_cast<const QCheckBox*>(button) != nullptr;
        room = button->style()->subElementRect(
            box ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
    } else {
        return {};
    }
    const QFontMetrics metrics = control->fontMetrics();
    const QSize needed(metrics.horizontalAdvance(text), metrics.height());
    if (needed.width() <= room.width() && needed.height() <= room.height()) return {};
    return QString("%1: \"%2\" needs %3x%4 pixels in %5 but has %6x%7")
        .arg(control->objectName(), text, QString::number(needed.width()),
             QString::number(needed.height()), QFontInfo(control->font()).family(),
             QString::number(room.width()), QString::number(room.height()));
}
