/*
 * Fills the program state before the windows start, and later hands over a notice left in the
 * settings.
 */
#include "app/startup.h"

#include "base/message_sink.h"
#include "settings/settings.h"
#include "state/program_state.h"
#include "state/switches.h"

void StartCore(ProgramState& state, SettingsFile& settings,
               const std::vector<std::string>& arguments) {
    // Reset before the switches are parsed, so the reset cannot wipe out a switch's choice.
    state.UseIniFile = tsUnset;
    state.CreateLogfile = tsUnset;
    state.WarnExtraFiles = tsUnset;
    ParseCommandLine(state, arguments);
    state.IniFileName = kSettingsFileName;
    LoadSettings(state, settings);
}

void ShowStartupNotice(SettingsFile& settings, MessageSink& messages) {
    if (settings.notice.empty()) return;
    const std::string notice = std::move(settings.notice);
    // A moved-from string has unspecified content; clearing it makes a second call return early.
    settings.notice.clear();
    messages.ShowMessage(notice, kProgramCaption, kMbOk | kMbIconWarning);
}
