/*
 * Tests the live inspector view model against a real event store and a published newest sample,
 * with the main queue on a virtual clock. Each test builds its model through make(), whose
 * observer records the model's last sample whenever the metronome list is a different list object,
 * so `copies` counts copies of the store and not peak deliveries. The tests set the sample, append
 * to the store, wait on its serial queue so the appends have landed, then drain or advance the
 * runner to let copies happen. They check copy pacing, snapshot consistency while another thread
 * appends, clears, peak delivery and what happens once the model is gone.
 */
#include "app/inspector/LiveInspectorViewModel.h"

#include "core/engine/inspector/MetronomeEventStorage.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/support/MainQueueRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

namespace tactivo {
namespace {

// Only the position matters to these tests, so every other field of the beat is zero.
MetronomeEvent beatAt(double position)
{
    return MetronomeEvent(MetronomeEventType::beat(0, 0, 0, false), position, 100.0);
}

// `pattern` with every 9 standing for a digit.
bool matchesPattern(const std::string& text, const std::string& pattern)
{
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        // At a '9' the character must be a digit, anywhere else it must match exactly: "17:04"
        // matches "99:99" but not "99-99".
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i])
            return false;
    }
    return true;
}

// The engine's side: the newest rendered sample and the event store, with
// the main queue on a virtual clock.
class LiveViewModel : public ::testing::Test {
protected:
    // The source points at the fixture's own members, so the fixture must outlive every model made
    // from it.
    LiveInspectorViewModel::Source source() { return {&furthestSample, &storage, nullptr}; }

    std::unique_ptr<LiveInspectorViewModel> make()
    {
        auto model = std::make_unique<LiveInspectorViewModel>(source());
        // A copy of the store is a new list; a peak delivery alone is not.
        observation = model->observe([this, raw = model.get()] {
            // Comparing list identity with the previous notification tells a fresh copy of the
            // store apart from a peak delivery, which notifies without replacing the list.
            const void* list = raw->metronomeEvents().shared().get();
            if (list != lastList)
                copies.push_back(raw->lastSample());
            lastList = list;
        });
        return model;
    }

    testing::MainQueueRunner runner;
    platform::Published<double> furthestSample{0.0};
    MetronomeEventStorage storage;
    platform::Subscription observation;
    std::vector<double> copies;
    const void* lastList = nullptr;
};

TEST_F(LiveViewModel, ANewModelSaysWhenItWasMadeAndCopiesTheStoreSoonAfter)
{
    storage.addMetronomeEvent(beatAt(1000.0));
    storage.addAudioEvent(AudioEvent{1000.0, 32.0, 0.5f});
    storage.addMidiEvent(MIDIInputEvent{60, 1, 100, 1100.0, 500.0});
    storage.serialQueue().waitUntilIdle();
    furthestSample.set(4096.0);

    platform::ConsoleCapture console;
    const auto model = make();
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(matchesPattern(console.lines()[0], "Create 9999-99-99 99:99:99 +0000")) << console.lines()[0];
    EXPECT_TRUE(model->metronomeEvents().empty()) << "nothing is copied inside the constructor";

    // Runs the copy the constructor queued, without moving the clock.
    runner->runPending();
    EXPECT_EQ(model->lastSample(), 4096.0);
    EXPECT_EQ(model->metronomeEvents().size(), 1u);
    EXPECT_EQ(model->audioEvents().size(), 1u);
    EXPECT_EQ(model->midiEvents().size(), 1u);
}

TEST_F(LiveViewModel, DatesAreWrittenInUniversalTime)
{
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1709312645));
    EXPECT_EQ(LiveInspectorViewModel::describeDate(time), "2024-03-01 17:04:05 +0000");
}

TEST_F(LiveViewModel, AtMostOneCopyPerThirtiethOfASecondCarryingTheLatestSample)
{
    const auto model = make();
    runner->runPending();
    // Exactly one copy so far, carrying the sample published before the model was made.
    ASSERT_EQ(copies, std::vector<double>{0.0});

    // The engine renders 200 buffers a second for half a second.
    for (int buffer = 1; buffer <= 100; ++buffer) {
        // 100 buffers of 5 ms span half a second; at 30 copies a second that is about 15 copies,
        // plus the first and a possible final one, hence the bounds of 15 to 17.
        furthestSample.set(buffer * 256.0);
        if (buffer == 50)
            storage.addMetronomeEvent(beatAt(buffer * 256.0));
        runner->advance(0.005);
    }
    // One more interval so the sample set by the last buffer gets its copy.
    runner->advance(1.0 / 30.0);
    ASSERT_GE(copies.size(), 15u);
    EXPECT_LE(copies.size(), 17u);
    EXPECT_EQ(copies.back(), 100 * 256.0) << "the last interval carries the newest sample";
    for (std::size_t i = 1; i < copies.size(); ++i)
        EXPECT_GT(copies[i], copies[i - 1]);
    storage.serialQueue().waitUntilIdle();
    // A new sample value triggers one more copy after the store is idle; a single beat in it shows
    // each copy rebuilds from the store rather than adding to the previous copy's events.
    furthestSample.set(1.0e6);
    runner->advance(1.0);
    EXPECT_EQ(model->metronomeEvents().size(), 1u) << "every copy reads the store afresh";
}

