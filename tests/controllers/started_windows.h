#pragma once

// The program's start-up with both windows as fake views: the core first,
// then the windows' start-up fill.
#include <string>
#include <vector>

#include "controllers/fake_view.h"
#include "controllers/form1_controller.h"
#include "controllers/form2_controller.h"
#include "helpers/started_core.h"

struct StartedWindows : StartedCore {
    Form1Controller form1{context};
    Form2Controller form2{context};
    // Each handler's name as either window runs it.
    std::vector<std::string> handlersRan;
    FakeView main{form1, handlersRan};
    FakeView options{form2, handlersRan};

    explicit StartedWindows(const std::vector<std::string>& arguments = {})
        : StartedCore(arguments) {
        form1.SetOptionsWindow(form2);
        form1.Start();
    }
};
