/*
 * Checks that each factory of MetronomeNotificationEvent builds the payload case its kind()
 * reports, and that as<T>() returns that payload only for the matching case. Events are built once
 * and read back; no other state is involved.
 */
#include "core/engine/MetronomeNotificationEvent.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace tactivo {
namespace {

using Event = MetronomeNotificationEvent;
using Kind = MetronomeNotificationEvent::Kind;

// The receivers switch on kind(); it must name the case each maker built.
TEST(MetronomeNotificationEvent, EachMakerBuildsItsOwnCaseInTheEnumerationOrder)
{
    // Listed in the enumeration's order, so position i must give kind i. Adding a kind without
    // adding its maker here fails the size check below.
    const std::vector<Event> events = {
        Event::beatChanged(MetronomeState{}),
        Event::highlightSubdivision("A", 0.1),
        Event::subdivisionPassed("A", 0.1, 3),
        Event::countoffBeat(0, 1, 0.1),
        Event::endCountoff(0.1),
        Event::metronomeTimerIncremented(1),
        Event::metronomeStarted(),
        Event::metronomeStopped(),
        Event::playbackStarted(),
        Event::playbackStopped(),
        Event::playbackFilesCreated(),
        Event::metronomeTimerEnded(),
        Event::linkTempoTaken(90.0f),
    };
    ASSERT_EQ(events.size(), std::variant_size_v<Event::Payload>);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(events[i].kind()), i);
    }
    // as<T>() returns a pointer to the payload when T is the case held, and null for any other
    // case. Position 4 holds endCountoff.
    EXPECT_NE(events[4].as<Event::EndCountoff>(), nullptr);
    EXPECT_EQ(events[4].as<Event::CountoffBeat>(), nullptr);
}

TEST(MetronomeNotificationEvent, CarriesItsPayloadAndACopyOfTheState)
{
    MetronomeState state;
    state.curBeatInMeasure = 3;
    state.curMeasure = 7;
    // The event takes its own copy of the state, so changing the local state afterwards must leave
    // the event's values at 3 and 7.
    const Event beat = Event::beatChanged(state);
    state.curBeatInMeasure = 0; // the engine moves on; the event must not

    ASSERT_NE(beat.as<Event::BeatChanged>(), nullptr);
    EXPECT_EQ(beat.as<Event::BeatChanged>()->metronomeState.curBeatInMeasure, 3);
    EXPECT_EQ(beat.as<Event::BeatChanged>()->metronomeState.curMeasure, 7);

    // The countoff maker's arguments land in measure, beat and delay in that order: 2, 1 and
    // 0.375.
    const Event countoff = Event::countoffBeat(2, 1, 0.375);
    const auto* payload = countoff.as<Event::CountoffBeat>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->measure, 2);
    EXPECT_EQ(payload->beat, 1);
    EXPECT_EQ(payload->delay, 0.375);
}

} // namespace
} // namespace tactivo
