#include "app/startup.h"

#include "settings/settings.h"
#include "state/program_state.h"
#include "state/switches.h"
#include "base/message_sink.h"

void StartCore(ProgramState& state, const std::vector<std::string>& arguments) {
    state.UseIniFile = tsUnset;
    state.CreateLogfile = tsUnset;
    state.WarnExtraFiles = tsUnset;
    ParseCommandLine(state, arguments);
    state.IniFileName = kSettingsFileName;
    LoadSettings(state);
}

void ShowStartupNotice(ProgramState& state, MessageSink& messages) {
    if (state.SettingsNotice.empty()) return;
    const std::string notice = std::move(state.SettingsNotice);
    state.SettingsNotice.clear();
    messages.ShowMessage(notice, kProgramCaption, kMbOk | kMbIconWarning);
}

void ShowAbout(MessageSink& messages) {
    messages.ShowMessage(std::string(kVersionCaption) +
                             "\r\nCopies folder trees with a trusted command-line copy tool.",
                         kProgramCaption, kMbOk | kMbIconInformation);
}

void SaveOnExit(ProgramState& state, bool rememberFolders, MessageSink& messages) {
    if (!rememberFolders) return;
    const std::string notice = NoticeForUnsavedKeys(SaveSettings(state));
    if (!notice.empty()) messages.ShowMessage(notice, kProgramCaption, kMbOk | kMbIconWarning);
}
