/*
 * Finds the log the composed options name and hands out what that file gains, through the
 * platform's own StampOf, Open, ReadToEnd and Close, which share log_, offset_ and handle_.
 */
#include "copyjob/log_follower.h"

#include <string_view>

#include "base/case_fold.h"
#include "copyjob/command_line.h"

std::optional<ToolLog> FindToolLog(const std::vector<std::string>& optionTokens) {
    struct Form {
        std::string_view prefix;
        bool append, unicode;
    };
    constexpr Form kForms[] = {{"/LOG:", false, false},
                               {"/LOG+:", true, false},
                               {"/UNILOG:", false, true},
                               {"/UNILOG+:", true, true}};
    std::optional<ToolLog> found;
    auto received = SplitWindowsArguments(ComposeCommandLine("tool", optionTokens));
    // Index 0 is the program name "tool", not an option.
    for (std::size_t i = 1; i < received.size(); ++i) {
        // Only the comparison uses upper case: /log:C:\a.txt gives the path C:\a.txt, its case
        // kept.
        std::string upper = casefold::UpperAscii(received[i]);
        for (const Form& form : kForms)
            if (upper.rfind(form.prefix, 0) == 0)
                found = ToolLog{received[i].substr(form.prefix.size()), form.append, form.unicode};
    }
    return found;
}

// log_ is declared ahead of before_, so the stamp reads the path already moved in.
LogFollower::LogFollower(ToolLog log) : log_(std::move(log)), before_(StampOf(log_.path)) {
    if (log_.append) offset_ = before_.size;
}

LogFollower::~LogFollower() {
    Close();
}

std::string LogFollower::ReadAdded() {
    if (handle_ == -1) {
        // A log started anew is the tool's once it differs from the old one.
        if (!log_.append && StampOf(log_.path) == before_) return {};
        // A failed open leaves handle_ at -1, so the next call tries again.
        if (!Open()) return {};
    }
    return ReadToEnd();
}
