// The plug-in in a lilv host, as a host runs it: rates, block sizes,
// parallel instances, stop, re-activation and the MIDI output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "tests/auext/lv2/LV2TestSupport.h"
#include "tools/lv2host/LV2Host.h"

using tactivo::lv2host::LV2Instance;
using tactivo::lv2host::LV2World;
using tactivo::lv2host::MIDIEvent;
using tactivo::testing::clickStarts;
using tactivo::testing::noteOns;
using tactivo::testing::silent;
using tactivo::testing::soundStarts;

namespace {

// Before any test makes an instance, the XDG folders must point at a fresh temporary folder,
// because the plug-in fixes its folders at its first instance.
const auto* folders = ::testing::AddGlobalTestEnvironment(new tactivo::testing::PluginFolders);

// One world is made on first use and shared by every instance in these tests; a function-local
// static is constructed only once, even if first reached from two threads.
LV2World& world()
{
    static LV2World made;
    return made;
}

// One run's output: both audio channels and every MIDI event the instance put on its atom port.
struct Take {
    std::vector<float> left;
    std::vector<float> right;
    std::vector<MIDIEvent> midi;
};

// Returns null when the instance or its test interface is missing, or when loadMetronome returns
// nonzero; otherwise the instance comes back activated and started, so rendering begins at the
// first beat.
std::unique_ptr<LV2Instance> started(double rate, const char* metronome = "default", bool offerOptions = true)
{
    auto instance = LV2Instance::make(world(), rate, 8192, offerOptions);
    if (!instance || !instance->testInterface())
        return nullptr;
    if (instance->testInterface()->loadMetronome(instance->handle(), metronome) != 0)
        return nullptr;
    instance->activate();
    instance->testInterface()->start(instance->handle());
    return instance;
}

// On a failed setup the Take stays empty, so the caller's size and beat checks fail instead of
// crashing; otherwise it renders seconds × rate frames, e.g. 4.0 × 44100 = 176400.
Take play(double rate, double seconds, std::uint32_t block, const char* metronome = "default", bool offerOptions = true)
{
    Take take;
    auto instance = started(rate, metronome, offerOptions);
    if (!instance)
        return take;
    instance->render(static_cast<std::uint64_t>(seconds * rate), block, take.left, &take.right);
    take.midi = instance->midiEvents();
    return take;
}

// Expected click frames for a beat every half second, truncated to whole frames: at 44100, k = 1
// gives 22050 and k = 3 gives 66150.
std::vector<std::size_t> beats(double rate, std::size_t count)
{
    std::vector<std::size_t> positions;
    for (std::size_t k = 0; k < count; ++k)
        positions.push_back(static_cast<std::size_t>(k * rate / 2.0));
    return positions;
}

TEST(LV2Render, TheDefaultMetronomeBeatsHalfASecondApartAtTheHostsRate)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const Take take = play(rate, 4.0, 256);
        ASSERT_EQ(take.left.size(), static_cast<std::size_t>(4.0 * rate));
        // Four seconds at two beats a second gives 8 clicks, the first at frame 0.
        EXPECT_EQ(clickStarts(take.left), beats(rate, 8));
        EXPECT_EQ(take.left, take.right);
    }
}

TEST(LV2Render, AnyBlockSizeGivesTheSameSamples)
{
    // Without the host's largest block the unit renders at most 2048 frames
    // at a time, so 8192-frame blocks are split.
    const Take reference = play(48000.0, 3.0, 256, "default", false);
    // The reference must be right itself, since every other block size is compared against it
    // sample by sample.
    ASSERT_EQ(clickStarts(reference.left), beats(48000.0, 6));
    for (std::uint32_t block : {1u, 64u, 1000u, 8192u}) {
        SCOPED_TRACE(block);
        // A 1-frame block runs the plug-in once per sample; 8192 leaves a final block of 144000 −
        // 17 × 8192 = 4736 frames.
        EXPECT_EQ(play(48000.0, 3.0, block, "default", false).left, reference.left);
    }
}

