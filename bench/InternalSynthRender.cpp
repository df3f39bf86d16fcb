// Renders two minutes of a metronome with two MIDI layers on the internal
// synthesizer through an offline graph at 48000 Hz in 512-frame calls and
// prints how many times faster than real time the render calls ran.
#include <chrono>
#include <cstdio>
#include <memory>

#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIBridge.h"
#include "core/midi/MIDIBridgeInternal.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioMixerNode.h"
#include "platform/audio/AudioRenderSource.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioUnitNode.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/midi/CaptureMIDIBackend.h"

using namespace tactivo;

namespace {

constexpr double sampleRate = 48000.0;
constexpr std::uint32_t framesPerCall = 512;
// The click source's format, the manager and the offline graph all take this one rate.
constexpr double seconds = 120.0;

// Lets the graph's unit node pull audio from the manager's click engine. It holds only a
// reference, so the manager must outlive the graph; here the manager is declared first in the
// block and so is destroyed after the engine.
class ClickEngineSource final : public platform::AudioRenderSource {
public:
    explicit ClickEngineSource(ClickEngine& engine) : engine_(engine) { }
    platform::AudioFormat outputFormat() const override { return platform::AudioFormat::standard(sampleRate, 2); }
    std::uint32_t maximumFramesToRender() const override { return 4096; }
    // Host requests for a new maximum are ignored; the 4096 reported above already covers the 512
    // frames the graph asks for per call.
    void setMaximumFramesToRender(std::uint32_t) override { }
    void render(double sampleTime, std::uint64_t hostTime, std::uint32_t frames, float* const* buffers,
                std::uint32_t count) override
    {
        engine_.render(sampleTime, hostTime, frames, buffers, count);
    }

private:
    ClickEngine& engine_;
};

// A layer sounded by the internal synthesizer on the given channel and program. Its sequence is as
// long as its numerator, and every step holds the same note.
Subdivision midiLayer(std::int64_t numerator, std::uint8_t channel, std::int64_t program, std::uint8_t note)
{
    Subdivision subdivision;
    subdivision.numerator = numerator;
    subdivision.sequenceLengthInSubdivisions = numerator;
    subdivision.midiProperties.useMIDI = true;
    subdivision.midiProperties.useInternalSynth = true;
    subdivision.midiProperties.midiChannel = channel;
    subdivision.midiProperties.programNumber = program;
    for (std::int64_t step = 0; step < numerator; ++step)
        subdivision.midiProperties.midiNotes[step] = {MIDINote(note, channel, 100, 1)};
    return subdivision;
}

} // namespace

int main()
{
    // Without a sound font, this exits with 0 and a message, so a machine lacking one reports
    // nothing instead of failing.
    if (!MIDIBridgeInternal::soundFontPath()) {
        std::printf("no General MIDI sound font: nothing to measure\n");
        return 0;
    }
    double factor = 0.0;
    {
        platform::ConsoleCapture quiet;
        // In manual mode, events pile up until drainEvents is called, which the render loop does
        // between batches.
        SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual, sampleRate);
        Metronome metronome = Metronome::defaultMetronome();
        metronome.setTempo(180.0f);
        metronome.subdivisions = {midiLayer(1, 0, 115, 76), midiLayer(4, 1, 0, 60)};
        manager.currentMetronome = metronome;

        MIDIBridge bridge(std::make_shared<platform::CaptureMIDIBackend>(), std::chrono::milliseconds(0));
        platform::AudioSession session;
        platform::AudioEngine engine(&session);
        std::string error;
        engine.enableManualRenderingMode(platform::AudioEngineManualRenderingMode::offline,
                                         platform::AudioFormat::standard(sampleRate, 2), framesPerCall, error);
        auto unit = platform::AudioUnitNode::make(std::make_shared<ClickEngineSource>(manager.engine()));
        engine.attach(unit);
        engine.connect(unit, engine.mainMixerNode(), unit->outputFormat());
        bridge.internalSynth().attachToEngine(engine);
        for (const auto& subdivision : metronome.subdivisions)
            bridge.loadSubdivision(subdivision);
        manager.setMIDIOutputs(bridge.midiOutputs());
        // The MIDI outputs are handed over before the metronome is set up and playing starts.
        manager.setupMetronome();
        manager.setIsPlaying(true);
        // The error from enabling manual rendering is not checked; a failure there is reported
        // here, through start.
        if (!engine.start(error)) {
            std::printf("the graph did not start: %s\n", error.c_str());
            return 1;
        }
        auto buffer = platform::PCMBuffer::make(engine.manualRenderingFormat(), framesPerCall);
        const auto calls = static_cast<std::int64_t>(seconds * sampleRate / framesPerCall);
        std::chrono::duration<double> elapsed{0.0};
        constexpr std::int64_t batch = 64;
        // Only the render calls are timed; each batch's event drain falls outside the clock. The
        // 11250 calls make 175 full batches of 64 and a last one of 50.
        for (std::int64_t first = 0; first < calls; first += batch) {
            const auto start = std::chrono::steady_clock::now();
            for (std::int64_t call = first; call < first + batch && call < calls; ++call)
                engine.renderOffline(framesPerCall, *buffer, &error);
            elapsed += std::chrono::steady_clock::now() - start;
            manager.drainEvents();
        }
        engine.stop();
        // For example, 1.5 s spent in render calls gives 120 / 1.5 = 80x real time.
        factor = seconds / elapsed.count();
    }
    // Printed after the block closes, so this line falls outside the console capture.
    std::printf("two MIDI layers on the internal synthesizer: %.0fx real time\n", factor);
    return 0;
}
