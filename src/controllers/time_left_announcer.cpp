/*
 * Decides when the time left is worth announcing, by remembering the last sentence and when it was
 * said.
 */
#include "controllers/time_left_announcer.h"

#include <cmath>

std::optional<std::string> TimeLeftAnnouncer::Next(double elapsedSeconds,
                                                   std::optional<double> secondsLeft) {
    if (!secondsLeft) return std::nullopt;
    if (saidAt_ && elapsedSeconds - *saidAt_ < kInterval) return std::nullopt;
    std::string sentence = Sentence(*secondsLeft);
    // saidAt_ stays as it was, so a changed sentence can go out at the very next call.
    if (sentence == said_) return std::nullopt;
    said_ = sentence;
    saidAt_ = elapsedSeconds;
    return sentence;
}

std::string TimeLeftAnnouncer::Sentence(double secondsLeft) {
    if (secondsLeft < 60) return "Less than a minute left";
    // Rounds to the nearest minute: 89 seconds gives 1, 90 gives 2.
    const long long minutes = std::llround(secondsLeft / 60);
    return "About " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") + " left";
}
