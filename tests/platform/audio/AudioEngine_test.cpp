/*
 * Exercises AudioEngine in offline manual rendering. The tests cover sample-exact timing, render
 * statuses and sample time, per-input volume and pan, nested mixers, the order of summing,
 * rendering into the caller's buffer, taps, the file player and the audio unit registry.
 * OfflineGraph bundles a session, an engine switched to offline mode and an output buffer in the
 * engine's rendering format. addUnit wires a render source to the main mixer, and render pulls
 * blocks and keeps the left channel. Test sources write constants or impulses so that outputs can
 * be compared exactly, and waitFor polls for results that arrive on other threads.
 */
#include "platform/audio/AudioEngine.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioFileWriter.h"
#include "platform/audio/AudioMixerNode.h"
#include "platform/audio/AudioOutputNode.h"
#include "platform/audio/AudioPlayerNode.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioUnitNode.h"
#include "platform/audio/AudioUnitRegistry.h"
#include "tests/platform/audio/ImpulseSource.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace tactivo::platform {
namespace {

using testing::beatPositions;
using testing::ImpulseSource;
using testing::onsets;
using testing::TemporaryFolder;

// A source of a constant level, to read the mixer's gains off its output.
class ConstantSource : public AudioRenderSource {
public:
    // Takes one level per channel, so the number of levels sets the channel count of outputFormat.
    ConstantSource(double rate, std::vector<float> levels) : rate_(rate), levels_(std::move(levels)) { }
    AudioFormat outputFormat() const override
    {
        return AudioFormat::standard(rate_, static_cast<std::uint32_t>(levels_.size()));
    }
    std::uint32_t maximumFramesToRender() const override { return 4096; }
    void setMaximumFramesToRender(std::uint32_t) override { }
    // Writes only up to the smaller of the handed count and the number of levels. Any extra
    // buffers keep whatever they held.
    void render(double, std::uint64_t, std::uint32_t frames, float* const* buffers, std::uint32_t count) override
    {
        for (std::uint32_t c = 0; c < count && c < levels_.size(); ++c)
            std::fill(buffers[c], buffers[c] + frames, levels_[c]);
    }

private:
    double rate_;
    std::vector<float> levels_;
};

// Checks the condition every 2 ms and gives up after 5 s. It is used for taps and completion
// callbacks, which run off the test's thread.
bool waitFor(const std::function<bool()>& condition)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct OfflineGraph {
    AudioSession session;
    // Declared after session, so the session is built before the engine receives its address and
    // is destroyed after the engine.
    AudioEngine engine{&session};
    std::shared_ptr<PCMBuffer> buffer;

    OfflineGraph(double rate, std::uint32_t maximumFrames)
    {
        std::string error;
        EXPECT_TRUE(engine.enableManualRenderingMode(AudioEngineManualRenderingMode::offline,
                                                     AudioFormat::standard(rate, 2), maximumFrames, error))
            << error;
        // The buffer holds maximumFrames, which is also the most a single renderOffline call
        // accepts.
        buffer = PCMBuffer::make(engine.manualRenderingFormat(), maximumFrames);
    }

    std::shared_ptr<AudioUnitNode> addUnit(std::shared_ptr<AudioRenderSource> source)
    {
        auto node = AudioUnitNode::make(std::move(source));
        engine.attach(node);
        // Connects in the node's own output format, so a mono or stereo source reaches the mixer
        // as it is.
        engine.connect(node, engine.mainMixerNode(), node->outputFormat());
        return node;
    }

    // Renders `total` frames in blocks; returns the left channel.
    std::vector<float> render(std::int64_t total, std::uint32_t block)
    {
        std::vector<float> left;
        while (static_cast<std::int64_t>(left.size()) < total) {
            // The last block is cut to what remains. For example, 4 s at 44100 is 176400 frames,
            // and in blocks of 1000 the last block is 400.
            auto frames = static_cast<std::uint32_t>(std::min<std::int64_t>(block, total - left.size()));
            std::string error;
            EXPECT_EQ(engine.renderOffline(frames, *buffer, &error), AudioEngineManualRenderingStatus::success)
                << error;
            // The buffer is reused on every call, so only the frames rendered this time are copied
            // out.
            left.insert(left.end(), buffer->floatChannelData()[0], buffer->floatChannelData()[0] + frames);
        }
        return left;
    }
};

TEST(AudioEngineOffline, OnsetsLandOnTheSourcesPositionsSampleExact)
{
    struct Case {
        double rate;
        double bpm;
        std::uint32_t block;
    };
    // Block sizes of 1000 and 333 put onsets at varying offsets inside render calls, unlike the
    // 1024 maximum.
    for (Case c : {Case{44100, 120, 1024}, Case{48000, 120, 1024}, Case{44100, 130, 1000}, Case{48000, 130, 333}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.bpm) + " bpm");
        OfflineGraph graph(c.rate, 1024);
        // Four seconds of frames, for example 192000 at 48000.
        const auto total = static_cast<std::int64_t>(c.rate * 4);
        auto positions = beatPositions(c.bpm, c.rate, total);
        auto source = std::make_shared<ImpulseSource>(c.rate, positions);
        graph.addUnit(source);
        std::string error;
        ASSERT_TRUE(graph.engine.start(error)) << error;
        auto left = graph.render(total, c.block);
        // Each impulse must appear at exactly its scheduled frame, whatever the block size.
        EXPECT_EQ(onsets(left.data(), total), positions);
        // Sample time advances by every frame rendered, so it ends at the total.
        EXPECT_EQ(graph.engine.manualRenderingSampleTime(), total);
        EXPECT_EQ(source->gaps(), 0);
        EXPECT_EQ(source->firstSampleTime(), 0.0);
    }
}

