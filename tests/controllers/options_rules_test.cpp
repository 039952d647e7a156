// The Options window's rules on the state, apart from any window.
#include <gtest/gtest.h>

#include "controllers/form2_controller.h"
#include "state/program_state.h"

// With tsFalse the box is unticked and with tsTrue it is ticked, whatever the log options say.
// With tsUnset the log options decide: "/LOG:x" ticks the box and an empty text does not.
TEST(CreateLogfileBox, StartsFromTheLoadedState) {
    const struct {
        TTriState createLogfile;
        const char* logOptions;
        bool ticked;
    } cases[] = {
        {tsFalse, "/LOG:x", false}, {tsFalse, "", false}, {tsUnset, "", false},
        {tsUnset, "/LOG:x", true},  {tsTrue, "", true},   {tsTrue, "/LOG:x", true},
    };
    for (const auto& c : cases) {
        ProgramState state;
        state.CreateLogfile = c.createLogfile;
        state.LogOptions = c.logOptions;
        EXPECT_EQ(CreateLogfileBoxTicked(state), c.ticked)
            << int(c.createLogfile) << " '" << c.logOptions << "'";
    }
}

// Log options that are already there survive both unticking and ticking.
TEST(CreateLogfileBox, TickingFillsInEmptyLogOptionsOnly) {
    ProgramState state;
    state.LogOptions = "/LOG+:mine.log";
    CreateLogfileChanged(state, false);
    EXPECT_EQ(state.CreateLogfile, tsFalse);
    EXPECT_EQ(state.LogOptions, "/LOG+:mine.log");
    CreateLogfileChanged(state, true);
    EXPECT_EQ(state.CreateLogfile, tsTrue);
    EXPECT_EQ(state.LogOptions, "/LOG+:mine.log");

    state.LogOptions.clear();
    // The option is tsTrue already, so the filling depends on the empty text and not on a change
    // of the box.
    CreateLogfileChanged(state, true);
    EXPECT_EQ(state.LogOptions, "/LOG:robocopy.log /NP");
}

// Either value of the box must give a definite tsTrue or tsFalse, also when the state starts
// fresh.
TEST(WarnExtraFilesBox, NeverLeavesTheOptionUnset) {
    ProgramState state;
    WarnExtraFilesChanged(state, true);
    EXPECT_EQ(state.WarnExtraFiles, tsTrue);
    WarnExtraFilesChanged(state, false);
    EXPECT_EQ(state.WarnExtraFiles, tsFalse);
}
