#pragma once

#include <QApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/front_end.h"
#include "gui/qt/form1.h"
#include "gui/qt/form2.h"
#include "gui/qt/message_box_qt.h"

class QtCopyMonitor;

// The Qt application for the program: Qt sees only the program's name, and
// a window system that cannot be used is told plainly and ends the program
// with exit code 1.
class QtApplication {
public:
    QtApplication(int argc, char** argv);
    ~QtApplication();
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

    // The program's own arguments, after its name, as they were given.
    const std::vector<std::string>& Arguments() const { return arguments_; }

private:
    std::vector<std::string> arguments_;
    int qtArgc_ = 1;
    char* qtArgv_[2];
    std::optional<QApplication> application_;
};

// The Qt front end: how its windows are made and its event loop run.
class QtFrontEnd : public FrontEnd {
public:
    QtFrontEnd();
    ~QtFrontEnd() override;

    MessageSink& Messages() override { return messages_; }
    void EndProgram() override;
    void MakeWindows(Form1Controller& main, Form2Controller& options) override;
    ToolMonitor* CopyMonitor() override;
    void ShowLayoutError(const std::string& reason) override;
    void AfterShown(std::function<void()> step) override;
    int RunEventLoop() override;

    // The windows, once made.
    std::unique_ptr<TForm1> main;
    TForm2* options = nullptr;  // owned by the main window

private:
    QtMessageSink messages_;
    std::unique_ptr<QtCopyMonitor> copyMonitor_;
};