TEST(LV2Render, ARunOfNoFramesChangesNothing)
{
    const Take reference = play(44100.0, 1.0, 512);
    auto instance = started(44100.0);
    ASSERT_TRUE(instance);
    std::vector<float> left;
    for (int block = 0; block < 100; ++block) {
        // A run of zero frames between blocks must not move the beat clock or write anything; 100
        // blocks of 441 frames add up to exactly the reference's one second.
        lilv_instance_run(instance->lilvInstance(), 0);
        instance->render(441, 441, left);
    }
    EXPECT_EQ(left, reference.left);
}

TEST(LV2Render, TwoInstancesAtTwoRatesRunFromTwoThreadsEachRight)
{
    auto at44100 = started(44100.0);
    auto at48000 = started(48000.0);
    ASSERT_TRUE(at44100 && at48000);
    std::vector<float> left44100;
    std::vector<float> left48000;
    // Each instance is touched only by its own thread, with block sizes that differ as well as
    // rates, so any shared state between instances would shift one take's beats.
    std::thread first([&] { at44100->render(4 * 44100, 128, left44100); });
    std::thread second([&] { at48000->render(4 * 48000, 480, left48000); });
    first.join();
    second.join();
    EXPECT_EQ(clickStarts(left44100), beats(44100.0, 8));
    EXPECT_EQ(clickStarts(left48000), beats(48000.0, 8));
}

// Zero crossings per second over the second beat's click (a woodblock alone).
double crossingsPerSecond(const std::vector<float>& samples, double rate)
{
    // At 48000 the window is frames 24000 to 28800: the second beat's first 0.1 s.
    const auto from = static_cast<std::size_t>(rate / 2.0);
    const auto to = from + static_cast<std::size_t>(rate / 10.0);
    int crossings = 0;
    for (std::size_t i = from + 1; i < to && i < samples.size(); ++i) {
        if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f))
            ++crossings;
    }
    // Sign changes in a 0.1 s window, scaled to a per-second figure.
    return crossings / 0.1;
}

TEST(LV2Render, TheClickSoundsAtTheSamePitchAtEveryRate)
{
    const double at44100 = crossingsPerSecond(play(44100.0, 1.0, 256).left, 44100.0);
    const double at48000 = crossingsPerSecond(play(48000.0, 1.0, 256).left, 48000.0);
    // A silent or near-silent window would make the ratio below meaningless.
    ASSERT_GT(at44100, 100.0);
    // A sound decoded for the other rate would be 8.8 % off.
    EXPECT_NEAR(at48000 / at44100, 1.0, 0.02);
}

TEST(LV2Render, StopGivesSilenceFromTheNextBlock)
{
    auto instance = started(48000.0);
    ASSERT_TRUE(instance);
    std::vector<float> playing;
    instance->render(60000, 256, playing);
    ASSERT_FALSE(silent(playing));
    // Stop is called between renders, so the next render is the first block that must be silent.
    instance->testInterface()->stop(instance->handle());
    EXPECT_EQ(instance->testInterface()->isPlaying(instance->handle()), 0);
    std::vector<float> after;
    instance->render(48000, 256, after);
    EXPECT_TRUE(silent(after));
}

TEST(LV2Render, DeactivateAndActivateStartOverFromTheFirstBeat)
{
    const Take fresh = play(44100.0, 2.0, 256);
    auto instance = started(44100.0);
    ASSERT_TRUE(instance);
    std::vector<float> before;
    // 1.3 s lands after the beat at 1.0 s and before the one at 1.5 s, so the re-activation
    // interrupts a running bar.
    instance->render(static_cast<std::uint64_t>(1.3 * 44100), 256, before);
    instance->deactivate();
    instance->activate();
    std::vector<float> after;
    instance->render(2 * 44100, 256, after);
    EXPECT_EQ(clickStarts(after), beats(44100.0, 4));
    // Sample-for-sample equal to a fresh instance's first two seconds.
    EXPECT_EQ(after, fresh.left);
}