TEST(AudioEngineOffline, RenderStatusesAndSampleTime)
{
    OfflineGraph graph(48000, 1024);
    graph.addUnit(std::make_shared<ImpulseSource>(48000, std::vector<std::int64_t>{}));
    std::string error;
    // Not started yet.
    EXPECT_EQ(graph.engine.renderOffline(512, *graph.buffer, &error), AudioEngineManualRenderingStatus::error);
    ASSERT_TRUE(graph.engine.start(error));
    // 1025 frames exceed the 1024 maximum set when the offline mode was enabled.
    EXPECT_EQ(graph.engine.renderOffline(1025, *graph.buffer, &error), AudioEngineManualRenderingStatus::error);
    auto small = PCMBuffer::make(graph.engine.manualRenderingFormat(), 256);
    // A buffer with room for 256 frames cannot take 512.
    EXPECT_EQ(graph.engine.renderOffline(512, *small, &error), AudioEngineManualRenderingStatus::error);
    // None of the failed calls moved the sample time.
    EXPECT_EQ(graph.engine.manualRenderingSampleTime(), 0);
    EXPECT_EQ(graph.engine.renderOffline(1024, *graph.buffer, &error), AudioEngineManualRenderingStatus::success);
    // A successful render sets the buffer's frame length to the frames asked for.
    EXPECT_EQ(graph.buffer->frameLength(), 1024u);
    EXPECT_EQ(graph.engine.manualRenderingSampleTime(), 1024);
    // The mode cannot change while the engine runs.
    EXPECT_FALSE(graph.engine.enableManualRenderingMode(AudioEngineManualRenderingMode::offline,
                                                        AudioFormat::standard(44100, 2), 512, error));
    graph.engine.stop();
    EXPECT_FALSE(graph.engine.isRunning());
    // Once stopped, rendering fails again. reset then returns the sample time to 0.
    EXPECT_EQ(graph.engine.renderOffline(512, *graph.buffer, &error), AudioEngineManualRenderingStatus::error);
    graph.engine.reset();
    EXPECT_EQ(graph.engine.manualRenderingSampleTime(), 0);
}

