/*
 * Tests MetronomeEventStorage, which keeps metronome, audio, peak and MIDI lists, appends to each
 * on its serial queue and publishes each to its own subscribers. A subscriber gets the current
 * list on subscribing and the whole list again after each change. Readers can ask for what follows
 * a count they hold, tagged by a generation that a clear changes. Peaks come from audio buckets
 * or, if there is any MIDI input, from MIDI events, each placed against the surrounding beats;
 * calibration averages their distance to the nearest beat.
 */
#include "core/engine/inspector/MetronomeEventStorage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/ConsoleCapture.h"

namespace tactivo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Peak = MetronomeEventType::Peak;

MetronomeEvent beatAt(double position, double length)
{
    return MetronomeEvent(MetronomeEventType::beat(0, 0, 0, false), position, length);
}

// A subdivision event of length 100, which the peak search does not take as a beat.
MetronomeEvent clickAt(double position)
{
    return MetronomeEvent(MetronomeEventType::subdivision("A", 0, 1, -1), position, 100.0);
}

std::vector<double> positionsOf(const std::vector<MetronomeEvent>& events)
{
    std::vector<double> positions;
    for (const auto& event : events) {
        positions.push_back(event.samplePosition);
    }
    return positions;
}

class MetronomeEventStorageTest : public ::testing::Test {
protected:
    // Lets the queued appends land.
    void settle() { storage.serialQueue().waitUntilIdle(); }

    // Audio buckets of 64 samples each, the first at position 0.
    void addAudio(const std::vector<float>& values)
    {
        for (std::size_t i = 0; i < values.size(); ++i) {
            storage.addAudioEvent(AudioEvent{static_cast<double>(i) * 64.0, 64.0, values[i]});
        }
        settle();
    }

    void addBeats(const std::vector<MetronomeEvent>& beats)
    {
        for (const auto& beat : beats) {
            storage.addMetronomeEvent(beat);
        }
        settle();
    }

    MetronomeEventStorage storage;
};

TEST_F(MetronomeEventStorageTest, AppendsLandInCallOrderOnTheStorageQueue)
{
    std::mutex mutex;
    std::vector<std::size_t> publishedSizes;
    std::vector<std::thread::id> publishingThreads;
    // The callback runs on both the test thread and the queue thread, so its records sit behind
    // the mutex.
    auto subscription = storage.subscribeMetronomeEvents([&](const std::vector<MetronomeEvent>& events) {
        std::lock_guard lock(mutex);
        publishedSizes.push_back(events.size());
        publishingThreads.push_back(std::this_thread::get_id());
    });

    storage.addMetronomeEvent(beatAt(0, 100));
    storage.addMetronomeEvent(clickAt(50));
    storage.addMetronomeEvent(beatAt(100, 100));
    // Audio and MIDI appends publish only their own lists, so the metronome subscriber sees three
    // appends.
    storage.addAudioEvent(AudioEvent{0, 64, 0.5f});
    storage.addMidiEvent(MIDIInputEvent{60, 9, 100, 10, 0});
    settle();

    EXPECT_THAT(positionsOf(storage.metronomeEvents()), ElementsAre(0, 50, 100));
    EXPECT_THAT(storage.audioEvents(), ElementsAre(AudioEvent{0, 64, 0.5f}));
    EXPECT_THAT(storage.midiEvents(), ElementsAre(MIDIInputEvent{60, 9, 100, 10, 0}));

    std::thread::id queueThread;
    storage.serialQueue().sync([&] { queueThread = std::this_thread::get_id(); });
    std::lock_guard lock(mutex);
    // The current list on subscribing, then the whole list after each append.
    EXPECT_THAT(publishedSizes, ElementsAre(0, 1, 2, 3));
    // The first publication runs inside the subscribe call, on the caller's thread.
    EXPECT_EQ(publishingThreads[0], std::this_thread::get_id());
    for (std::size_t i = 1; i < publishingThreads.size(); ++i) {
        EXPECT_EQ(publishingThreads[i], queueThread);
    }
}

