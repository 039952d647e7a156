#pragma once

// The program's core started on a state of the test's own, with the context
// the windows are built on. "Exit" only counts that the program would end
// here.
#include <string>
#include <vector>

#include "app/startup.h"
#include "controllers/window_context.h"
#include "helpers/recording_sink.h"
#include "settings/settings.h"
#include "state/program_state.h"

struct StartedCore {
    ProgramState state;
    SettingsFile settings;
    RecordingSink messages;
    int endCalls = 0;
    WindowContext context{state, settings, messages, [this] { ++endCalls; }};

    explicit StartedCore(const std::vector<std::string>& arguments) {
        StartCore(state, settings, arguments);
    }
    StartedCore(const StartedCore&) = delete;
    StartedCore& operator=(const StartedCore&) = delete;
};