TEST(AudioEngineMixer, VolumeAndPanPerInput)
{
    struct Case {
        std::vector<float> levels; // the input's channels
        float volume;
        float pan;
        float left;
        float right;
    };
    // With equal-power panning at centre, a mono input sends sqrt(0.5), about 0.7071, to each
    // side, so the squares sum to 1.
    const float half = static_cast<float>(std::sqrt(0.5));
    // For stereo, pan works as balance. At 0.5 the left channel is scaled by 1 - 0.5, so 0.5
    // becomes 0.25, and the right stays 0.25. At -1 the right is dropped. Volume scales both
    // sides.
    const std::vector<Case> cases = {
        {{1.0f}, 1.0f, 0.0f, half, half},          // mono, centre: equal power
        {{1.0f}, 1.0f, -1.0f, 1.0f, 0.0f},         // hard left: right exactly silent
        {{1.0f}, 1.0f, 1.0f, 0.0f, 1.0f},          // hard right: left exactly silent
        {{1.0f}, 0.5f, 1.0f, 0.0f, 0.5f},          //
        {{0.5f, 0.25f}, 1.0f, 0.0f, 0.5f, 0.25f},  // stereo, centre: unchanged
        {{0.5f, 0.25f}, 1.0f, 0.5f, 0.25f, 0.25f}, // balance right: left halved
        {{0.5f, 0.25f}, 1.0f, -1.0f, 0.5f, 0.0f},  //
        {{0.5f, 0.25f}, 0.0f, 0.0f, 0.0f, 0.0f},   // volume 0 mutes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels.size()) + " ch, volume " + std::to_string(c.volume) + ", pan " +
                     std::to_string(c.pan));
        // A fresh graph for each case, so earlier volume, pan and sample time cannot carry over.
        OfflineGraph graph(48000, 256);
        auto node = graph.addUnit(std::make_shared<ConstantSource>(48000, c.levels));
        node->setVolume(c.volume);
        node->setPan(c.pan);
        std::string error;
        ASSERT_TRUE(graph.engine.start(error));
        ASSERT_EQ(graph.engine.renderOffline(256, *graph.buffer, &error), AudioEngineManualRenderingStatus::success);
        EXPECT_FLOAT_EQ(graph.buffer->floatChannelData()[0][100], c.left);
        EXPECT_FLOAT_EQ(graph.buffer->floatChannelData()[1][100], c.right);
        // EXPECT_FLOAT_EQ allows a few ULPs around zero, so these exact checks make sure silence
        // is truly 0.
        if (c.left == 0.0f) {
            EXPECT_EQ(graph.buffer->floatChannelData()[0][100], 0.0f);
        }
        if (c.right == 0.0f) {
            EXPECT_EQ(graph.buffer->floatChannelData()[1][100], 0.0f);
        }
    }
}

TEST(AudioEngineGraph, MixersNestAndInputsSum)
{
    OfflineGraph graph(44100, 128);
    auto submixer = AudioMixerNode::make();
    graph.engine.attach(submixer);
    ASSERT_TRUE(graph.engine.connect(submixer, graph.engine.mainMixerNode(), std::nullopt));
    for (float level : {0.125f, 0.25f}) {
        auto node = AudioUnitNode::make(std::make_shared<ConstantSource>(44100, std::vector<float>{level, level}));
        graph.engine.attach(node);
        ASSERT_TRUE(graph.engine.connect(node, submixer, std::nullopt));
    }
    // Each level is summed in the submixer and then halved: (0.125 + 0.25) times 0.5 gives 0.1875
    // on both channels.
    submixer->setOutputVolume(0.5f);
    // A link that would close a loop is refused.
    EXPECT_FALSE(graph.engine.connect(graph.engine.mainMixerNode(), submixer, std::nullopt));
    // main mixer, output node, submixer and the two units
    EXPECT_EQ(graph.engine.attachedNodeCount(), 5u);
    std::string error;
    ASSERT_TRUE(graph.engine.start(error));
    ASSERT_EQ(graph.engine.renderOffline(128, *graph.buffer, &error), AudioEngineManualRenderingStatus::success);
    EXPECT_FLOAT_EQ(graph.buffer->floatChannelData()[0][0], 0.1875f);
    EXPECT_FLOAT_EQ(graph.buffer->floatChannelData()[1][127], 0.1875f);
    graph.engine.stop();
    // Detaching the submixer while stopped leaves the two units attached, which is why the count
    // drops only to 4. They no longer reach the main mixer, so the output is silent.
    graph.engine.detach(submixer);
    EXPECT_EQ(graph.engine.attachedNodeCount(), 4u);
    ASSERT_TRUE(graph.engine.start(error));
    ASSERT_EQ(graph.engine.renderOffline(128, *graph.buffer, &error), AudioEngineManualRenderingStatus::success);
    EXPECT_EQ(graph.buffer->floatChannelData()[0][0], 0.0f);
}

