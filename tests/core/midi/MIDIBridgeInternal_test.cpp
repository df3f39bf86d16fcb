/*
 * Tests the built-in FluidSynth path of the MIDI bridge: a MIDI subdivision rendered through an
 * offline graph sounds on its beat samples without heap traffic, the sound font is read only when
 * a layer first needs it, program changes log a line without setting the synthesizer up, and a
 * missing sound font is reported once. Allocation counting works by replacing malloc, calloc,
 * realloc and free for the whole executable; each forwards to glibc's internal entry points and
 * bumps a shared counter only while the calling thread has set its own `counting` flag.
 */
#include "core/midi/MIDIBridgeInternal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIBridge.h"
#include "core/midi/MIDISynthNode.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioMixerNode.h"
#include "platform/audio/AudioRenderSource.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioUnitNode.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/midi/CaptureMIDIBackend.h"

// Every allocation of the process (FluidSynth's C allocations included)
// passes here; the ones made while `counting` is set on a thread are counted.
// The sanitizers bring their own allocator: there nothing is counted.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define TACTIVO_COUNTS_ALLOCATIONS 0
#else
#define TACTIVO_COUNTS_ALLOCATIONS 1
#endif

namespace {
// Per thread: heap calls made by other threads while the test renders leave the counter alone, so
// only what the rendering thread itself does is measured.
thread_local bool counting = false;
// All four hooks add to this one total, frees included, so any heap traffic shows up as a single
// nonzero number.
std::atomic<long> allocations{0};
} // namespace

#if TACTIVO_COUNTS_ALLOCATIONS
extern "C" {
// glibc's internal allocator entry points; forwarding to malloc itself here would recurse into the
// hook.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);

// Defined in the executable, these definitions take precedence over the C library's for the whole
// process, so allocations inside shared libraries land here too.
void* malloc(std::size_t size)
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size)
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
void free(void* pointer)
{
    // Freeing a null pointer does nothing and is not counted.
    if (pointer && counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
    __libc_free(pointer);
}
}
#endif

namespace tactivo {
namespace {

using namespace platform;

// Rate of both the offline graph and the SubdivisionManager; the expected beat positions are
// derived from it.
constexpr double bridgeRate = 48000.0;

// The click engine as the metronome unit of the graph.
class ClickEngineSource final : public AudioRenderSource {
public:
    // Holds a reference, so the engine (owned by the manager) must outlive this source.
    explicit ClickEngineSource(ClickEngine& engine) : engine_(engine) { }
    AudioFormat outputFormat() const override { return AudioFormat::standard(bridgeRate, 2); }
    std::uint32_t maximumFramesToRender() const override { return maximumFrames_; }
    void setMaximumFramesToRender(std::uint32_t frames) override { maximumFrames_ = frames; }
    void render(double sampleTime, std::uint64_t hostTime, std::uint32_t frames, float* const* buffers,
                std::uint32_t bufferCount) override
    {
        // Passes the graph's timing and buffers through unchanged to the click engine.
        engine_.render(sampleTime, hostTime, frames, buffers, bufferCount);
    }

private:
    ClickEngine& engine_;
    std::uint32_t maximumFrames_ = 4096;
};

// Onsets: the first audible sample after a stretch of silence.
std::vector<std::int64_t> onsets(const std::vector<float>& samples)
{
    std::vector<std::int64_t> found;
    std::int64_t quiet = 0;
    bool armed = true;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Anything at or below 1e-4 counts as silence, so a fading tail does not hold off the next
        // onset.
        const bool audible = std::fabs(samples[i]) > 1e-4f;
        if (armed && audible) {
            found.push_back(static_cast<std::int64_t>(i));
            armed = false;
        }
        quiet = audible ? 0 : quiet + 1;
        // Re-arms after 2000 consecutive silent samples; for example, sound at 0..999 and silence
        // from 1000 gives quiet 2000 at sample 2999, so audible sample 3000 is a new onset, while
        // a gap of only 1999 samples would merge two notes into one.
        armed = armed || quiet >= 2000;
    }
    return found;
}

TEST(MIDIBridgeInternal, MIDISubdivisionSoundsOnItsSamplesWithoutAllocating)
{
    if (!MIDIBridgeInternal::soundFontPath())
        GTEST_SKIP() << "no General MIDI sound font (timgm6mb-soundfont)";
    ConsoleCapture console;

    SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual, bridgeRate);
    Metronome metronome = Metronome::defaultMetronome();
    // 110 bpm: beats fall between FluidSynth's 64-frame blocks.
    metronome.setTempo(110.0f);
    // Four steps a beat, a short woodblock note on the first: silence between notes.
    Subdivision midi;
    midi.numerator = 4;
    midi.sequenceLengthInSubdivisions = 4;
    midi.midiProperties.useMIDI = true;
    midi.midiProperties.useInternalSynth = true;
    midi.midiProperties.programNumber = 115;
    midi.midiProperties.midiChannel = 3;
    midi.midiProperties.midiNotes[0] = {MIDINote(76, 3, 127, 1)};
    metronome.subdivisions = {midi};
    manager.currentMetronome = metronome;

