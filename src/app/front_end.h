#pragma once

#include <functional>
#include <string>

class Form1Controller;
class Form2Controller;
class MessageSink;
class ToolMonitor;

// What a front end says about its windows; the start-up sequence
// (RunProgram) decides when each is asked.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // The message boxes, from the first window on.
    virtual MessageSink& Messages() = 0;
    // The last step of "Exit": ends the program at once with exit code 0.
    virtual void EndProgram() = 0;
    // Builds the main window and the hidden Options window on their
    // controllers. Throws layout::LayoutError when a window cannot be built.
    virtual void MakeWindows(Form1Controller& main, Form2Controller& options) = 0;
    // Shows the copy tool while it runs, once the windows are made; none
    // where the system gives the tool a window of its own.
    virtual ToolMonitor* CopyMonitor() { return nullptr; }
    // Tells the user that a window could not be built, and why.
    virtual void ShowLayoutError(const std::string& reason) = 0;
    // Runs `step` once the main window is on screen, so nothing waits
    // before the window appears.
    virtual void AfterShown(std::function<void()> step) = 0;
    // Runs the event loop until the main window is closed; its result is
    // the exit code.
    virtual int RunEventLoop() = 0;
};
