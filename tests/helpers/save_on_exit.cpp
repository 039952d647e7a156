// Stands in for the program from start-up to "Exit" with "Remember folder
// names?" ticked, without windows: the settings file in the working folder
// is loaded, the folders are set as if typed, and the settings are saved.
// Messages, the start-up notice among them, go to standard output, one line
// each.
//
//   save_on_exit SOURCE DESTINATION          one run
//   save_on_exit SOURCE DESTINATION --again  runs one after another until
//                                            killed
#include <cstdio>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "base/message_sink.h"
#include "settings/settings.h"
#include "state/program_state.h"

namespace {

struct PrintingSink : MessageSink {
    void ShowMessage(const std::string& text, const std::string&, std::uint32_t) override {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: save_on_exit SOURCE DESTINATION [--again]\n");
        return 2;
    }
    const bool again = argc > 3 && std::strcmp(argv[3], "--again") == 0;
    PrintingSink messages;
    do {
        ProgramState state;
        SettingsFile settings;
        StartCore(state, settings, {});
        // As the program's window says once it is shown.
        ShowStartupNotice(settings, messages);
        state.Source = argv[1];
        state.Destination = argv[2];
        SaveOnExit(state, settings, true, messages);
    } while (again);
    return 0;
}