    MIDIBridge bridge(std::make_shared<CaptureMIDIBackend>(), std::chrono::milliseconds(0));
    AudioSession session;
    AudioEngine engine(&session);
    std::string error;
    ASSERT_TRUE(engine.enableManualRenderingMode(AudioEngineManualRenderingMode::offline,
                                                 AudioFormat::standard(bridgeRate, 2), 512, error))
        << error;
    auto unit = AudioUnitNode::make(std::make_shared<ClickEngineSource>(manager.engine()));
    engine.attach(unit);
    engine.connect(unit, engine.mainMixerNode(), unit->outputFormat());
    bridge.internalSynth().attachToEngine(engine);
    EXPECT_TRUE(bridge.internalSynth().isSetup());
    bridge.loadSubdivision(midi);
    manager.setMIDIOutputs(bridge.midiOutputs());
    manager.setupMetronome();
    manager.setIsPlaying(true);
    ASSERT_TRUE(engine.start(error)) << error;

    auto buffer = PCMBuffer::make(engine.manualRenderingFormat(), 512);
    std::vector<float> left;
    // 3 s of room, above the 2.6 s collected, so appending never reallocates inside the loop.
    left.reserve(static_cast<std::size_t>(bridgeRate * 3));
    long allocated = 0;
    // 2.6 s is 124800 samples, 244 cycles of 512; at 110 bpm that spans beats at samples 0, 26182,
    // 52364, 78545 and 104727.
    while (left.size() < static_cast<std::size_t>(bridgeRate * 2.6)) {
        const long before = allocations.load();
        // The first cycle is left uncounted; every later cycle must stay off the heap.
        counting = left.size() >= 512; // the first cycle picks up the program
        const auto status = engine.renderOffline(512, *buffer, &error);
        counting = false;
        // Only this thread adds while `counting` is set, so the difference is exactly this
        // render's heap calls.
        allocated += allocations.load() - before;
        ASSERT_EQ(status, AudioEngineManualRenderingStatus::success) << error;
        left.insert(left.end(), buffer->floatChannelData()[0], buffer->floatChannelData()[0] + 512);
    }
    engine.stop();
    EXPECT_EQ(allocated, 0);

    // One note a beat, each starting within 1 ms of its sample.
    const auto heard = onsets(left);
    ASSERT_GE(heard.size(), 4u) << "the synthesizer stayed silent";
    // 60/110 × 48000 ≈ 26181.8 samples a beat; onset k must lie within 48 samples (1 ms) of k ×
    // 26181.8, e.g. k = 2 near 52363.6, which also puts the first note at sample 0.
    const double beat = 60.0 / 110.0 * bridgeRate;
    for (std::size_t k = 0; k < heard.size(); ++k)
        EXPECT_NEAR(static_cast<double>(heard[k]), beat * static_cast<double>(k), bridgeRate * 0.001) << k;
}

