#pragma once

// The program's start-up on a state of the test's own, with both windows as
// fake views: the core first, then the windows' start-up fill. "Exit" only
// counts that the program would end here.
#include <string>
#include <vector>

#include "app/startup.h"
#include "controllers/fake_view.h"
#include "controllers/form1_controller.h"
#include "controllers/form2_controller.h"
#include "helpers/recording_sink.h"
#include "settings/settings.h"
#include "state/program_state.h"

struct StartedWindows {
    ProgramState state;
    SettingsFile settings;
    RecordingSink messages;
    std::vector<std::string> handlersRan;
    int endCalls = 0;
    WindowContext context{state, settings, messages, [this] { ++endCalls; },
                          [this](const std::string& name) { handlersRan.push_back(name); }};
    Form1Controller form1{context};
    Form2Controller form2{context};
    FakeView main{form1};
    FakeView options{form2};

    explicit StartedWindows(const std::vector<std::string>& arguments = {}) {
        StartCore(state, settings, arguments);
        form1.SetOptionsWindow(form2);
        form1.Start();
    }
};
