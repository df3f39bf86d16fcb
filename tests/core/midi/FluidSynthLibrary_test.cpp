/*
 * Checks that the FluidSynth shared library is mapped into the process only once a node reads its
 * sound font, and that a library that cannot be opened, or one without the expected entry point,
 * leaves the node silent with a message naming the cause. soundsANote builds a fresh offline graph
 * around a node on each call, so one node can be played before and after loading.
 * synthesizerLibraryMapped reads the process's memory map, and the first test relies on the order
 * of its calls: each mapping check sits between construction, silent playback and loadSoundFont.
 */
#include "core/midi/MIDISynthNode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/midi/MIDIBridgeInternal.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioMixerNode.h"
#include "platform/audio/AudioSession.h"

namespace tactivo {
namespace {

using namespace platform;

constexpr double rate = 48000.0;

// Any line of /proc/self/maps naming libfluidsynth means the library has been loaded into this
// process by now, by whatever path.
bool synthesizerLibraryMapped()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libfluidsynth") != std::string::npos)
            return true;
    return false;
}

// The node alone in an offline graph, a note posted and rendered; whether anything sounded.
bool soundsANote(const std::shared_ptr<MIDISynthNode>& node)
{
    AudioSession session;
    AudioEngine engine(&session);
    std::string error;
    EXPECT_TRUE(engine.enableManualRenderingMode(AudioEngineManualRenderingMode::offline,
                                                 AudioFormat::standard(rate, 2), 512, error));
    engine.attach(node);
    engine.connect(node, engine.mainMixerNode(), std::nullopt);
    EXPECT_TRUE(engine.start(error)) << error;
    auto buffer = PCMBuffer::make(engine.manualRenderingFormat(), 512);
    bool sounded = false;
    // Twenty cycles of 512 frames, 10240 frames or about 0.21 s at 48 kHz; only channel 0 is
    // scanned, and any nonzero sample in any cycle counts as sound.
    for (int cycle = 0; cycle < 20; ++cycle) {
        // The note-on goes in before the second cycle, after the graph has already rendered once.
        if (cycle == 1)
            node->post(0x90, 60, 100, 0.0);
        EXPECT_EQ(engine.renderOffline(512, *buffer, &error), AudioEngineManualRenderingStatus::success);
        for (std::uint32_t frame = 0; frame < buffer->frameLength(); ++frame)
            sounded = sounded || buffer->floatChannelData()[0][frame] != 0.0f;
    }
    engine.stop();
    return sounded;
}

TEST(FluidSynthLibrary, IsOpenedOnlyWhenTheFirstNoteNeedsTheSynthesizer)
{
    const auto soundFont = MIDIBridgeInternal::soundFontPath();
    if (!soundFont)
        GTEST_SKIP() << "no General MIDI sound font (timgm6mb-soundfont)";
    // Checked before the node exists and again after a silent render, so neither construction nor
    // a graph that plays nothing may map the library.
    EXPECT_FALSE(synthesizerLibraryMapped()) << "loaded with the program";
    auto node = MIDISynthNode::make(soundFont);
    EXPECT_FALSE(soundsANote(node)) << "nothing read, nothing sounds";
    EXPECT_FALSE(synthesizerLibraryMapped()) << "loaded by a graph that plays no General MIDI";

    // Reading the sound font is what maps the library, and the following assertions depend on this
    // call having succeeded.
    ASSERT_TRUE(node->loadSoundFont());
    EXPECT_TRUE(synthesizerLibraryMapped());
    EXPECT_TRUE(node->synthesizerError().empty());
    EXPECT_TRUE(soundsANote(node));
}

TEST(FluidSynthLibrary, AMissingOrForeignLibraryLeavesTheSynthesizerSilentAndSaysWhy)
{
    const auto soundFont = MIDIBridgeInternal::soundFontPath();
    if (!soundFont)
        GTEST_SKIP() << "no General MIDI sound font (timgm6mb-soundfont)";
    struct Case {
        const char* library;
        const char* said;
    };
    // One name that cannot be opened, whose message must repeat it, and one library that opens but
    // lacks new_fluid_settings, whose message must name that symbol.
    for (const Case& check : {Case{"libtactivo-no-such-synthesizer.so.3", "libtactivo-no-such-synthesizer.so.3"},
                              Case{"libm.so.6", "libm.so.6 has no new_fluid_settings"}}) {
        SCOPED_TRACE(check.library);
        auto node = MIDISynthNode::make(soundFont, check.library);
        EXPECT_FALSE(node->loadSoundFont());
        EXPECT_FALSE(node->hasProgram(0));
        EXPECT_THAT(node->synthesizerError(), ::testing::HasSubstr(check.said));
        EXPECT_FALSE(soundsANote(node));
    }
}

} // namespace
} // namespace tactivo