// Plays its level (0.5) on even cycles; on odd ones it has nothing to play,
// says so and leaves a stale 1.0 in its buffers that nothing may hear.
class AlternatingNode : public AudioNode {
public:
    // The constructor is private, so the node can only be created through make and always lives in
    // a shared_ptr.
    static std::shared_ptr<AlternatingNode> make(float level = 0.5f)
    {
        return std::shared_ptr<AlternatingNode>(new AlternatingNode(level));
    }
    std::string name() const override { return "Alternating"; }

protected:
    // Left empty, because this node's output comes only from renderIfAudible.
    void render(const AudioTime&, std::uint32_t, float* const*, std::uint32_t) override { }
    bool renderIfAudible(const AudioTime&, std::uint32_t frames, float* const* buffers,
                         std::uint32_t channelCount) override
    {
        // Cycles 0, 2, 4 and so on are audible. The post-increment advances the count on every
        // call.
        const bool audible = cycle_++ % 2 == 0;
        for (std::uint32_t c = 0; c < channelCount; ++c)
            std::fill(buffers[c], buffers[c] + frames, audible ? level_ : 1.0f);
        return audible;
    }

private:
    explicit AlternatingNode(float level) : level_(level) { }
    float level_;
    int cycle_ = 0;
};

TEST(AudioEngineGraph, InputsSumInBusOrderWhicheverRendersInPlace)
{
    // Float sums depend on their order: (tiny + 1) + tiny is 1, while
    // (tiny + tiny) + 1 is one step above it. The two alternating inputs
    // come first and go quiet together, so on their audible cycles the
    // last input, which sounded alone the cycle before, has rendered in
    // the mixer's buffers.
    const float tiny = std::ldexp(1.0f, -24);
    OfflineGraph graph(44100, 64);
    // Bus order is tiny (alternating), then 1.0 (alternating), then the constant tiny added below.
    for (float level : {tiny, 1.0f}) {
        auto node = AlternatingNode::make(level);
        graph.engine.attach(node);
        ASSERT_TRUE(graph.engine.connect(node, graph.engine.mainMixerNode(), std::nullopt));
    }
    graph.addUnit(std::make_shared<ConstantSource>(44100, std::vector<float>{tiny, tiny}));
    std::string error;
    ASSERT_TRUE(graph.engine.start(error));
    std::vector<float> heard;
    for (int cycle = 0; cycle < 4; ++cycle) {
        ASSERT_EQ(graph.engine.renderOffline(64, *graph.buffer, &error), AudioEngineManualRenderingStatus::success);
        heard.push_back(graph.buffer->floatChannelData()[0][0]);
        heard.push_back(graph.buffer->floatChannelData()[1][63]);
    }
    // On audible cycles the sum is (tiny + 1) + tiny. 2^-24 is half the float spacing at 1.0, so 1
    // + 2^-24 is a tie that rounds to 1, and adding tiny again still gives 1. Summing in any other
    // order would give the next float above 1. Silent cycles hear only the constant tiny.
    EXPECT_EQ(heard, (std::vector<float>{1.0f, 1.0f, tiny, tiny, 1.0f, 1.0f, tiny, tiny}));
}