TEST(LV2Render, MIDILayersLeaveOnTheAtomPortAtTheirFrames)
{
    // 110 bpm in 4/4: a bar is 96218.18 frames. The downbeat plays as audio
    // in one layer and as MIDI note 48 in another: they start together (the
    // other MIDI layers never play: their probability is 0).
    const Take take = play(44100.0, 7.0, 64, "midi");
    // Seven seconds is 308700 frames, so bars start near 0, 96218, 192436 and 288655: four
    // note-ons.
    const std::vector<std::uint64_t> bars = noteOns(take.midi, 48);
    ASSERT_EQ(bars.size(), 4u);
    // A 1000-frame silence separates the downbeat sounds, so each audio start must land on the
    // same frame as its note-on.
    EXPECT_EQ(bars, soundStarts(take.left, 1000));
    for (std::size_t k = 0; k < bars.size(); ++k)
        EXPECT_NEAR(static_cast<double>(bars[k]), k * 4.0 * 60.0 / 110.0 * 44100.0, 1.0);
    // Each note ends before the next one starts.
    std::vector<std::uint64_t> offs;
    for (const MIDIEvent& event : take.midi) {
        // Any note-off (status 0x8n, any channel) for note 48.
        if ((event.bytes[0] & 0xF0) == 0x80 && event.bytes[1] == 48)
            offs.push_back(event.frame);
    }
    // The last bar's note may still be sounding when the take ends, hence one fewer off than ons
    // is allowed.
    ASSERT_GE(offs.size(), bars.size() - 1);
    for (std::size_t k = 0; k + 1 < bars.size(); ++k) {
        EXPECT_GT(offs[k], bars[k]);
        EXPECT_LE(offs[k], bars[k + 1]);
    }
    // Where the blocks end does not move a note.
    for (std::uint32_t block : {1000u, 8192u}) {
        const Take other = play(44100.0, 7.0, block, "midi");
        // Blocks of 1000 and 8192 frames must yield the same events, frames and bytes as 64-frame
        // blocks.
        ASSERT_EQ(other.midi.size(), take.midi.size()) << block;
        for (std::size_t i = 0; i < take.midi.size(); ++i) {
            EXPECT_EQ(other.midi[i].frame, take.midi[i].frame) << block;
            EXPECT_EQ(other.midi[i].bytes, take.midi[i].bytes) << block;
        }
    }
}

TEST(LV2Render, AStopEndsEverySoundingNoteOnTheAtomPort)
{
    auto instance = started(44100.0, "midi");
    ASSERT_TRUE(instance);
    std::vector<float> left;
    instance->render(30000, 256, left);
    instance->testInterface()->stop(instance->handle());
    // midiEvents accumulates across renders, so only the events past this count belong to the
    // stop.
    const std::size_t before = instance->midiEvents().size();
    instance->render(256, 256, left);
    std::vector<MIDIEvent> after(instance->midiEvents().begin() + static_cast<std::ptrdiff_t>(before),
                                 instance->midiEvents().end());
    ASSERT_EQ(after.size(), 16u);
    for (std::size_t channel = 0; channel < 16; ++channel) {
        // Frame 30000 is the count rendered so far, so event frames run on across renders; each
        // message is control change 123 (All Notes Off) on one of the 16 channels.
        EXPECT_EQ(after[channel].frame, 30000u);
        EXPECT_EQ(after[channel].bytes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(0xB0 | channel), 123, 0}));
    }
}

TEST(LV2Render, AnInstanceThatCannotBeSetUpIsRefused)
{
    const LilvPlugin* plugin = world().plugin();
    ASSERT_TRUE(plugin);
    // No urid:map.
    const LV2_Feature* none[] = {nullptr};
    // Without urid:map the plug-in must refuse to instantiate.
    EXPECT_EQ(lilv_plugin_instantiate(plugin, 48000.0, none), nullptr);
    // No usable rate.
    tactivo::lv2host::URIDMap urids;
    LV2_Feature map{LV2_URID__map, urids.mapFeature()};
    const LV2_Feature* features[] = {&map, nullptr};
    // Zero, negative and NaN rates must each be refused even when urid:map is offered.
    for (double rate : {0.0, -44100.0, std::nan("")})
        EXPECT_EQ(lilv_plugin_instantiate(plugin, rate, features), nullptr) << rate;
}

} // namespace
