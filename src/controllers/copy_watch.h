#pragma once

#include <chrono>

#include "controllers/copy_window_controller.h"
#include "copyjob/tool_feed.h"

// The copy window's watch over a running tool, the same for every front
// end: the front end calls Turn from a timer of its message loop (never a
// blocking wait, so its windows keep painting) until the tool has ended.
class CopyWatch {
public:
    // How often the window takes its turn.
    static constexpr std::chrono::milliseconds kTurn{100};
    // How long the window waits, before it shows, for the tool's first
    // words: a tool that speaks the channel introduces itself at once, so
    // its window opens as it stays.
    static constexpr std::chrono::milliseconds kFirstWords{500};

    CopyWatch(CopyWindowController& controller, ToolFeed& feed)
        : controller_(controller), feed_(feed) {}

    void AwaitFirstWords() { feed_.WaitForAny(kFirstWords); }
    // One turn at `now`: what the tool sent is shown and the clock moves;
    // once it has ended, with everything it sent, the run ends. Whether it
    // has ended.
    bool Turn(double now);

private:
    CopyWindowController& controller_;
    ToolFeed& feed_;
};