// Writes a constant and notes the buffers it was handed.
class BufferWitness : public ConstantSource {
public:
    using ConstantSource::ConstantSource;
    // Renders the constants, then records the buffer pointers it was handed, so the test can
    // compare them with the caller's.
    void render(double sampleTime, std::uint64_t hostTime, std::uint32_t frames, float* const* buffers,
                std::uint32_t count) override
    {
        ConstantSource::render(sampleTime, hostTime, frames, buffers, count);
        handed.assign(buffers, buffers + count);
    }
    bool overwritesBuffers() const override { return true; }
    std::vector<float*> handed;
};

TEST(AudioEngineOffline, ASoleSourceOfTheOutputsWidthRendersIntoTheCallersBuffer)
{
    // Nothing copies the samples on their way out: the unit writes where
    // the caller reads, and volume and the mixer's gain apply there.
    OfflineGraph graph(48000, 256);
    auto witness = std::make_shared<BufferWitness>(48000, std::vector<float>{0.5f, 0.25f});
    auto unit = graph.addUnit(witness);
    unit->setVolume(0.5f);
    std::string error;
    ASSERT_TRUE(graph.engine.start(error));
    ASSERT_EQ(graph.engine.renderOffline(256, *graph.buffer, &error), AudioEngineManualRenderingStatus::success);
    float* const* caller = graph.buffer->floatChannelData();
    // The unit was handed the caller's own channel pointers rather than scratch buffers.
    EXPECT_EQ(witness->handed, (std::vector<float*>{caller[0], caller[1]}));
    // Volume applies in place: 0.5 times 0.5 gives 0.25 on the left, and 0.25 times 0.5 gives
    // 0.125 on the right. At centre pan, stereo passes otherwise unchanged.
    EXPECT_EQ(caller[0][255], 0.25f);
    EXPECT_EQ(caller[1][0], 0.125f);
}

TEST(AudioEngineGraph, ASilentNodeIsNeitherMixedNorTapped)
{
    OfflineGraph graph(44100, 64);
    // Mixed first, so on its silent cycles the constant is the mixer's first audible input.
    auto alternating = AlternatingNode::make();
    graph.engine.attach(alternating);
    ASSERT_TRUE(graph.engine.connect(alternating, graph.engine.mainMixerNode(), std::nullopt));
    graph.addUnit(std::make_shared<ConstantSource>(44100, std::vector<float>{0.125f, 0.125f}));
    std::mutex mutex;
    std::vector<float> tapped;
    // The tap reads the node's output. On silent cycles it must get zeros, not the stale 1.0 the
    // node left in its buffers.
    ASSERT_TRUE(alternating->installTap(0, 64, std::nullopt, [&](PCMBuffer& buffer, const AudioTime&) {
        std::lock_guard lock(mutex);
        tapped.push_back(buffer.floatChannelData()[0][0]);
    }));
    std::string error;
    ASSERT_TRUE(graph.engine.start(error));
    std::vector<float> heard;
    for (int cycle = 0; cycle < 4; ++cycle) {
        ASSERT_EQ(graph.engine.renderOffline(64, *graph.buffer, &error), AudioEngineManualRenderingStatus::success);
        heard.push_back(graph.buffer->floatChannelData()[0][0]);
        heard.push_back(graph.buffer->floatChannelData()[1][63]);
    }
    // Taps are delivered on another thread, so wait until all four blocks have arrived.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return tapped.size() == 4;
    }));
    graph.engine.stop();
    // Audible cycles give 0.5 + 0.125 = 0.625, and silent ones leave only the constant 0.125.
    EXPECT_EQ(heard, (std::vector<float>{0.625f, 0.625f, 0.125f, 0.125f, 0.625f, 0.625f, 0.125f, 0.125f}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(tapped, (std::vector<float>{0.5f, 0.0f, 0.5f, 0.0f}));
}

TEST(AudioEngineTap, DeliversEveryFrameOffTheRenderThreadWithItsTime)
{
    OfflineGraph graph(48000, 1024);
    // Beats at 130 bpm over two seconds, which is 96000 frames at 48000.
    auto positions = beatPositions(130, 48000, 48000 * 2);
    auto source = std::make_shared<ImpulseSource>(48000, positions);
    auto unit = graph.addUnit(source);
    std::mutex mutex;
    std::vector<float> tapped;
    std::vector<double> times;
    std::thread::id tapThread;
    // The tap asks for blocks of 1000 frames, independent of the 1024-frame render blocks. 96000
    // frames give 96 calls, with sample times 0, 1000, 2000 and so on.
    ASSERT_TRUE(unit->installTap(0, 1000, std::nullopt, [&](PCMBuffer& buffer, const AudioTime& when) {
        std::lock_guard lock(mutex);
        tapThread = std::this_thread::get_id();
        times.push_back(when.sampleTime);
        tapped.insert(tapped.end(), buffer.floatChannelData()[0], buffer.floatChannelData()[0] + buffer.frameLength());
    }));
    // A second tap on the same bus is refused.
    EXPECT_FALSE(unit->installTap(0, 1000, std::nullopt, [](PCMBuffer&, const AudioTime&) {}));
    std::string error;
    ASSERT_TRUE(graph.engine.start(error));
    graph.render(48000 * 2, 1024);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return tapped.size() == 96000;
    }));
    graph.engine.stop();
    std::lock_guard lock(mutex);
    // The tap callback ran on a thread other than the one calling renderOffline.
    EXPECT_NE(tapThread, std::this_thread::get_id());
    // Together the tapped blocks rebuild the rendered signal, with every impulse at its frame.
    EXPECT_EQ(onsets(tapped.data(), static_cast<std::int64_t>(tapped.size())), positions);
    ASSERT_EQ(times.size(), 96u);
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], 1000.0 * i);
}