TEST_F(MetronomeEventStorageTest, ClearEmptiesEveryListPublishingEachInTurn)
{
    storage.addMetronomeEvent(beatAt(0, 100));
    storage.addAudioEvent(AudioEvent{0, 64, 0.0f});
    storage.addAudioEvent(AudioEvent{64, 64, 0.5f});
    storage.addMidiEvent(MIDIInputEvent{60, 0, 100, 64, 0});
    settle();
    // Silence then 0.5 stores one peak at 64, so the peak list also has something to clear.
    storage.findAndStorePeaks(0.01f, 4.0f);
    ASSERT_EQ(storage.peakEvents().size(), 1u);

    std::vector<std::string> publications;
    // Records a name only for an empty publication, so the non-empty lists handed over on
    // subscribing are ignored.
    auto record = [&publications](std::string name) {
        return [&publications, name](const auto& list) {
            if (list.empty()) {
                publications.push_back(name);
            }
        };
    };
    auto metronome = storage.subscribeMetronomeEvents(record("metronome"));
    auto audio = storage.subscribeAudioEvents(record("audio"));
    auto peaks = storage.subscribePeakEvents(record("peak"));
    auto midi = storage.subscribeMidiEvents(record("midi"));

    // No settle follows: the clear publishes before it returns.
    storage.clearEvents();

    EXPECT_THAT(publications, ElementsAre("metronome", "audio", "peak", "midi"));
    EXPECT_THAT(storage.metronomeEvents(), IsEmpty());
    EXPECT_THAT(storage.audioEvents(), IsEmpty());
    EXPECT_THAT(storage.peakEvents(), IsEmpty());
    EXPECT_THAT(storage.midiEvents(), IsEmpty());
}

TEST_F(MetronomeEventStorageTest, AppendsStillQueuedAtAClearLandAfterIt)
{
    std::promise<void> gate;
    // Holds the queue so the append below still waits when clearEvents runs; the clear acts at
    // once and the append lands afterwards.
    storage.serialQueue().async([opened = gate.get_future().share()] { opened.wait(); });
    storage.addMetronomeEvent(beatAt(700, 100));

    storage.clearEvents();
    gate.set_value();
    settle();

    EXPECT_THAT(positionsOf(storage.metronomeEvents()), ElementsAre(700));
}

// A reader that follows a list asks only for what it lacks; a clear makes
// its copy worthless, so it gets the whole list again.
TEST_F(MetronomeEventStorageTest, AFollowingReaderGetsOnlyTheAppendedEventsUntilAClear)
{
    addBeats({beatAt(0, 100), clickAt(50), beatAt(100, 100)});
    // Generation 0 and count 0 ask for everything; the reply carries the current generation, the
    // index the events start at, and the events.
    const auto first = storage.metronomeEventsSince(0, 0);
    EXPECT_EQ(first.from, 0u);
    EXPECT_THAT(positionsOf(first.events), ElementsAre(0, 50, 100));

    addBeats({beatAt(200, 100), beatAt(300, 100)});
    const auto next = storage.metronomeEventsSince(first.generation, 3);
    EXPECT_EQ(next.generation, first.generation);
    EXPECT_EQ(next.from, 3u);
    EXPECT_THAT(positionsOf(next.events), ElementsAre(200, 300));
    // A count equal to the list length leaves nothing new.
    EXPECT_THAT(storage.metronomeEventsSince(first.generation, 5).events, IsEmpty());

    storage.clearEvents();
    addBeats({beatAt(700, 100), beatAt(800, 100), beatAt(900, 100), beatAt(1000, 100), beatAt(1100, 100),
              beatAt(1200, 100)});
    // Six events now cover the five the reader holds, but the generation changed, so it gets the
    // whole list from index 0.
    const auto afterClear = storage.metronomeEventsSince(first.generation, 5);
    EXPECT_NE(afterClear.generation, first.generation);
    EXPECT_EQ(afterClear.from, 0u) << "a list as long as before the clear is still another list";
    EXPECT_THAT(positionsOf(afterClear.events), ElementsAre(700, 800, 900, 1000, 1100, 1200));

    // A count beyond the list is not the reader's list either.
    EXPECT_EQ(storage.metronomeEventsSince(afterClear.generation, 7).from, 0u);
    EXPECT_EQ(storage.metronomeEventsSince(afterClear.generation, 7).events.size(), 6u);
}

