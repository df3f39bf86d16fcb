#include "core/engine/render/OfflineMixPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/render/ClickEngine.h"
#include "tests/core/engine/EngineTestHarness.h"
#include "tests/core/engine/EngineUnitHarness.h"
#include "tests/core/engine/render/RecordingMIDISynth.h"

namespace tactivo {
namespace {

using testing::constantBuffer;
using testing::layer;
using testing::metronomeWith;
using testing::MIDISynthCall;
using testing::RecordingMIDISynth;
using testing::UnitHarness;

// A sound of both signs and many values, so the mix rule's pull and every
// rounding show in the sum.
std::shared_ptr<platform::PCMBuffer> waveBuffer(std::uint32_t frames, double cycles, float scale)
{
    auto buffer = constantBuffer(0.0f, frames);
    for (std::uint32_t i = 0; i < frames; ++i)
        buffer->floatChannelData()[0][i] =
            scale * static_cast<float>(std::sin(6.283185307179586 * cycles * i / frames)) * (1.0f - 0.5f * i / frames);
    return buffer;
}

struct Rendered {
    std::vector<float> left;
    std::vector<float> right;
    std::vector<MIDISynthCall> midi;
    std::uint64_t droppedClicks = 0;
};

constexpr std::uint32_t cycleFrames = 1024;
constexpr std::uint32_t totalFrames = 12 * 8192;

// Long sounds overlapping in every layer, chances drawn for gains and for
// clicks, a MIDI layer drawing its gains among them, a master volume, and
// two dense layers that ask for more click samples than a cycle may mix, so
// clicks are dropped: every decision the render thread makes shows in the
// samples or the notes, in its order. Rendered in calls of `callFrames`
// whose cycles are cycleFrames long, on `threads` threads (a call of 96
// cycles takes more plans and pieces than the pool holds at once).
Rendered renderHeavy(unsigned threads, std::uint32_t callFrames)
{
    UnitHarness harness;
    harness.sounds["Clave"] = waveBuffer(6000, 40.0, 0.7f);
    harness.sounds["Snare"] = waveBuffer(20000, 90.0, -0.9f);
    harness.sounds["Tick"] = waveBuffer(3000, 25.0, 0.5f);
    harness.sounds["Tambourine"] = waveBuffer(72000, 300.0, 0.4f);
    RecordingMIDISynth synth(1 << 16);

    Subdivision sixteenths = layer(4, 1, 16);
    sixteenths.sampleName = {"Clave", "Snare"};
    sixteenths.volumeVariation = true;
    sixteenths.volumeVariationChance = 70;
    sixteenths.minVolumeLevel = 0.2f;
    Subdivision triplets = layer(3, 1, 3);
    triplets.sampleName = {"Snare", "Tick"};
    triplets.probability = 60;
    Subdivision midi = layer(2, 1, 2);
    midi.midiProperties.useMIDI = true;
    midi.midiProperties.useInternalSynth = false;
    midi.midiProperties.velocityControlledByVolume = true;
    midi.midiProperties.midiNotes = {{0, {MIDINote(60, 0, 100, 1)}}, {1, {MIDINote(64, 0, 90, 1)}}};
    midi.volumeVariation = true;
    midi.volumeVariationChance = 90;
    Subdivision denseA = layer(64, 1);
    denseA.sampleName = {"Tambourine"};
    denseA.volumeVariation = true;
    Subdivision denseB = layer(64, 1);
    denseB.sampleName = {"Tambourine", "Tick"};
    denseB.probability = 90;
    Subdivision quarters = layer(1, 1);
    quarters.sampleName = {"Tick"};
    Metronome metronome = metronomeWith(300.0f, {sixteenths, triplets, midi, denseA, denseB, quarters});
    for (std::size_t i = 0; i < metronome.subdivisions.size(); ++i)
        metronome.subdivisions[i].subdivisionID = "layer" + std::to_string(i);

    harness.manager->setMIDIOutputs({true, nullptr, &synth, {}});
    harness.manager->masterVolume.set(0.8f);
    harness.manager->seedRandom(20240611);
    harness.start(metronome);

    ClickEngine& engine = harness.manager->engine();
    engine.setMaximumFrames(cycleFrames);
    engine.beginOfflineMixing(threads);
    Rendered rendered;
    for (std::uint32_t done = 0; done < totalFrames; done += callFrames) {
        const auto output = harness.render(done, callFrames);
        rendered.left.insert(rendered.left.end(), output[0].begin(), output[0].end());
        rendered.right.insert(rendered.right.end(), output[1].begin(), output[1].end());
    }
    engine.endOfflineMixing();
    rendered.midi = synth.calls();
    rendered.droppedClicks = engine.renderState().droppedClicks;
    return rendered;
}

TEST(OfflineMixPool, SeveralThreadsRenderEverySampleAndNoteTheRenderThreadAloneDoes)
{
    const Rendered alone = renderHeavy(1, cycleFrames);
    // The fixture does what it is for: clicks dropped, notes sent, sound.
    EXPECT_GT(alone.droppedClicks, 0u);
    EXPECT_GT(alone.midi.size(), 30u);
    EXPECT_GT(std::count_if(alone.left.begin(), alone.left.end(), [](float s) { return s < -0.1f; }), 1000);
    EXPECT_EQ(alone.right, alone.left);

    struct Case {
        unsigned threads;
        std::uint32_t callFrames;
    };
    const Case cases[] = {{1, 8192}, {2, cycleFrames}, {4, cycleFrames}, {4, 8192},
                          {3, 4096}, {4, 16384},       {4, totalFrames}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, calls of " << c.callFrames);
        const Rendered pooled = renderHeavy(c.threads, c.callFrames);
        ASSERT_EQ(pooled.left.size(), alone.left.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < alone.left.size(); ++i)
            differ += std::memcmp(&pooled.left[i], &alone.left[i], sizeof(float)) != 0;
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(pooled.right, pooled.left);
        EXPECT_EQ(pooled.midi, alone.midi);
        EXPECT_EQ(pooled.droppedClicks, alone.droppedClicks);
    }
}

} // namespace
} // namespace tactivo