TEST(AudioEnginePlayer, PlaysAFileAtItsSampleTimeAndCompletesOffTheRenderThread)
{
    TemporaryFolder folder;
    // A 48 kHz mono file with clicks at 100 and 3000.
    std::string error;
    // The file is written once and reused by each case.
    auto writer = AudioFileWriter::create(folder / "take.caf", AudioFileWriter::Container::caf, 48000, 1, error);
    ASSERT_TRUE(writer) << error;
    std::vector<float> take(4000, 0.0f);
    take[100] = take[3000] = 1.0f;
    const float* channels[] = {take.data()};
    ASSERT_TRUE(writer->write(channels, 1, 4000, error));
    ASSERT_TRUE(writer->finish(error));

    struct Case {
        double when;
        std::vector<std::int64_t> expected;
    };
    // Times are on the player's timeline. At 1500 the clicks move to 1600 and 4500. At -1000 the
    // click at 100 falls before the start and is lost, while the click at 3000 lands at 2000.
    for (const Case& c : {Case{0, {100, 3000}}, Case{1500, {1600, 4500}}, Case{-1000, {2000}}}) {
        SCOPED_TRACE(c.when);
        OfflineGraph graph(48000, 512);
        auto player = AudioPlayerNode::make();
        graph.engine.attach(player);
        graph.engine.connect(player, graph.engine.mainMixerNode(), graph.engine.mainMixerNode()->inputFormat(0));
        // Panned hard left, so the right channel must stay exactly silent; this is checked at the
        // end.
        player->setPan(-1.0f);
        auto file = AudioFile::open(folder / "take.caf", error);
        ASSERT_TRUE(file) << error;
        std::atomic<int> completions{0};
        std::thread::id completionThread;
        ASSERT_TRUE(player->scheduleFile(
            *file, AudioTime{c.when, 0, 48000}, AudioPlayerNodeCompletionCallbackType::dataPlayedBack,
            [&](AudioPlayerNodeCompletionCallbackType) {
                completionThread = std::this_thread::get_id();
                completions.fetch_add(1);
            },
            error));
        ASSERT_TRUE(graph.engine.start(error));
        graph.render(512, 512); // not playing yet: the player's timeline waits
        player->play();
        // 6144 frames cover the file's end even when it starts at 1500 (1500 + 4000 = 5500), so
        // completion can fire.
        auto left = graph.render(6144, 512);
        EXPECT_EQ(onsets(left.data(), 6144), c.expected);
        // The dataPlayedBack callback must arrive exactly once.
        ASSERT_TRUE(waitFor([&] { return completions.load() == 1; }));
        graph.engine.stop();
        EXPECT_NE(completionThread, std::this_thread::get_id());
        EXPECT_EQ(graph.buffer->floatChannelData()[1][0], 0.0f);
    }
}