TEST_F(MetronomeEventStorageTest, EachListIsFollowedOnItsOwn)
{
    addAudio({0.1f, 0.2f});
    storage.addMidiEvent(MIDIInputEvent{60, 9, 100, 10, 0});
    settle();
    // Each list keeps its own count: audio 2 and MIDI 1 before the next appends.
    const auto audio = storage.audioEventsSince(0, 0);
    const auto midi = storage.midiEventsSince(0, 0);
    ASSERT_EQ(audio.events.size(), 2u);
    ASSERT_EQ(midi.events.size(), 1u);
    storage.addAudioEvent(AudioEvent{128, 64, 0.3f});
    storage.addMidiEvent(MIDIInputEvent{62, 9, 90, 20, 0});
    settle();
    EXPECT_THAT(storage.audioEventsSince(audio.generation, 2).events, ElementsAre(AudioEvent{128, 64, 0.3f}));
    EXPECT_THAT(storage.midiEventsSince(midi.generation, 1).events, ElementsAre(MIDIInputEvent{62, 9, 90, 20, 0}));
}

TEST_F(MetronomeEventStorageTest, ACancelledSubscriberHearsNoMoreAndMaySurviveTheStore)
{
    auto owned = std::make_unique<MetronomeEventStorage>();
    int calls = 0;
    auto subscription = owned->subscribeAudioEvents([&calls](const auto&) { ++calls; });
    owned->addAudioEvent(AudioEvent{0, 64, 0.1f});
    owned->serialQueue().waitUntilIdle();
    // Two calls: the list on subscribing and after the one append.
    EXPECT_EQ(calls, 2);

    subscription.cancel();
    owned->addAudioEvent(AudioEvent{64, 64, 0.1f});
    owned->serialQueue().waitUntilIdle();
    // After cancel no call comes, though the append still lands.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(owned->audioEvents().size(), 2u);

    auto late = owned->subscribeAudioEvents([](const auto&) {});
    // Cancelling after the store is gone must still be allowed.
    owned.reset();
    late.cancel();
}

struct AudioPeakCase {
    const char* name;
    std::vector<float> values;
    float minimumValue;
    float amplificationFactor;
    std::vector<double> peakPositions; // buckets are 64 samples apart
};

class AudioPeakSearch : public MetronomeEventStorageTest, public ::testing::WithParamInterface<AudioPeakCase> { };

