#pragma once

#include <string>
#include <vector>

#include <memory>

#include "settings/ini_file.h"

struct ProgramState;
class MessageSink;

// The settings file from the load at start-up to the save on "Exit".
struct SettingsFile {
    // The file as it was read; none when it is not used, and after a save.
    std::unique_ptr<ini::File> file;
    // Set when a settings file exists but could not be read: the user is
    // told `notice` once, and nothing is saved over that file in this run.
    bool unreadable = false;
    std::string notice;
    // How the file is read and written: the system's way, unless another is
    // handed in (the tests hand in one that refuses).
    const fileio::FileAccess* files = &fileio::SystemFiles();
};

// Fills Executable, CopyOptions, LogOptions, Source, Destination and
// CreateLogfile from the settings file, or from the defaults when
// UseIniFile is tsFalse.
void LoadSettings(ProgramState& state, SettingsFile& settings);
// Writes the six values back, in order; the first failure ends it silently.
// A value holding a line break is left out, the file keeping what it had
// for that key, and its key is returned; the others are written as usual.
// The save also clears away temporary files that killed saves left behind.
std::vector<std::string> SaveSettings(ProgramState& state, SettingsFile& settings);
// What to tell the user about the keys a save left out; empty for none.
std::string NoticeForUnsavedKeys(const std::vector<std::string>& keys);

// "Exit": saves the settings when the user asked to remember the folders,
// and says so once when a folder could not be remembered. The caller then
// ends the program with exit code 0.
void SaveOnExit(ProgramState& state, SettingsFile& settings, bool rememberFolders,
                MessageSink& messages);