TEST(AudioEnginePlayer, StopDropsScheduledFilesWithoutCompletion)
{
    TemporaryFolder folder;
    std::string error;
    // One second of a constant 0.5 in both channels.
    auto writer = AudioFileWriter::create(folder / "take.wav", AudioFileWriter::Container::wav, 44100, 2, error);
    std::vector<float> take(44100, 0.5f);
    const float* channels[] = {take.data(), take.data()};
    ASSERT_TRUE(writer->write(channels, 2, 44100, error));
    ASSERT_TRUE(writer->finish(error));
    OfflineGraph graph(44100, 1024);
    auto player = AudioPlayerNode::make();
    graph.engine.attach(player);
    graph.engine.connect(player, graph.engine.mainMixerNode(), std::nullopt);
    auto file = AudioFile::open(folder / "take.wav", error);
    std::atomic<int> completions{0};
    ASSERT_TRUE(player->scheduleFile(
        *file, std::nullopt, AudioPlayerNodeCompletionCallbackType::dataPlayedBack, [&](auto) { completions++; },
        error));
    ASSERT_TRUE(graph.engine.start(error));
    player->play();
    auto before = graph.render(1024, 1024);
    EXPECT_FLOAT_EQ(before[10], 0.5f);
    // Stopping partway through the file discards the rest, so the next frames are silent and no
    // completion is ever called.
    player->stop();
    auto after = graph.render(2048, 1024);
    EXPECT_EQ(after[10], 0.0f);
    graph.engine.stop();
    EXPECT_EQ(completions.load(), 0);
}

TEST(AudioUnitRegistry, InstantiatesTheRegisteredClassSynchronously)
{
    const AudioComponentDescription description{fourCharCode("aumu"), fourCharCode("Test"), fourCharCode("Tact"), 2, 0};
    // Checks how four characters are packed into one 32-bit code.
    EXPECT_EQ(fourCharCode("aumu"), 0x61756d75u);
    bool called = false;
    // Nothing is registered for this description yet, so instantiation fails. Because the callback
    // has run before instantiate returns, called is already true.
    AudioUnitNode::instantiate(description, 0, [&](std::shared_ptr<AudioUnitNode> node, auto error) {
        called = true;
        EXPECT_FALSE(node);
        EXPECT_TRUE(error);
    });
    EXPECT_TRUE(called);

    // The factory builds the render source. find then reports the name and version given here.
    AudioUnitRegistry::shared().registerSubclass(description, "Tester", 2, [](std::string&) {
        return std::make_shared<ImpulseSource>(48000, std::vector<std::int64_t>{});
    });
    auto registration = AudioUnitRegistry::shared().find(description);
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->name, "Tester");
    EXPECT_EQ(registration->version, 2u);
    std::shared_ptr<AudioUnitNode> made;
    AudioUnitNode::instantiate(description, 0, [&](std::shared_ptr<AudioUnitNode> node, auto error) {
        EXPECT_FALSE(error);
        made = node;
    });
    ASSERT_TRUE(made);
    // The node's output format comes from the source the factory made.
    EXPECT_EQ(made->outputFormat(0), AudioFormat::standard(48000, 2));
    // auAudioUnit exposes the factory's own object.
    EXPECT_TRUE(dynamic_cast<ImpulseSource*>(&made->auAudioUnit()));

    // Registering again replaces the class.
    AudioUnitRegistry::shared().registerSubclass(description, "Tester", 3, [](std::string& error) {
        error = "cannot";
        return std::shared_ptr<AudioRenderSource>();
    });
    // The new factory fails, and its error text reaches the callback with no node.
    AudioUnitNode::instantiate(description, 0, [&](std::shared_ptr<AudioUnitNode> node, auto error) {
        EXPECT_FALSE(node);
        EXPECT_EQ(error.value_or(""), "cannot");
    });
}

} // namespace
} // namespace tactivo::platform