TEST_F(LiveViewModel, PeaksArriveOnTheMainQueueAsTheStorePublishesThem)
{
    const auto model = make();
    runner->runPending();
    EXPECT_TRUE(model->peakEvents().empty());

    storage.addMetronomeEvent(beatAt(0.0));
    storage.addMetronomeEvent(beatAt(1000.0));
    storage.addMidiEvent(MIDIInputEvent{60, 1, 100, 1100.0, 10.0});
    storage.serialQueue().waitUntilIdle();
    storage.findAndStorePeaks(0.01f, 2.0f);
    EXPECT_TRUE(model->peakEvents().empty()) << "delivered on a later turn";
    runner->runPending();
    ASSERT_EQ(model->peakEvents().size(), 1u);
    // The one peak sits at the MIDI note's position, not at either beat.
    EXPECT_EQ(model->peakEvents().events()[0].samplePosition, 1100.0);
}

TEST_F(LiveViewModel, AModelThatWentReceivesNothingMore)
{
    auto model = make();
    runner->runPending();
    const std::size_t before = copies.size();
    furthestSample.set(512.0);
    // The model goes while a copy for the new sample is still pending; `copies` staying the same
    // shows that pending work never reaches the observer.
    model.reset();
    runner->advance(1.0);
    EXPECT_EQ(copies.size(), before);
}

std::vector<double> positionsOf(const TimelineEvents<MetronomeEvent>& list)
{
    std::vector<double> positions;
    for (const MetronomeEvent& event : list.events())
        positions.push_back(event.samplePosition);
    return positions;
}

// A copy follows the store by what was appended since; a list someone still
// holds (a drawing that has not been given the newer one) never changes.
TEST_F(LiveViewModel, ACopyStillHeldIsNeverExtendedByLaterCopies)
{
    const auto model = make();
    storage.addMetronomeEvent(beatAt(0.0));
    storage.serialQueue().waitUntilIdle();
    runner->runPending();
    // `kept` shares the list the model held after its first copy.
    const TimelineEvents<MetronomeEvent> kept = model->metronomeEvents();
    ASSERT_EQ(kept.size(), 1u);

    for (double position : {100.0, 200.0, 300.0, 400.0}) {
        storage.addMetronomeEvent(beatAt(position));
        storage.serialQueue().waitUntilIdle();
        furthestSample.set(position);
        // A new sample and one interval of time allow one copy per appended beat.
        runner->advance(1.0 / 30.0);
    }
    EXPECT_EQ(positionsOf(kept), std::vector<double>{0.0});
    EXPECT_EQ(positionsOf(model->metronomeEvents()), (std::vector<double>{0.0, 100.0, 200.0, 300.0, 400.0}));
}

// A clear while the model follows the store starts its lists over, even when
// the store grows back past the length the model had.
TEST_F(LiveViewModel, ACopyAfterAClearHoldsOnlyWhatCameAfterIt)
{
    const auto model = make();
    for (double position : {0.0, 100.0})
        storage.addMetronomeEvent(beatAt(position));
    storage.addAudioEvent(AudioEvent{0.0, 32.0, 0.5f});
    storage.serialQueue().waitUntilIdle();
    // Three copies so the model has moved on to extending its lists by what was appended.
    for (int copy = 1; copy <= 3; ++copy) { // past the first reuse of a list
        furthestSample.set(copy);
        runner->advance(1.0 / 30.0);
    }
    ASSERT_EQ(model->metronomeEvents().size(), 2u);

    // After the clear the store holds three beats, more than the model's two; a model that only
    // appended past its old length would show 0, 100 and 700 instead.
    storage.clearEvents();
    for (double position : {500.0, 600.0, 700.0})
        storage.addMetronomeEvent(beatAt(position));
    storage.serialQueue().waitUntilIdle();
    for (int copy = 4; copy <= 6; ++copy) {
        furthestSample.set(copy);
        runner->advance(1.0 / 30.0);
        EXPECT_EQ(positionsOf(model->metronomeEvents()), (std::vector<double>{500.0, 600.0, 700.0})) << copy;
        EXPECT_TRUE(model->audioEvents().empty()) << copy;
    }
}

// Copies made while the engine appends from its own thread are whole
// snapshots: every one holds the first n events, in order. (Run under
// ThreadSanitizer too.)
TEST_F(LiveViewModel, CopiesWhileTheEngineAppendsAreConsistentSnapshots)
{
    const auto model = make();
    std::atomic<bool> done{false};
    // Each event's position equals its index, so any snapshot must read 0, 1, 2 and so on in
    // order.
    std::thread engine([this, &done] {
        for (int i = 0; i < 20000; ++i) {
            storage.addMetronomeEvent(beatAt(i));
            storage.addAudioEvent(AudioEvent{static_cast<double>(i), 1.0, 0.1f});
        }
        done = true;
    });
    std::size_t previous = 0;
    int copiesChecked = 0;
    // Keeps copying until the engine thread has finished and at least five copies have been
    // checked.
    while (!done || copiesChecked < 5) {
        furthestSample.set(furthestSample.get() + 1.0);
        runner->advance(1.0 / 30.0);
        const std::vector<MetronomeEvent>& events = model->metronomeEvents().events();
        // A later copy never holds fewer events than an earlier one.
        ASSERT_GE(events.size(), previous);
        for (std::size_t i = 0; i < events.size(); ++i)
            ASSERT_EQ(events[i].samplePosition, static_cast<double>(i));
        ASSERT_TRUE(model->metronomeEvents().ordered());
        previous = events.size();
        ++copiesChecked;
    }
    engine.join();
    storage.serialQueue().waitUntilIdle();
    // A value differing from the last one published forces one final copy of the full store.
    furthestSample.set(-1.0);
    runner->advance(1.0);
    EXPECT_EQ(model->metronomeEvents().size(), 20000u);
    EXPECT_EQ(model->audioEvents().size(), 20000u);
}

} // namespace
} // namespace tactivo
