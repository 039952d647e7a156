#pragma once
// The kinds of run the power-cut tests cut short, as a backup user runs them.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace power_cut {

struct Scenario {
    const char* name;
    std::vector<std::string> args;
    bool old_tree;  // the destination holds an older version of every file
    bool extras;    // ... and files the source lacks
    bool move;      // the sources go once copied
};

inline void PrintTo(const Scenario& scenario, std::ostream* os) {
    *os << scenario.name;
}

inline const Scenario kScenarios[] = {
    {"first copy", {"/E"}, false, false, false},
    {"re-copy of changed files", {"/E"}, true, false, false},
    {"mirror", {"/MIR"}, true, true, false},
    {"move", {"/MOV", "/E"}, false, false, true},
};

// A test's name for the scenario: its name's letters and digits.
inline std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        if (isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

}  // namespace power_cut
