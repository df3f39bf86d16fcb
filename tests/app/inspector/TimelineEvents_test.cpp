/*
 * Checks TimelineEvents, which describes a list of timed events by whether their positions are in
 * order, by the longest length, and by a candidate index range for a window of positions. A list
 * can be built from a whole vector, or from a previous list plus a shared vector that extends it.
 * The tests require the grown form to answer exactly as the whole one does, including after
 * several growths in a row. They also require the earlier list to keep finding each of its own
 * events, within its own size, after later lists grew from it.
 */
#include "app/inspector/TimelineEvents.h"

#include "core/engine/inspector/AudioEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace tactivo {
namespace {

AudioEvent at(double position, double length = 10.0)
{
    // Only position and length matter to these tests; the third field is held at 0.5 and the
    // length defaults to 10.
    return AudioEvent{position, length, 0.5f};
}

// A list that grew, described from the description of what it was, finds
// the same candidates as one described whole.
TEST(TimelineEvents, AGrownListIsDescribedAsIfExaminedWhole)
{
    struct Case {
        const char* name;
        std::vector<AudioEvent> before;
        std::vector<AudioEvent> added;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"in order throughout", {at(0), at(100), at(200)}, {at(300), at(400, 90.0)}},
        {"the added go back", {at(0), at(100), at(200)}, {at(50), at(300)}},
        {"out of order before, the added go below every known minimum",
         {at(100), at(0), at(300), at(200)},
         {at(-50), at(400)}},
        {"out of order before, the added in order", {at(100), at(0), at(300), at(200)}, {at(350), at(500, 300.0)}},
        {"a position that is not a number added", {at(0), at(100)}, {at(nan), at(50)}},
        {"a length that is not a number added", {at(0), at(100)}, {at(200, nan)}},
        {"nothing before", {}, {at(200), at(100)}},
        {"nothing added", {at(100), at(0)}, {}},
    };
    // The windows include an empty one at 0, one wholly before every event, and one after them
    // all.
    const std::vector<std::pair<double, double>> windows = {{-100, 1000}, {0, 0},     {40, 160},  {150, 250},
                                                            {260, 380},   {450, 900}, {-80, -60}, {1000, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimelineEvents<AudioEvent> previous(c.before);
        std::vector<AudioEvent> all = c.before;
        all.insert(all.end(), c.added.begin(), c.added.end());
        const auto shared = std::make_shared<const std::vector<AudioEvent>>(all);
        // Built from the previous list and the full vector, so it has to extend what previous knew
        // about the first events with the added ones.
        const TimelineEvents<AudioEvent> grown(previous, shared);
        const TimelineEvents<AudioEvent> whole(shared);

        EXPECT_EQ(grown.size(), all.size());
        EXPECT_EQ(grown.ordered(), whole.ordered());
        EXPECT_EQ(grown.longest(), whole.longest());
        for (const auto& [from, to] : windows)
            EXPECT_EQ(grown.candidates(from, to), whole.candidates(from, to)) << from << ".." << to;
    }
}

// Growing twice from a list out of order keeps extending its bounds.
TEST(TimelineEvents, BoundsCarryOverEveryGrowth)
{
    // Starts out of order, so the grown list can never be treated as ordered.
    std::vector<AudioEvent> all = {at(100), at(0)};
    TimelineEvents<AudioEvent> list(all);
    // Positions alternate inside and outside the known bounds, and -10 goes below the minimum of
    // 0.
    for (double position : {50.0, 400.0, 30.0, 500.0, -10.0}) {
        all.push_back(at(position));
        const auto shared = std::make_shared<const std::vector<AudioEvent>>(all);
        // Each round grows from the last round's list rather than from the first one, so the
        // bounds have to carry across every step.
        list = TimelineEvents<AudioEvent>(list, shared);
        const TimelineEvents<AudioEvent> whole(shared);
        for (double from : {-20.0, 10.0, 60.0, 200.0})
            EXPECT_EQ(list.candidates(from, from + 100.0), whole.candidates(from, from + 100.0)) << position;
    }
}

// A list that others grew from still finds each of its own events, and no
// index past its end, however its successors extended what they share.
TEST(TimelineEvents, AListStillFindsItsOwnEventsAfterItGrew)
{
    std::vector<AudioEvent> before = {at(100), at(0), at(300), at(200)};
    const TimelineEvents<AudioEvent> previous(before);
    std::vector<AudioEvent> all = before;
    TimelineEvents<AudioEvent> grown = previous;
    for (double position : {-50.0, 150.0, 500.0, 20.0, 250.0}) {
        all.push_back(at(position));
        // Five growths chain off previous, each with a new shared vector that keeps the first four
        // events in front.
        grown = TimelineEvents<AudioEvent>(grown, std::make_shared<const std::vector<AudioEvent>>(all));
    }
    for (double from = -100.0; from <= 600.0; from += 10.0)
        for (double to = from; to <= from + 200.0; to += 50.0) {
            const auto [first, end] = previous.candidates(from, to);
            // previous covers four events, so its range must never reach past index 4 however far
            // its successors grew.
            EXPECT_LE(end, before.size()) << from << ".." << to;
            for (std::size_t i = 0; i < before.size(); ++i) {
                // Window ends are inclusive: an event exactly at from or to must fall inside the
                // range.
                if (from <= before[i].samplePosition && before[i].samplePosition <= to) {
                    EXPECT_TRUE(first <= i && i < end) << "event " << i << " in " << from << ".." << to;
                }
            }
        }
}

} // namespace
} // namespace tactivo
