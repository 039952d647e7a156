#include "app/program.h"

#include <memory>

#include "app/startup.h"
#include "settings/settings.h"
#include "state/program_state.h"

ProgramWindows::ProgramWindows(WindowContext& context, FrontEnd& frontEnd)
    : main(context), options(context) {
    frontEnd.MakeWindows(main, options);
    main.SetOptionsWindow(options);
    main.Start();
}

int RunProgram(FrontEnd& frontEnd, const std::vector<std::string>& arguments) {
    ProgramState& state = AppState();
    SettingsFile settings;
    StartCore(state, settings, arguments);

    MessageSink& messages = frontEnd.Messages();
    WindowContext context{state, settings, messages, [&frontEnd] { frontEnd.EndProgram(); }};
    std::unique_ptr<ProgramWindows> windows;
    try {
        windows = std::make_unique<ProgramWindows>(context, frontEnd);
    } catch (const layout::LayoutError& error) {
        // A build without its layouts is broken; say so where it is seen.
        frontEnd.ShowLayoutError(error.what());
        return 1;
    }
    context.copyMonitor = frontEnd.CopyMonitor();

    windows->main.Show();
    frontEnd.AfterShown([&] { ShowStartupNotice(settings, messages); });
    // "Exit" never comes back here: it ends the program itself.
    return frontEnd.RunEventLoop();
}