TEST(MIDIBridgeInternal, TheSoundFontIsReadWhenAMIDILayerFirstNeedsIt)
{
    if (!MIDIBridgeInternal::soundFontPath())
        GTEST_SKIP() << "no General MIDI sound font (timgm6mb-soundfont)";
    ConsoleCapture console;
    SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual, bridgeRate);
    manager.currentMetronome = Metronome::defaultMetronome();
    MIDIBridge bridge(std::make_shared<CaptureMIDIBackend>(), std::chrono::milliseconds(0));
    AudioSession session;
    AudioEngine engine(&session);
    std::string error;
    ASSERT_TRUE(engine.enableManualRenderingMode(AudioEngineManualRenderingMode::offline,
                                                 AudioFormat::standard(bridgeRate, 2), 512, error));
    bridge.internalSynth().attachToEngine(engine);
    bridge.internalSynth().setOutputLatency(0.01);
    manager.setMIDIOutputs(bridge.midiOutputs());
    ASSERT_TRUE(engine.start(error)) << error;
    auto buffer = PCMBuffer::make(engine.manualRenderingFormat(), 512);
    // One cycle with the default metronome, whose layers do not use the internal synth.
    ASSERT_EQ(engine.renderOffline(512, *buffer, &error), AudioEngineManualRenderingStatus::success);
    // Clicks only: the graph runs without it.
    EXPECT_FALSE(bridge.internalSynth().node()->isSoundFontLoaded());

    Metronome metronome = Metronome::defaultMetronome();
    metronome.subdivisions.front().midiProperties.useMIDI = true;
    metronome.subdivisions.front().midiProperties.useInternalSynth = true;
    manager.currentMetronome = metronome;
    // Checked straight after the assignment with no further render, so setting a metronome with an
    // internal-synth layer reads the sound font at that point.
    EXPECT_TRUE(bridge.internalSynth().node()->isSoundFontLoaded());
    engine.stop();
}

TEST(MIDIBridgeInternal, ProgramChangesOutsideTheBankAreRefused)
{
    if (!MIDIBridgeInternal::soundFontPath())
        GTEST_SKIP() << "no General MIDI sound font (timgm6mb-soundfont)";
    ConsoleCapture console;
    MIDIBridgeInternal synth;
    // Each call logs the same line whatever its values, and none of them, not even 200 or 16,
    // which lie past MIDI's 0–127 and 0–15 ranges, sets the synthesizer up.
    synth.sendProgramChange(10, 3);
    synth.sendProgramChange(200, 3);
    synth.sendProgramChange(10, 16);
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"Program change...", "Program change...", "Program change..."}));
    EXPECT_FALSE(synth.isSetup());
}

TEST(MIDIBridgeInternal, AMissingSoundFontIsSaidOnceAndLeavesItSilent)
{
    ConsoleCapture console;
    const char* old = std::getenv("TACTIVO_SOUNDFONT");
    // Copied because a later setenv may invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    ::setenv("TACTIVO_SOUNDFONT", "/nonexistent/none.sf2", 1);
    EXPECT_FALSE(MIDIBridgeInternal::soundFontPath());
    MIDIBridgeInternal synth;
    synth.sendProgramChange(1, 0);
    synth.sendProgramChange(2, 0);
    // Restored before any assertion, so a failing ASSERT_EQ cannot leave the variable pointing at
    // the missing file for later tests.
    if (old)
        ::setenv("TACTIVO_SOUNDFONT", saved.c_str(), 1);
    else
        ::unsetenv("TACTIVO_SOUNDFONT");
    const auto lines = console.lines();
    // Exactly three lines: the missing sound font is reported on the first program change only,
    // between the two program-change lines.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Program change...");
    EXPECT_EQ(lines[1].rfind("No General MIDI sound font found", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "Program change...");
}

} // namespace
} // namespace tactivo
