#pragma once

#include <functional>

struct ProgramState;
struct SettingsFile;
class MessageSink;
class ToolMonitor;

// What the window controllers work on. The program passes its state, the
// front end's message boxes and the real way out; tests pass their own.
struct WindowContext {
    ProgramState& state;
    SettingsFile& settings;
    MessageSink& messages;
    // The last step of "Exit": the program ends here and never returns to
    // the event loop.
    std::function<void()> endProgram;
    // Shows the copy tool while it runs, where the system gives it no
    // window of its own; none in tests of the windows.
    ToolMonitor* copyMonitor = nullptr;
};
