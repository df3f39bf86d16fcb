// The render path must not allocate, free or lock. This binary counts every
// allocation and mutex lock made on a thread while it renders.
#include "core/host/TactivoAudioUnit.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "tests/core/engine/EngineTestHarness.h"
#include "tests/core/engine/EngineUnitHarness.h"
#include "tests/core/engine/render/RecordingMIDISynth.h"
#include "tests/core/engine/render/FakeLinkTimelineSource.h"
#include "tests/support/RealtimeCounters.h"

namespace tactivo {
namespace {

using testing::constantBuffer;
using testing::FakeLinkTimelineSource;
using testing::layer;
using testing::metronomeWith;
using testing::RecordingMIDISynth;
using testing::UnitHarness;

// Checks the counters themselves: with counting on, one raw operator new/delete pair and one mutex
// lock must each raise their counter by at least one. exchange(0) reads each count and resets it,
// so the next test starts from zero.
TEST(TactivoAudioUnitRealtime, CountersSeeAllocationsAndLocksOnThisThread)
{
    counting = true;
    // Called directly: the compiler may drop a new-expression whose result is unused.
    void* probe = ::operator new(sizeof(int));
    ::operator delete(probe);
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    counting = false;
    EXPECT_GE(allocations.exchange(0), 1);
    EXPECT_GE(frees.exchange(0), 1);
    EXPECT_GE(locks.exchange(0), 1);
}

// Renders 20000 calls of 512 frames on one thread while the main thread keeps editing tempo,
// volume and a layer and draining events. Any allocation, free or lock counted on the render
// thread fails the test.
TEST(TactivoAudioUnitRealtime, RenderingNeitherAllocatesNorLocksWhileTheMainSideEdits)
{
    UnitHarness harness;
    harness.sounds["Clave"] = constantBuffer(0.5f, 2000);
    harness.sounds["Snare"] = constantBuffer(-0.3f, 3000);
    RecordingMIDISynth synth(1 << 16);
    FakeLinkTimelineSource link;
    // Link starts disconnected and connects at cycle 10000, so the render path runs both without
    // and with a session.
    link.connected = false;

    Subdivision sixteenths = layer(4, 1, 16);
    sixteenths.sampleName = {"Clave", "Snare"};
    sixteenths.volumeVariation = true;
    sixteenths.probability = 70;
    Subdivision swung = layer(2, 1, 8);
    swung.sampleName = {"Snare"};
    swung.swings = true;
    Subdivision midi = layer(3, 1, 3);
    midi.midiProperties.useMIDI = true;
    midi.midiProperties.useInternalSynth = false;
    midi.midiProperties.midiNotes = {{0, {MIDINote(60, 0, 100, 1)}}, {1, {MIDINote(62, 0, 100, 1)}}};
    // Notes two steps long: each is ended by the next note of its pitch.
    Subdivision held = layer(2, 3, 2);
    held.midiProperties.useMIDI = true;
    held.midiProperties.useInternalSynth = false;
    held.midiProperties.midiNotes = {{0, {MIDINote(64, 0, 100, 2)}}, {1, {MIDINote(64, 0, 100, 2)}}};
    // The layers cover samples with volume variation and probability, swing, single MIDI notes and
    // held MIDI notes; repeatForBars, the tempo increment, the count-off and the timer are set so
    // that more scheduling branches run while counting.
    Metronome metronome =
        metronomeWith(200.0f, {testing::downbeatLayer(), sixteenths, swung, midi, held}, {3, 2}, {4, 8});
    metronome.subdivisions[0].sampleName = {"Clave"};
    metronome.repeatForBars = 1;
    metronome.tempoVariationIncrement = 1.0f;
    metronome.countoffLength = 1;
    metronome.metronomeTimerInSeconds = 5;

    harness.manager->setLinkSession(&link);
    harness.manager->setMIDIOutputs({true, nullptr, &synth, {}});
    harness.manager->setAddEvents(true);
    // The first render call then records an output timestamp, which also has to happen without
    // allocating.
    harness.manager->captureFirstOutputTimestamp();
    harness.start(metronome);

    std::atomic<bool> done{false};
    std::thread renderThread([&] {
        std::vector<float> left(512), right(512);
        float* buffers[] = {left.data(), right.data()};
        TactivoAudioUnit& unit = *harness.unit;
        // The buffers are made before counting starts, so their allocations stay out of the count.
        counting = true;
        for (int cycle = 0; cycle < 20000; ++cycle) {
            if (cycle == 10000)
                link.connected = true;
            // Host time advances by 10,666,666 per call, matching 512 frames at 48 kHz in
            // nanoseconds: 512 / 48000 s ≈ 10.67 ms.
            unit.render(512.0 * cycle, static_cast<std::uint64_t>(cycle) * 10'666'666, 512, buffers, 2);
        }
        counting = false;
        done = true;
    });

    float tempo = 200.0f;
    // Each pass raises the tempo by 1 bpm, switches master volume once the tempo passes 260,
    // toggles the second layer's volume between 0.4 and 0.8, and drains events. The render thread
    // therefore meets fresh edits throughout its run.
    while (!done) {
        harness.manager->setTempo(tempo += 1.0f);
        harness.manager->masterVolume.set(tempo > 260.0f ? 0.5f : 0.9f);
        Subdivision changed = harness.manager->currentMetronome.get().subdivisions[1];
        changed.volumeLevel = changed.volumeLevel > 0.5f ? 0.4f : 0.8f;
        harness.manager->replaceSubdivision(changed);
        harness.manager->drainEvents();
        UnitHarness::runMain();
        (void)harness.manager->metronomeState();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    renderThread.join();
    harness.manager->drainEvents();

    // These are read after join, so every count from the render thread is in.
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(locks.load(), 0);
    EXPECT_GT(synth.calls().size(), 0u);
    // A measure count above 10 shows that rendering actually advanced through bars, not just
    // returned early.
    EXPECT_GT(harness.manager->metronomeState().curMeasure, 10);
}

TEST(TactivoAudioUnitRealtime, NotesShorterThanTheRenderCallGoOutWithoutAllocatingOrLocking)
{
    // 8 kHz in 8192-frame calls: every call starts and ends several notes,
    // which are put in time order before they are sent.
    UnitHarness harness(8000.0);
    RecordingMIDISynth synth(1 << 16);
    Subdivision sixteenths = layer(4, 1, 2);
    sixteenths.midiProperties.useMIDI = true;
    sixteenths.midiProperties.useInternalSynth = false;
    sixteenths.midiProperties.midiNotes = {{0, {MIDINote(60, 0, 100, 1), MIDINote(64, 0, 100, 0)}},
                                           {1, {MIDINote(62, 0, 100, 1)}}};
    harness.manager->setMIDIOutputs({true, nullptr, &synth, {}});
    // Set to match the 8192-frame calls made below.
    harness.unit->setMaximumFramesToRender(8192);
    harness.start(metronomeWith(130.0f, {sixteenths}));

    std::thread renderThread([&] {
        std::vector<float> left(8192), right(8192);
        float* buffers[] = {left.data(), right.data()};
        TactivoAudioUnit& unit = *harness.unit;
        counting = true;
        for (int cycle = 0; cycle < 200; ++cycle)
            unit.render(8192.0 * cycle, static_cast<std::uint64_t>(cycle) * 1'024'000'000, 8192, buffers, 2);
        counting = false;
    });
    renderThread.join();
    harness.manager->drainEvents();

    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(locks.load(), 0);
    const auto noteOns = synth.calls(testing::MIDISynthCall::Kind::noteOn).size();
    // More than 1000 note-ons over 200 calls means more than 5 per call on average, so notes both
    // begin and end inside single calls.
    EXPECT_GT(noteOns, 1000u);
    const auto noteOffs = synth.calls(testing::MIDISynthCall::Kind::noteOff).size();
    // The last step's notes may still sound.
    EXPECT_LE(noteOffs, noteOns);
    // Step 0 has two notes and step 1 has one, so at most two note-ons can still be waiting for
    // their note-off when rendering stops.
    EXPECT_GE(noteOffs + 2, noteOns);
}

} // namespace
} // namespace tactivo
