#pragma once

#include <stdexcept>

// The core's one way of saying that an operation could not do its job: it
// throws CoreError (or a kind of it) with a sentence a user can read, naming
// the thing that failed. Outcomes that are part of the job are plain values,
// not errors: a missing settings file, the copy tool's exit code, a
// cancelled dialog. Each caller that must go on (start-up, "Exit", a copy)
// catches at its own level and turns the error into what the user sees.
class CoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
