#include "settings/settings.h"

#include <string>

#include "base/error.h"
#include "base/message_sink.h"
#include "settings/file_io.h"
#include "settings/ini_file.h"
#include "state/program_state.h"

namespace {

constexpr const char* kSection = "Robocopy";
constexpr const char* kTrueText = "TRUE";

// What a present but empty value means.
enum class WhenEmpty { Keep, UseDefault };

// The program's six settings, in the order a save writes them.
struct Setting {
    const char* key;
    const char* what;                // the setting as the user knows it
    const char* const* defaultText;  // what a missing key or section reads as
    WhenEmpty whenEmpty;
    bool setWithoutFile;  // whether the default applies when the file is not used
    std::string (*get)(const ProgramState&);
    void (*set)(ProgramState&, const std::string&);
};

const Setting kSettings[] = {
    {"Executable", "copy tool", &kDefaultExecutable, WhenEmpty::Keep, true,
     [](const ProgramState& s) { return s.Executable; },
     [](ProgramState& s, const std::string& v) { s.Executable = v; }},
    {"CopyOptions", "copy options", &kDefaultCopyOptions, WhenEmpty::UseDefault, true,
     [](const ProgramState& s) { return s.CopyOptions; },
     [](ProgramState& s, const std::string& v) { s.CopyOptions = v; }},
    {"LogOptions", "log options", &kDefaultLogOptions, WhenEmpty::UseDefault, true,
     [](const ProgramState& s) { return s.LogOptions; },
     [](ProgramState& s, const std::string& v) { s.LogOptions = v; }},
    {"Source", "source folder", nullptr, WhenEmpty::Keep, false,
     [](const ProgramState& s) { return s.Source; },
     [](ProgramState& s, const std::string& v) { s.Source = v; }},
    {"Destination", "destination folder", nullptr, WhenEmpty::Keep, false,
     [](const ProgramState& s) { return s.Destination; },
     [](ProgramState& s, const std::string& v) { s.Destination = v; }},
    // An empty value is tsUnset, not the default: StrToTri sees to that.
    {"CreateLogfile", "log file choice", &kTrueText, WhenEmpty::Keep, true,
     [](const ProgramState& s) { return TriToStr(s.CreateLogfile); },
     [](ProgramState& s, const std::string& v) { s.CreateLogfile = StrToTri(v); }},
};

std::string DefaultOf(const Setting& setting) {
    return setting.defaultText ? *setting.defaultText : "";
}

void ReadSettings(ProgramState& state, const ini::File& file) {
    for (const Setting& setting : kSettings) {
        const std::string fallback = DefaultOf(setting);
        std::string value = file.ReadString(kSection, setting.key, fallback);
        if (value.empty() && setting.whenEmpty == WhenEmpty::UseDefault) value = fallback;
        setting.set(state, value);
    }
}

}  // namespace

void LoadSettings(ProgramState& state, SettingsFile& settings) {
    settings.unreadable = false;
    settings.notice.clear();
    if (state.UseIniFile == tsFalse) {
        // The folders stay as they are: empty at this point of start-up.
        for (const Setting& setting : kSettings) {
            if (setting.setWithoutFile) setting.set(state, DefaultOf(setting));
        }
    } else {
        try {
            settings.file = ini::File::Open(state.IniFileName, *settings.files);
            ReadSettings(state, *settings.file);
        } catch (const CoreError& error) {
            // Go on as if the file were empty, and never save over a file
            // whose content we could not see.
            settings.unreadable = true;
            settings.notice = "The settings file " + std::string(error.what()) +
                              ".\r\nSettings will not be saved this time.";
            ReadSettings(state, *ini::File::FromText(""));
        }
    }
    // A log switch on the command line wins over the settings file for this run.
    if (state.LogSwitch != tsUnset) state.CreateLogfile = state.LogSwitch;
}

std::vector<std::string> SaveSettings(ProgramState& state, SettingsFile& settings) {
    std::vector<std::string> unsaved;
    if (state.UseIniFile == tsFalse) return unsaved;
    if (settings.file && !settings.unreadable) {
        fileio::RemoveLeftoverTemporaries(state.IniFileName);
        for (const Setting& setting : kSettings) {
            const std::string value = setting.get(state);
            if (!ini::File::FitsOneLine(value)) {
                unsaved.push_back(setting.key);
                continue;
            }
            try {
                settings.file->WriteString(kSection, setting.key, value);
            } catch (const CoreError&) {
                break;  // a failed save is dropped without a message
            }
        }
    }
    settings.file.reset();
    return unsaved;
}

std::string NoticeForUnsavedKeys(const std::vector<std::string>& keys) {
    std::string names;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (const Setting& setting : kSettings) {
            if (keys[i] != setting.key) continue;
            if (i > 0) names += i + 1 < keys.size() ? ", " : " and ";
            names += "the " + std::string(setting.what);
        }
    }
    if (names.empty()) return "";
    names[0] = 'T';
    return names + " could not be remembered, because " +
           (keys.size() == 1 ? "its text contains" : "their texts contain") + " a line break.";
}

void SaveOnExit(ProgramState& state, SettingsFile& settings, bool rememberFolders,
                MessageSink& messages) {
    if (!rememberFolders) return;
    const std::string notice = NoticeForUnsavedKeys(SaveSettings(state, settings));
    if (!notice.empty()) messages.ShowMessage(notice, kProgramCaption, kMbOk | kMbIconWarning);
}
