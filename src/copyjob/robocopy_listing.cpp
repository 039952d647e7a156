/*
 * Answers questions about the copy tool's options and builds the request for its listing run. The
 * tests work on ReceivedOptions, the tokens composed into a command line and split again, so
 * quoting and split options are judged as the tool sees them. ListingRequest puts those same
 * received options back into the new request.
 */
#include "copyjob/robocopy_listing.h"

#include <algorithm>
#include <string_view>

#include "base/case_fold.h"
#include "copyjob/command_line.h"

namespace {

// Only the option is folded, so names must be in upper case. The whole option has to match: /LOG:x
// is not /L.
bool Has(const std::vector<std::string>& options, std::initializer_list<std::string_view> names) {
    return std::any_of(options.begin(), options.end(), [&](const std::string& option) {
        std::string upper = casefold::UpperAscii(option);
        return std::find(names.begin(), names.end(), upper) != names.end();
    });
}

// Options that make the tool write a file or end early.
bool WritesFiles(const std::string& option) {
    std::string upper = casefold::UpperAscii(option);
    for (std::string_view prefix : {"/LOG:", "/LOG+:", "/UNILOG:", "/UNILOG+:", "/SAVE:"})
        if (upper.rfind(prefix, 0) == 0) return true;
    return upper == "/TEE";
}

}  // namespace

std::vector<std::string> ReceivedOptions(const std::vector<std::string>& optionTokens) {
    auto received = SplitWindowsArguments(ComposeCommandLine("tool", optionTokens));
    // Drops the program name "tool", which was added only to compose the line.
    received.erase(received.begin());
    return received;
}

bool IsTheSystemsCopyTool(const std::string& program) {
    const std::size_t slash = program.find_last_of("\\/");
    const std::string name =
        casefold::UpperAscii(slash == std::string::npos ? program : program.substr(slash + 1));
    return name == "ROBOCOPY.EXE" || name == "ROBOCOPY";
}

bool ListingPays(const std::vector<std::string>& optionTokens) {
    return !Has(ReceivedOptions(optionTokens), {"/L", "/NFL", "/QUIT"});
}

bool RunDeletes(const std::vector<std::string>& optionTokens) {
    auto options = ReceivedOptions(optionTokens);
    // /L wins over the others: /MIR /L gives false.
    return Has(options, {"/MIR", "/PURGE"}) && !Has(options, {"/L"});
}

LaunchRequest ListingRequest(const LaunchRequest& copy) {
    LaunchRequest listing = copy;
    // The first pathCount parameters are paths and the rest options, so pathCount must not exceed
    // their number. With 3 parameters and a pathCount of 2, only the third is filtered.
    auto optionsBegin = copy.parameters.begin() + static_cast<std::ptrdiff_t>(copy.pathCount);
    listing.parameters.assign(copy.parameters.begin(), optionsBegin);
    for (std::string& option : ReceivedOptions({optionsBegin, copy.parameters.end()}))
        if (!WritesFiles(option)) listing.parameters.push_back(std::move(option));
    for (const char* option : {"/L", "/BYTES", "/NP", "/NDL", "/NJH", "/NJS"})
        listing.parameters.emplace_back(option);
    listing.watched = true;
    return listing;
}
