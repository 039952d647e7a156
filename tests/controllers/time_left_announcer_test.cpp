// What a screen reader hears of the time left: whole minutes, at most once a
// minute, never the same sentence twice in a row.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controllers/time_left_announcer.h"

namespace {

struct Tick {
    double elapsed;
    std::optional<double> left;
};

// Each announcement with the second it came at.
using Announcements = std::vector<std::pair<double, std::string>>;

Announcements Heard(const std::vector<Tick>& ticks) {
    TimeLeftAnnouncer announcer;
    Announcements heard;
    for (const Tick& tick : ticks) {
        if (auto sentence = announcer.Next(tick.elapsed, tick.left)) {
            heard.emplace_back(tick.elapsed, *sentence);
        }
    }
    return heard;
}

}  // namespace

TEST(TimeLeftAnnouncer, SaysTheFirstEstimateAtOnceThenAtMostOnceAMinute) {
    // An estimate that wavers every tick, as a young pace fit does.
    std::vector<Tick> ticks{{0, std::nullopt}, {0.1, std::nullopt}};
    for (int tenth = 2; tenth <= 1500; ++tenth) {
        const double elapsed = tenth / 10.0;
        const double wobble = (tenth % 2 == 0) ? 40 : -40;
        ticks.push_back({elapsed, 300 - elapsed + wobble});
    }
    EXPECT_EQ(Heard(ticks), (Announcements{{0.2, "About 6 minutes left"},
                                           {60.2, "About 5 minutes left"},
                                           {120.2, "About 4 minutes left"}}));
}

TEST(TimeLeftAnnouncer, ASentenceUnchangedAfterAMinuteIsNotSaidAgain) {
    // A stalled copy: the estimate stands still and the listener hears it once.
    EXPECT_EQ(Heard({{1, 600}, {61, 600}, {200, 610}, {400, 590}}),
              (Announcements{{1, "About 10 minutes left"}}));
    // Held back while a minute has not passed, said once it has.
    EXPECT_EQ(Heard({{1, 600}, {30, 400}, {59, 400}, {61, 400}}),
              (Announcements{{1, "About 10 minutes left"}, {61, "About 7 minutes left"}}));
}

TEST(TimeLeftAnnouncer, SpeaksInWholeMinutes) {
    const Announcements cases{
        {0.5, "Less than a minute left"}, {59.9, "Less than a minute left"},
        {60, "About 1 minute left"},      {89, "About 1 minute left"},
        {90, "About 2 minutes left"},     {3600, "About 60 minutes left"},
    };
    for (const auto& [seconds, sentence] : cases) {
        EXPECT_EQ(TimeLeftAnnouncer::Sentence(seconds), sentence) << seconds;
    }
}
