#pragma once

#include <cstdlib>
#include <functional>
#include <string>

struct ProgramState;
class MessageSink;

// What the windows work on. The program passes AppState(), the Qt message
// boxes and the real way out; tests pass their own state, a recording sink
// and an end that leaves the test process alive.
struct FormContext {
    ProgramState& state;
    MessageSink& messages;
    // The last step of "Exit": the program ends here and never returns to the
    // event loop.
    std::function<void()> endProgram = [] { std::exit(0); };
    // Told each handler's name just before it runs, so tests can see which
    // handlers ran; empty in the program.
    std::function<void(const std::string&)> handlerRan;
};
