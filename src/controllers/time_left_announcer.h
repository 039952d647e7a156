#pragma once

#include <optional>
#include <string>

// What a screen reader is told of the time left while a copy runs. The
// estimate moves every tick; a listener hears it in whole minutes, at most
// once a minute, and only when what it would hear has changed.
class TimeLeftAnnouncer {
public:
    // Seconds between two announcements at least.
    static constexpr double kInterval = 60;

    // The sentence to announce at `elapsedSeconds` into the copy, given the
    // estimate then (nothing while there is none); nothing to announce now
    // when empty.
    std::optional<std::string> Next(double elapsedSeconds, std::optional<double> secondsLeft);

    // "About 5 minutes left", "About 1 minute left", "Less than a minute left".
    static std::string Sentence(double secondsLeft);

private:
    std::string said_;
    std::optional<double> saidAt_;
};