TEST_P(AudioPeakSearch, FindsBucketsThatJumpAboveBothThresholds)
{
    addAudio(GetParam().values);
    const auto peaks = storage.getAllPeaks(GetParam().minimumValue, GetParam().amplificationFactor);
    EXPECT_EQ(positionsOf(peaks), GetParam().peakPositions);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioPeakSearch,
    ::testing::Values(AudioPeakCase{"AfterSilence", {0.0f, 0.5f}, 0.01f, 4.0f, {64}},
                      AudioPeakCase{"RatioOfExactlyTheFactor", {0.25f, 1.0f}, 0.01f, 4.0f, {}},
                      AudioPeakCase{"RatioJustAboveTheFactor", {0.25f, 1.01f}, 0.01f, 4.0f, {64}},
                      AudioPeakCase{"ValueOfExactlyTheMinimum", {0.0f, 0.01f}, 0.01f, 4.0f, {}},
                      AudioPeakCase{"AfterAMissingBucket", {-1.0f, 0.9f}, 0.01f, 4.0f, {}},
                      AudioPeakCase{"FirstBucketNeverCounts", {0.9f}, 0.01f, 4.0f, {}},
                      AudioPeakCase{"Nothing", {}, 0.01f, 4.0f, {}},
                      AudioPeakCase{
                          "SeveralInOrder", {0.0f, 0.5f, 0.6f, 0.01f, 0.8f, 0.0f, 0.3f}, 0.01f, 4.0f, {64, 256, 384}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MetronomeEventStorageTest, PeaksAreMeasuredAgainstTheSurroundingBeatsOnly)
{
    // Beats at 1000, 2000 twice with lengths 600 and 700, and 3000, clicks between; a silent
    // bucket before each full one puts peaks at 500, 2000, 2600 and 3500.
    addBeats(
        {beatAt(1000, 500), clickAt(1500), beatAt(2000, 600), beatAt(2000, 700), clickAt(2500), beatAt(3000, 800)});
    for (double position : {500.0, 2000.0, 2600.0, 3500.0}) {
        storage.addAudioEvent(AudioEvent{position - 64, 64, 0.0f});
        storage.addAudioEvent(AudioEvent{position, 64, 1.0f});
    }
    settle();

    const auto peaks = storage.getAllPeaks(0.01f, 4.0f);
    ASSERT_EQ(peaks.size(), 4u);
    struct Expected {
        double position, length;
        Peak peak;
    };
    // Each Peak holds the length and position of the beat at or before the peak and the next
    // beat's position, -1 where none; the peak takes that beat's length, or its bucket's 64 with
    // no beat before it.
    const Expected expected[] = {
        {500, 64, Peak{-1, -1, 1000}},      // before the first beat: its own length
        {2000, 600, Peak{600, 2000, 3000}}, // on a beat: that beat, the first of equals
        {2600, 600, Peak{600, 2000, 3000}}, // clicks are not beats
        {3500, 800, Peak{800, 3000, -1}},   // after the last beat
    };
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(peaks[i].samplePosition, expected[i].position);
        EXPECT_EQ(peaks[i].lengthInSamples, expected[i].length);
        EXPECT_EQ(peaks[i].type, MetronomeEventType(expected[i].peak));
    }
}

TEST_F(MetronomeEventStorageTest, AnyMIDIInputReplacesTheAudioAsTheSourceOfPeaks)
{
    addBeats({beatAt(0, 1000), beatAt(1000, 1000)});
    addAudio({0.0f, 0.9f});
    // The fourth field becomes the peak's position and the last its length; the audio jump at 64
    // yields no peak.
    storage.addMidiEvent(MIDIInputEvent{60, 9, 1, 1010, 5});
    storage.addMidiEvent(MIDIInputEvent{61, 9, 127, 990, 7});
    settle();

    const auto peaks = storage.getAllPeaks(0.5f, 100.0f);
    // Peaks keep MIDI order, 1010 before 990; 1010 follows the beat at 1000 with none after it,
    // and 990 lies between 0 and 1000.
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_EQ(peaks[0].samplePosition, 1010);
    EXPECT_EQ(peaks[0].lengthInSamples, 5);
    EXPECT_EQ(peaks[0].type, MetronomeEventType::peak(1000, 1000, -1));
    EXPECT_EQ(peaks[1].samplePosition, 990);
    EXPECT_EQ(peaks[1].lengthInSamples, 7);
    EXPECT_EQ(peaks[1].type, MetronomeEventType::peak(1000, 0, 1000));
}

TEST_F(MetronomeEventStorageTest, StoredPeaksReplaceTheOldOnesInOnePublication)
{
    addBeats({beatAt(0, 1000)});
    addAudio({0.0f, 0.5f, 0.0f, 0.5f});
    int publications = 0;
    auto subscription = storage.subscribePeakEvents([&publications](const auto&) { ++publications; });

    // Each call builds new peaks with new ids and stores nothing.
    const auto first = storage.getAllPeaks(0.01f, 4.0f);
    const auto second = storage.getAllPeaks(0.01f, 4.0f);
    ASSERT_EQ(first.size(), 2u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_NE(first[i].id, second[i].id);
        EXPECT_EQ(first[i].type, second[i].type);
        EXPECT_EQ(first[i].samplePosition, second[i].samplePosition);
    }
    EXPECT_THAT(storage.peakEvents(), IsEmpty());

    storage.findAndStorePeaks(0.01f, 4.0f);
    // One publication on subscribing, one for the stored list; levels 0, 0.5, 0, 0.5 put peaks at
    // buckets 1 and 3, positions 64 and 192.
    EXPECT_EQ(publications, 2);
    EXPECT_THAT(positionsOf(storage.peakEvents()), ElementsAre(64, 192));

    // No bucket reaches a minimum of 0.9, so storing replaces both peaks with an empty list.
    storage.findAndStorePeaks(0.9f, 4.0f);
    EXPECT_THAT(storage.peakEvents(), IsEmpty());
}

TEST_F(MetronomeEventStorageTest, CalibrationAveragesTheDistanceToTheNearestBeat)
{
    addBeats({beatAt(0, 10000), beatAt(10000, 10000), beatAt(20000, 10000), beatAt(30000, 10000), beatAt(40000, 10000),
              beatAt(50000, 10000)});
    for (double position : {10100.0, 20120.0, 29980.0, 40110.0, 50090.0}) {
        storage.addMidiEvent(MIDIInputEvent{60, 0, 100, position, 0});
    }
    settle();

    platform::ConsoleCapture console;
    // The nearest beat gives 100, 120, -20, 110 and 90 samples, 400 over five peaks, so 80; the
    // printed factor is the given 2.0 plus one, and nothing is stored.
    EXPECT_EQ(storage.determineCalibrationBasedOnPeaks(2.0f), 80.0);
    EXPECT_THAT(console.lines(),
                ElementsAre("Using amp factor: 2.0", "Total peaks (non-filtered): 5 with factor 3.0",
                            "Distances: 100.0 -9900.0", "Distances: 120.0 -9880.0", "Distances: 9980.0 -20.0",
                            "Distances: 110.0 -9890.0", "Distances: 90.0 50091.0", "Peak avg (samples): 80.0"));
    EXPECT_THAT(storage.peakEvents(), IsEmpty());
}

TEST_F(MetronomeEventStorageTest, CalibrationNeedsFivePeaks)
{
    addBeats({beatAt(0, 1000)});
    for (double position : {100.0, 200.0, 300.0, 400.0}) {
        storage.addMidiEvent(MIDIInputEvent{60, 0, 100, position, 0});
    }
    settle();

    platform::ConsoleCapture console;
    // Four peaks are too few: the result is -1 and printing stops after the count.
    EXPECT_EQ(storage.determineCalibrationBasedOnPeaks(0.5f), -1.0);
    EXPECT_THAT(console.lines(), ElementsAre("Using amp factor: 0.5", "Total peaks (non-filtered): 4 with factor 1.5"));
}

// From audio the calibration asks for a jump of more than the factor plus one.
TEST_F(MetronomeEventStorageTest, CalibrationFromAudioUsesTheRaisedFactor)
{
    addBeats({beatAt(0, 640)});
    // Five jumps from silence, and one of 3.6 times that a factor of 3 would take.
    addAudio({0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.25f, 0.9f});

    platform::ConsoleCapture console;
    // The five jumps from silence lie 64, 192, 320, 448 and 576 samples after the beat at 0,
    // averaging 1600 / 5 = 320.
    EXPECT_EQ(storage.determineCalibrationBasedOnPeaks(3.0f), (64.0 + 192 + 320 + 448 + 576) / 5);
    EXPECT_EQ(console.lines().at(1), "Total peaks (non-filtered): 5 with factor 4.0");
}

} // namespace
} // namespace tactivo
