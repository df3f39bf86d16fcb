/*
 * Runs the metronome host engine against a test session and checks what it plays, writes and
 * prints. It covers offline exports to CAF by time and by measures, mixing on several threads, a
 * failed write, a failed compression, session set-up on start, rates, MIDI program sends, device
 * loss and restart, null-device notices and playback completions. Most tests replace the session's
 * device opener with a test device, so the test either drives render cycles itself or makes the
 * device disconnect. Work the engine queues on the main queue, such as a restart after a loss,
 * only runs once the test calls `runDue` on the main runner. That is why each `vanish` is followed
 * by `runDue` before any check.
 */
#include "core/host/MetronomeAudioEngine.h"

#include "core/host/AudioInputManager.h"
#include "core/engine/inspector/InspectorRecordingFile.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIBridge.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioUnitNode.h"
#include "platform/audio/NullAudioDevice.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainRunner.h"
#include "platform/midi/CaptureMIDIBackend.h"
#include "tests/core/engine/EngineTestHarness.h"
#include "tests/core/engine/EngineUnitHarness.h"
#include "tests/core/host/MetronomeAudioEngineFixture.h"
#include "tests/platform/audio/SteppedAudioDevice.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <thread>

namespace tactivo {
namespace {

using testing::AudioFixture;
using testing::onsetsOf;

TEST(MetronomeAudioEngine, ExportByTimeRendersWholeBlocksIntoAFloatStereoCaf)
{
    // One export by time: the rate and tempo, the length in seconds, and the frame count the file
    // must end up with.
    struct Case {
        double rate;
        float bpm;
        std::int64_t seconds;
        // Worked: 48000 × 10 = 480000 frames, 468.75 blocks, so 469 × 1024 = 480256; 44100 × 3 =
        // 132300 frames, 129.2 blocks, so 130 × 1024 = 133120.
        std::int64_t frames; // the first multiple of 1024 at or beyond the time
    };
    const std::vector<Case> cases = {
        {48000.0, 120.0f, 10, 480256},
        {44100.0, 130.0f, 3, 133120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // Each case builds its own fixture at its own rate, so the second case does not inherit
        // the first one's engine, session or files.
        AudioFixture fixture(c.rate);
        fixture.load(testing::metronomeWith(c.bpm, {testing::soundingLayer("Clave")}));
        MetronomeAudioEngine& engine = fixture.engine();
        // The graph is set up as at launch before the export is prepared, in the same order every
        // export test uses.
        engine.initializeAudio(false, false, -1);
        fixture.prepareExport();
        // The capture begins after the export is prepared, so only the two lines the render itself
        // prints are compared.
        platform::ConsoleCapture console;
        // A measure count of -1 makes this an export by time only; the other tests pass (-1, 2) to
        // export by measures, and (-1, -1) for no length at all.
        engine.setupAndPerformOfflineRender(c.seconds, -1);
        fixture.finishExport();

        auto caf = MetronomeFileSystemInterface::urlForExport();
        ASSERT_TRUE(caf);
        EXPECT_EQ(console.lines(), (std::vector<std::string>{"Exporting to: file://" + caf->string(),
                                                             "Breaking at " + std::to_string(c.frames) + " for " +
                                                                 std::to_string(c.seconds)}));
        // CAF files begin with the four bytes "caff"; the raw check shows the container is CAF
        // whatever the reader accepts.
        std::ifstream raw(*caf, std::ios::binary);
        char magic[4] = {};
        raw.read(magic, 4);
        EXPECT_EQ(std::string(magic, 4), "caff");
        std::string error;
        auto file = platform::AudioFile::open(*caf, error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->length(), c.frames);
        EXPECT_EQ(file->processingFormat().channelCount(), 2u);
        EXPECT_EQ(file->processingFormat().sampleRate(), c.rate);
        // Sample-exact: every click where the engine itself places it.
        auto channels = testing::readAll(*file);
        // Positions come from the engine's own placement rather than plain multiples, since at 130
        // bpm and 44100 Hz a beat is 20353.85 frames and has to be rounded somewhere.
        EXPECT_EQ(onsetsOf(channels[0]), testing::enginePositions(c.bpm, c.rate, c.frames));
        // The mono click is written to both channels, so the two channels must match sample for
        // sample.
        EXPECT_EQ(channels[0], channels[1]);
        // The graph is left as the next export or start expects it.
        EXPECT_FALSE(engine.audioEngine().isRunning());
        EXPECT_FALSE(engine.audioEngine().isInManualRenderingMode());
    }
}

TEST(MetronomeAudioEngine, ExportByMeasuresEndsWithTheBeatThatReachesTheCount)
{
    AudioFixture fixture(48000.0);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    MetronomeAudioEngine& engine = fixture.engine();
    engine.initializeAudio(false, false, -1);
    fixture.prepareExport();
    engine.setupAndPerformOfflineRender(-1, 2);
    fixture.finishExport();

    // Reaching the measure count sets this flag in the manager's state; it is what stops new beats
    // from starting.
    EXPECT_TRUE(fixture.manager->metronomeState().stopRenderingNewBeats);
    std::string error;
    auto file = platform::AudioFile::open(*MetronomeFileSystemInterface::urlForExport(), error);
    ASSERT_TRUE(file) << error;
    // Whether by time or by measures, the render writes whole 1024-frame blocks.
    EXPECT_EQ(file->length() % 1024, 0);
    auto clicks = onsetsOf(testing::readAll(*file)[0]);
    // Two bars of four beats: once the count is reached no further beat
    // starts, and the render stops with the first block that reaches the
    // end of the last beat (192000 frames).
    EXPECT_EQ(clicks, testing::enginePositions(120.0f, 48000.0, 24000 * 8));
    // 192000 / 1024 = 187.5, so the render ends on block 188: 188 × 1024 = 192512 frames.
    EXPECT_EQ(file->length(), 192512);
}

// One export of three layers of long sounds of both signs, overlapping, with
// chances drawn for gains and for clicks, from a fixed seed, mixed on
// `threads` threads: the file's bytes and its samples.
struct OverlappingExport {
    // The raw file, read byte for byte, so that runs on different thread counts can be compared
    // exactly.
    std::vector<char> bytes;
    // The first channel only; it stays empty when the file cannot be opened after a failed export.
    std::vector<float> samples;
    // Whether the export was written and, if not, the error text.
    AudioExportResult result;
    std::vector<std::string> exportsLeft; // the exports folder's names afterwards
};

// `fileLimit`, if any, is how large this process's files may grow: a write
// beyond fails as on a full disk.
OverlappingExport exportOverlapping(unsigned threads, std::int64_t seconds, std::int64_t measures,
                                    std::optional<rlim_t> fileLimit = std::nullopt)
{
    AudioFixture fixture(48000.0);
    // Replaces decoding with synthetic sounds that are handed back at once. "Clave" is a
    // 7000-frame positive sine at 0.8, and every other name is a 30000-frame sine at -0.6. At 300
    // bpm a beat is 9600 frames at 48000, so each 30000-frame sound rings on through three more
    // beats and the layers overlap.
    fixture.manager->setSoundDecoder([](const std::filesystem::path& path, bool, auto completion) {
        const bool clave = path.filename() == "Clave";
        const std::uint32_t frames = clave ? 7000 : 30000;
        auto sound = testing::constantBuffer(0.0f, frames);
        for (std::uint32_t i = 0; i < frames; ++i)
            sound->floatChannelData()[0][i] =
                static_cast<float>(std::sin((clave ? 0.031 : 0.0077) * i)) * (clave ? 0.8f : -0.6f);
        completion(sound);
    });
    // Sixteenths alternate two sounds, with a gain drawn for 80% of their clicks.
    Subdivision sixteenths = testing::layer(4, 1, 16);
    sixteenths.sampleName = {"Clave", "Snare"};
    sixteenths.volumeVariation = true;
    sixteenths.volumeVariationChance = 80;
    // Triplets each sound with a drawn chance of 70%, so whether a click plays also depends on the
    // random draws.
    Subdivision triplets = testing::layer(3, 1, 3);
    triplets.sampleName = {"Snare"};
    triplets.probability = 70;
    Metronome metronome = testing::metronomeWith(300.0f, {sixteenths, triplets, testing::soundingLayer("Clave")});
    for (std::size_t i = 0; i < metronome.subdivisions.size(); ++i)
        metronome.subdivisions[i].subdivisionID = "layer" + std::to_string(i);
    fixture.load(metronome);
    MetronomeAudioEngine& engine = fixture.engine();
    engine.initializeAudio(false, false, -1);
    // The thread count is set before the export is prepared, so the whole render mixes on that
    // many threads.
    engine.setOfflineMixThreads(threads);
    fixture.prepareExport();
    // Seeding just before the render makes the gain and probability draws the same in every call.
    // That is why one thread and four threads must write identical bytes.
    fixture.manager->seedRandom(77);
    OverlappingExport result;
    {
        std::optional<testing::FileSizeLimit> limit;
        if (fileLimit)
            limit.emplace(*fileLimit);
        result.result = engine.setupAndPerformOfflineRender(seconds, measures);
    }
    fixture.finishExport();

    const auto caf = *MetronomeFileSystemInterface::urlForExport();
    // Errors are ignored, so a missing exports folder leaves `exportsLeft` empty rather than
    // throwing.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(caf.parent_path(), ignored))
        result.exportsLeft.push_back(entry.path().filename().string());
    std::ifstream raw(caf, std::ios::binary);
    result.bytes.assign(std::istreambuf_iterator<char>(raw), std::istreambuf_iterator<char>());
    std::string error;
    // If the file cannot be opened, `samples` stays empty; the caller checks `bytes` and `result`
    // instead.
    if (auto file = platform::AudioFile::open(caf, error))
        result.samples = testing::readAll(*file)[0];
    return result;
}

TEST(MetronomeAudioEngine, AnExportMixedOnSeveralThreadsWritesTheFileOneThreadWrites)
{
    // Three seconds at 48000 Hz is 144000 frames, which rounds up to 141 whole blocks: 141 × 1024
    // = 144384.
    const OverlappingExport alone = exportOverlapping(1, 3, -1);
    ASSERT_EQ(alone.samples.size(), 144384u);
    // More than a thousand samples below -0.2 show that the negative long sounds really take part
    // in the mix.
    EXPECT_GT(std::count_if(alone.samples.begin(), alone.samples.end(), [](float s) { return s < -0.2f; }), 1000);
    // Four threads must produce the very same file as one thread, header included.
    EXPECT_EQ(exportOverlapping(4, 3, -1).bytes, alone.bytes);
    // By measures the export renders one cycle a call; until the count is
    // reached (four bars of 0.8 s) it writes the same samples.
    const OverlappingExport byMeasures = exportOverlapping(4, -1, 4);
    ASSERT_GE(byMeasures.samples.size(), 144384u);
    EXPECT_TRUE(std::equal(alone.samples.begin(), alone.samples.end(), byMeasures.samples.begin()));
}

TEST(MetronomeAudioEngine, AWriteThatFailsBesideTheMixFailsTheExportAndLeavesNoFile)
{
    // The blocks of an export mixed on several threads are written by one of
    // the pool's threads while the next block mixes: a disk that fills up
    // there still fails the export, and no part of it stays behind.
    platform::ConsoleCapture console;
    // A limit of 64 KiB is far below the roughly 1.1 MiB that 144384 stereo float frames need, so
    // a write fails partway through the export.
    const OverlappingExport full = exportOverlapping(4, 3, -1, 64 * 1024);
    EXPECT_FALSE(full.result.written);
    // The error carries the system's message for a write past the process's file size limit.
    EXPECT_NE(full.result.error.find("File too large"), std::string::npos) << full.result.error;
    // The partly written file is removed, so the exports folder is left empty and the read back
    // finds no bytes.
    EXPECT_EQ(full.exportsLeft, std::vector<std::string>{});
    EXPECT_TRUE(full.bytes.empty());
    // It stops there, rather than rendering the rest of its length first.
    const auto lines = console.lines();
    // "Breaking at" is only printed when the render reaches its length, so its absence shows the
    // render stopped at the failed write.
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("Breaking at") != std::string::npos; }));
}

TEST(MetronomeAudioEngine, ExportWithoutAnyLengthRendersNothing)
{
    AudioFixture fixture(48000.0);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    fixture.engine().initializeAudio(false, false, -1);
    fixture.prepareExport();
    // Neither seconds nor measures: the render must stop before writing a single block.
    fixture.engine().setupAndPerformOfflineRender(-1, -1);
    fixture.finishExport();
    // Without a length the render has no end of its own; it would fill the disk.
    auto caf = *MetronomeFileSystemInterface::urlForExport();
    ASSERT_TRUE(std::filesystem::exists(caf));
    // A header, and not one block of 1024 stereo float frames (8 KiB).
    EXPECT_LT(std::filesystem::file_size(caf), 8192u);
}

TEST(MetronomeAudioEngine, CompressionOfAMissingFileSaysWhyAndStillCallsBack)
{
    // The source file never exists, so the compression fails at once, before anything is written.
    AudioFixture fixture(48000.0);
    platform::ConsoleCapture console;
    std::vector<AudioExportResult> results;
    auto destination = fixture.folder / "out.m4a";
    // The callback runs once per compression, even on failure; it is collected here for the checks
    // below.
    fixture.engine().exportCompressedAudio(fixture.folder / "missing.caf", destination,
                                           [&](const AudioExportResult& result) { results.push_back(result); });
    // The test waits for every pending compression to finish before it looks at the results.
    fixture.engine().waitForCompressions();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].written);
    EXPECT_NE(results[0].error.find("missing.caf"), std::string::npos) << results[0].error;
    EXPECT_FALSE(std::filesystem::exists(destination));
    auto lines = console.lines();
    ASSERT_FALSE(lines.empty());
    // The engine's last line repeats the same error text that reached the callback, after a fixed
    // prefix.
    EXPECT_EQ(lines.back(), "Not completed: failed: " + results[0].error);
}

TEST(MetronomeAudioEngine, StartConfiguresTheSessionForWhatTheRunListensTo)
{
    // One start: the input it listens to, whether it mixes with other audio, and the session
    // category, options and event flag the start must leave behind.
    struct Case {
        MetronomeInputType input;
        bool mixWithOthers;
        platform::AudioSession::Category category;
        std::uint32_t options;
        bool addEvents;
    };
    using Category = platform::AudioSession::Category;
    // Mixing with others is only requested for playback alone. An audio input takes playAndRecord
    // with defaultToSpeaker, even when mixing was asked for. Both audio and MIDI input turn event
    // adding on, but only MIDI installs the bridge's listener.
    const std::vector<Case> cases = {
        {MetronomeInputType::none, true, Category::playback, platform::AudioSession::mixWithOthers, false},
        {MetronomeInputType::none, false, Category::playback, 0u, false},
        {MetronomeInputType::audio, true, Category::playAndRecord, platform::AudioSession::defaultToSpeaker, true},
        {MetronomeInputType::midi, false, Category::playback, 0u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.input));
        AudioFixture fixture(48000.0);
        fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
        platform::ConsoleCapture console;
        // The third argument, 256, is the value the audio case expects as the input manager's
        // latency shift; the other inputs leave it at 0.
        fixture.engine().start(c.input, c.mixWithOthers, 256, 128);
        EXPECT_TRUE(fixture.engine().isRunning());
        EXPECT_EQ(fixture.session.category(), c.category);
        EXPECT_EQ(fixture.session.categoryOptions(), c.options);
        EXPECT_EQ(fixture.manager->addEvents(), c.addEvents);
        EXPECT_EQ(static_cast<bool>(fixture.midiBridge->eventListenerCallback()), c.input == MetronomeInputType::midi);
        EXPECT_EQ(fixture.engine().inputManager().state.latencyShift, c.input == MetronomeInputType::audio ? 256 : 0);
        fixture.engine().stop();
        // Stop deactivates the session whatever the input was.
        EXPECT_FALSE(fixture.session.isActive());
        auto lines = console.lines();
        ASSERT_GE(lines.size(), 3u);
        // The opening line prints the mix flag and whether the audio tap is on, that is, whether
        // the input is audio.
        EXPECT_EQ(lines.front(), std::string("Init audio... mix:") + (c.mixWithOthers ? "true" : "false") +
                                     " tap:" + (c.input == MetronomeInputType::audio ? "true" : "false"));
        // The expected text must match the engine's output character for character, spelling
        // included.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Sample rate 48000.0 (Preffered: 48000.0)"), lines.end());
        EXPECT_EQ(lines.back(), "Stop engine...");
    }
}

TEST(MetronomeAudioEngine, StopOnAStoppedEngineWritesNothingAndDeactivates)
{
    AudioFixture fixture(48000.0);
    std::string error;
    // The session is made active by hand, so the check below shows that stop deactivates it even
    // though the engine never started.
    ASSERT_TRUE(fixture.session.setActive(true, error)) << error;
    platform::ConsoleCapture console;
    fixture.engine().stop();
    // Without a run there is nothing to stop, so not even "Stop engine..." is printed.
    EXPECT_TRUE(console.lines().empty());
    EXPECT_FALSE(fixture.session.isActive());
}

TEST(MetronomeAudioEngine, ASessionThatCannotActivateSaysSoAndTheEngineIsStillPrepared)
{
    AudioFixture fixture(48000.0);
    // Every open fails, so activating the session fails too.
    fixture.session.setDeviceOpener(
        [](platform::AudioBackend, const platform::AudioDeviceSettings&, std::string& error) {
            error = "no device here";
            return std::shared_ptr<platform::AudioDevice>();
        });
    platform::ConsoleCapture console;
    // The error is printed, then preparation still goes ahead; the global rate keeps the fixture's
    // 48000 and the audio unit exists.
    fixture.engine().initializeAudio(true, false, -1);
    auto lines = console.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("********** ERROR SETTING SESSION: ", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "Preparing engine...");
    EXPECT_EQ(getGlobalSampleRate(), 48000.0);
    EXPECT_TRUE(fixture.engine().tactivoAudioUnit());
}

TEST(MetronomeAudioEngine, SessionRateBecomesTheGlobalRateAndThePreferenceStays)
{
    AudioFixture fixture(48000.0);
    fixture.session.setDeviceOpener(
        [](platform::AudioBackend, const platform::AudioDeviceSettings& settings, std::string& error) {
            auto fixed = settings;
            fixed.sampleRate = 44100.0;
            auto device = std::make_shared<platform::NullAudioDevice>(platform::NullAudioDevice::Options{});
            return device->open(fixed, error) ? device : nullptr;
        });
    platform::ConsoleCapture console;
    fixture.engine().initializeAudio(false, false, -1);
    // The global rate follows the opened device, while the preferred rate keeps the 48000 that was
    // asked for.
    EXPECT_EQ(getGlobalSampleRate(), 44100.0);
    EXPECT_EQ(preferredGlobalSampleRate.load(), 48000.0);
    auto lines = console.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Sample rate 44100.0 (Preffered: 48000.0)"), lines.end());
    // The system log records the rate with six decimals, unlike the console line above.
    EXPECT_EQ(console.systemLogLines().back(), "[audio] Sample rate 44100.000000");
}

TEST(MetronomeAudioEngine, AManagerMadeAtAnotherRatePlaysAtTheDevicesRate)
{
    // The manager and its sounds are made at 44100; the device runs at 48000.
    testing::TemporaryFolder captures;
    const auto capture = captures / "played.wav";
    // Both the fixture and its sounds are made at 44100, while the opener below runs the device at
    // 48000 and writes what it plays to `capture`.
    AudioFixture fixture(44100.0, capture);
    fixture.session.setDeviceOpener([&](platform::AudioBackend, const platform::AudioDeviceSettings& settings,
                                        std::string& error) -> std::shared_ptr<platform::AudioDevice> {
        auto fixed = settings;
        fixed.sampleRate = 48000.0;
        auto device = std::make_shared<platform::NullAudioDevice>(platform::NullAudioDevice::Options{capture, {}});
        return device->open(fixed, error) ? device : nullptr;
    });
    std::vector<double> decodedAt;
    // Each decode records the global rate at that moment, so the test sees which rate every load
    // of the sounds used.
    fixture.manager->setSoundDecoder([&](const std::filesystem::path&, bool, auto completion) {
        decodedAt.push_back(getGlobalSampleRate());
        completion(testing::impulseBuffer(getGlobalSampleRate()));
    });
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    // Loading decodes once, at the fixture's 44100.
    ASSERT_EQ(decodedAt, std::vector<double>{44100.0});

    fixture.manager->setupMetronome();
    fixture.manager->setIsPlaying(true);
    fixture.engine().start(MetronomeInputType::none, false, -1, -1);
    // Any work the start queued on the main queue runs here, before the rates are checked.
    platform::DispatchQueue::mainRunner()->runDue();
    EXPECT_EQ(fixture.manager->engine().sampleRate(), 48000.0);
    EXPECT_EQ(fixture.engine().tactivoAudioUnit()->outputFormat(0).sampleRate(), 48000.0);
    // After the start the sounds are decoded a second time, now at the device's 48000.
    EXPECT_EQ(decodedAt, (std::vector<double>{44100.0, 48000.0}));
    auto buffers = fixture.manager->pcmBuffers(fixture.manager->currentMetronome.get().subdivisions[0].subdivisionID);
    ASSERT_TRUE(buffers && buffers->size() == 1);
    EXPECT_EQ((*buffers)[0]->format().sampleRate(), 48000.0);

    // 1.7 s at 48000 Hz is 81600 frames. At 120 bpm a beat is 24000 frames, so at least three
    // clicks land in the capture.
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));
    fixture.engine().stop();

    std::string error;
    auto file = platform::AudioFile::open(capture, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->processingFormat().sampleRate(), 48000.0);
    auto onsets = onsetsOf(testing::readAll(*file)[0]);
    ASSERT_GE(onsets.size(), 3u);
    for (std::size_t i = 1; i < onsets.size(); ++i)
        EXPECT_EQ(onsets[i] - onsets[i - 1], 24000) << "click " << i;
}

TEST(MetronomeAudioEngine, InitialisationSendsEachMIDILayersProgramThatFitsAByte)
{
    AudioFixture fixture(48000.0);
    // Every MIDI layer uses channel 3; only the program and the choice of internal or external
    // synth vary between them.
    auto midiLayer = [](std::int64_t program, bool internal) {
        Subdivision layer = testing::soundingLayer("Clave");
        layer.midiProperties.useMIDI = true;
        layer.midiProperties.useInternalSynth = internal;
        layer.midiProperties.programNumber = program;
        layer.midiProperties.midiChannel = 3;
        return layer;
    };
    Subdivision audioOnly = testing::soundingLayer("Clave");
    // This layer has a program set but no MIDI, so it must send nothing.
    audioOnly.midiProperties.programNumber = 7;
    fixture.load(testing::metronomeWith(
        120.0f, {midiLayer(5, true), midiLayer(-1, true), midiLayer(300, false), midiLayer(12, false), audioOnly}));
    platform::ConsoleCapture console;
    fixture.engine().initializeAudio(false, false, -1);
    std::vector<std::string> programs;
    for (const auto& line : console.lines())
        if (line.rfind("Using synth: ", 0) == 0)
            programs.push_back(line);
    // No program (-1), one beyond a byte and a layer without MIDI send nothing.
    EXPECT_EQ(programs, (std::vector<std::string>{"Using synth: MIDIBridgeInternal program: 5",
                                                  "Using synth: MIDIBridgeExternal program: 12"}));
}

// The session opens a fresh `Device` each time, kept in `devices`.
template <class Device> void keepOpenedDevices(AudioFixture& fixture, std::vector<std::shared_ptr<Device>>& devices)
{
    // Devices are kept only when their open succeeds; a failed open returns null, and the session
    // treats that as no device. `Device` must be default-constructible.
    fixture.session.setDeviceOpener([&devices](platform::AudioBackend, const platform::AudioDeviceSettings& settings,
                                               std::string& error) -> std::shared_ptr<platform::AudioDevice> {
        auto device = std::make_shared<Device>();
        if (!device->open(settings, error))
            return nullptr;
        devices.push_back(device);
        return device;
    });
}

// A device whose cycles the test runs by hand, at once, on its own thread:
// what the graph plays, without waiting for a clock.
class HandDrivenDevice : public platform::AudioDevice {
public:
    std::string name() const override { return "Hand-driven device"; }
    // Opening never fails; it only keeps the settings that the rate, buffer size and channel
    // queries report.
    bool open(const platform::AudioDeviceSettings& settings, std::string&) override
    {
        settings_ = settings;
        open_ = true;
        return true;
    }
    bool isOpen() const override { return open_; }
    // Keeping the client is all a start does; `isRunning` is true for as long as it is kept.
    bool start(platform::AudioDeviceClient& client, std::string&) override
    {
        client_ = &client;
        return true;
    }
    // Clearing the client makes any `play` loop end before its next cycle.
    void stop() override { client_ = nullptr; }
    void close() override
    {
        stop();
        open_ = false;
    }
    bool isRunning() const override { return client_ != nullptr; }
    // Reports the disconnection through the base class, as a real device losing its hardware
    // would.
    void vanish() { deviceDisconnected(); }
    double sampleRate() const override { return settings_.sampleRate; }
    std::uint32_t framesPerBuffer() const override { return settings_.framesPerBuffer; }
    std::uint32_t inputChannels() const override { return 0; }
    std::uint32_t outputChannels() const override { return settings_.outputChannels; }
    std::uint32_t outputLatencyFrames() const override { return 0; }
    std::uint32_t inputLatencyFrames() const override { return 0; }

    // The output channels of `frames` frames of cycles, contiguous from where
    // the last call ended.
    std::vector<std::vector<float>> play(std::uint32_t frames)
    {
        // Cycles are as long as the buffer size the session opened the device with, so `play`
        // always renders whole cycles.
        const std::uint32_t size = settings_.framesPerBuffer;
        std::vector<std::vector<float>> played(settings_.outputChannels);
        // One cycle's worth of buffers per channel, reused by every cycle of this call.
        std::vector<std::vector<float>> cycleStorage(settings_.outputChannels, std::vector<float>(size));
        std::vector<float*> outputs;
        for (auto& channel : cycleStorage)
            outputs.push_back(channel.data());
        // The loop also ends once the device is stopped. A stop from inside a cycle therefore
        // leaves `played` shorter than asked.
        for (std::uint32_t done = 0; done < frames && client_; done += size) {
            for (auto& channel : cycleStorage)
                std::fill(channel.begin(), channel.end(), 0.0f);
            platform::AudioDeviceCycle cycle;
            cycle.outputs = outputs.data();
            cycle.outputChannels = settings_.outputChannels;
            cycle.frames = size;
            // The sample time carries on across calls: a second `play` continues where the first
            // ended.
            cycle.sampleTime = static_cast<double>(sampleTime_);
            // Host time in nanoseconds, starting at one second. The rate is truncated to an
            // integer for the division, so at 44100 Hz a 512-frame cycle adds 512e9 / 44100 =
            // 11609977 ns.
            cycle.hostTime = 1'000'000'000u + sampleTime_ * 1'000'000'000u / static_cast<std::uint64_t>(sampleRate());
            client_->renderCycle(cycle);
            sampleTime_ += size;
            for (std::uint32_t c = 0; c < settings_.outputChannels; ++c)
                played[c].insert(played[c].end(), cycleStorage[c].begin(), cycleStorage[c].end());
        }
        for (auto& channel : played)
            channel.resize(std::min<std::size_t>(channel.size(), frames));
        return played;
    }

private:
    // The settings from `open`, the source of the rate, the buffer size and the output channel
    // count.
    platform::AudioDeviceSettings settings_;
    bool open_ = false;
    platform::AudioDeviceClient* client_ = nullptr;
    // Frames played since the device was made; a new device starts again at zero.
    std::uint64_t sampleTime_ = 0;
};

TEST(MetronomeAudioEngine, TheDevicePlaysTripletsCrossingItsCyclesAsOneRenderCallDoes)
{
    // Triplets at 120 bpm sit a fraction of a sample off the frame grid, and
    // their sound crosses the device's 512-frame cycles.
    constexpr double rate = 44100.0;
    constexpr std::uint32_t frames = 2 * 44100;
    auto sound = platform::PCMBuffer::make(platform::AudioFormat::standard(rate, 2), 3000);
    sound->setFrameLength(3000);
    // The ramp gives every sample of the sound its own value, so an offset at a cycle boundary
    // shows up as a differing sample.
    for (std::uint32_t i = 0; i < 3000; ++i)
        sound->floatChannelData()[0][i] = sound->floatChannelData()[1][i] = static_cast<float>(i + 1) / 3000.0f;
    Subdivision triplets = testing::soundingLayer("Clave");
    triplets.numerator = 3;
    const Metronome metronome = testing::metronomeWith(120.0f, {triplets});

    std::vector<float> oneCall;
    {
        // The reference renders the same metronome in a single call of two seconds, with the
        // maximum frame count set to the engine's scratch size for that call.
        testing::UnitHarness reference(rate);
        reference.sounds["Clave"] = sound;
        reference.manager->engine().setMaximumFrames(EngineRenderState::scratchFrames);
        reference.start(metronome);
        oneCall = reference.render(0, frames, 1)[0];
    }
    // A threshold of 0 counts every onset: the triplets give twelve onsets over these two seconds.
    ASSERT_EQ(onsetsOf(oneCall, 0.0f).size(), 12u);

    AudioFixture fixture(rate);
    std::shared_ptr<HandDrivenDevice> device;
    fixture.session.setDeviceOpener([&](platform::AudioBackend, const platform::AudioDeviceSettings& settings,
                                        std::string& error) -> std::shared_ptr<platform::AudioDevice> {
        device = std::make_shared<HandDrivenDevice>();
        return device->open(settings, error) ? device : nullptr;
    });
    fixture.manager->setSoundDecoder([&](const std::filesystem::path&, bool, auto completion) { completion(sound); });
    fixture.load(metronome);
    fixture.manager->setupMetronome();
    fixture.manager->setIsPlaying(true);
    fixture.engine().start(MetronomeInputType::none, false, -1, -1);
    ASSERT_TRUE(device && device->isRunning());
    // With 512-frame cycles, `play(frames)` runs 173 cycles, and their output must equal the
    // single call's output sample for sample.
    ASSERT_EQ(device->framesPerBuffer(), 512u);
    const auto played = device->play(frames);
    fixture.engine().stop();

    ASSERT_EQ(played.size(), 2u);
    ASSERT_EQ(played[0].size(), oneCall.size());
    std::size_t same = 0;
    // Finds the first sample that differs, so that a failure points at it.
    while (same < oneCall.size() && played[0][same] == oneCall[same])
        ++same;
    EXPECT_EQ(same, oneCall.size()) << "first sample that differs";
    EXPECT_EQ(played[1], played[0]);
}

// A null device that can be made to go away, as a pulled headset does.
class VanishingDevice : public platform::NullAudioDevice {
public:
    // Opens as a plain null device, which runs on its own clock, with default options.
    VanishingDevice() : NullAudioDevice(Options{}) { }
    void vanish() { deviceDisconnected(); }
};

TEST(MetronomeAudioEngine, ADeviceThatGoesAwayWhilePlayingRestartsOnANewOne)
{
    AudioFixture fixture(48000.0);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    std::vector<std::shared_ptr<VanishingDevice>> devices;
    keepOpenedDevices(fixture, devices);
    // The MIDI input is there so the restart below can be shown to keep listening to it.
    fixture.engine().start(MetronomeInputType::midi, false, 10, 20);
    ASSERT_EQ(devices.size(), 1u);

    devices[0]->vanish();
    // The restart is queued on the main queue; running it opens a second device and closes the
    // lost one.
    platform::DispatchQueue::mainRunner()->runDue();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_FALSE(devices[0]->isOpen());
    EXPECT_EQ(fixture.session.activeDevice(), devices[1]);
    EXPECT_TRUE(fixture.engine().isRunning());
    EXPECT_TRUE(devices[1]->isRunning());
    // The same run: still listening to MIDI.
    EXPECT_TRUE(fixture.midiBridge->eventListenerCallback());

    // Once stopped, a device that goes away starts nothing.
    fixture.engine().stop();
    std::string error;
    ASSERT_TRUE(fixture.session.setActive(true, error)) << error;
    // With the engine stopped, a lost device still makes the active session open a third one, but
    // nothing starts on it.
    devices.back()->vanish();
    platform::DispatchQueue::mainRunner()->runDue();
    EXPECT_EQ(devices.size(), 3u);
    EXPECT_FALSE(fixture.engine().isRunning());
}

TEST(MetronomeAudioEngine, ARestartOnANewDeviceGoesOnWithTheBeatsTheLostOnePlayed)
{
    constexpr double rate = 48000.0;
    AudioFixture fixture(rate);
    std::vector<std::shared_ptr<HandDrivenDevice>> devices;
    keepOpenedDevices(fixture, devices);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    fixture.manager->setupMetronome();
    fixture.manager->setIsPlaying(true);
    fixture.engine().start(MetronomeInputType::none, false, -1, -1);
    ASSERT_EQ(devices.size(), 1u);
    // Two and a half beats in whole cycles: the third beat is near.
    const std::uint32_t cycle = devices[0]->framesPerBuffer();
    // Whole cycles only, since `play` stops on cycle boundaries. With 512-frame cycles this is 117
    // cycles, 59904 frames, past the third click at 48000.
    const std::uint32_t lost = 60000 / cycle * cycle;
    ASSERT_GT(lost, 48000u);
    EXPECT_EQ(onsetsOf(devices[0]->play(lost)[0]), (std::vector<std::int64_t>{0, 24000, 48000}));

    devices[0]->vanish();
    platform::DispatchQueue::mainRunner()->runDue();
    ASSERT_EQ(devices.size(), 2u);
    ASSERT_TRUE(devices[1]->isRunning());
    // The new device's clock starts at zero; the beats go on where the lost
    // one left off, not once that clock reaches the old one's.
    const auto next = static_cast<std::int64_t>(72000 - lost);
    EXPECT_EQ(onsetsOf(devices[1]->play(48000)[0]), (std::vector<std::int64_t>{next, next + 24000}));
    fixture.engine().stop();
}

TEST(MetronomeAudioEngine, ARestartAfterALossKeepsTheTakeTheInspectorRecorded)
{
    AudioFixture fixture(48000.0);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    std::vector<std::shared_ptr<VanishingDevice>> devices;
    keepOpenedDevices(fixture, devices);
    fixture.manager->setupMetronome();
    fixture.manager->setIsPlaying(true);
    // The audio input starts the inspector's recording of what comes in and what goes out.
    fixture.engine().start(MetronomeInputType::audio, false, 0, 0);
    // Recording reopens the device with inputs.
    const std::size_t opened = devices.size();
    ASSERT_GE(opened, 1u);
    AudioInputManager& inspector = fixture.engine().inputManager();
    const auto heard = inspector.inputRecordingFile();
    const auto played = inspector.outputRecordingFile();
    ASSERT_TRUE(heard && played);
    // Read from the disk, as the files are written on the taps' thread.
    const auto framesOnDisk = [](const std::filesystem::path& path) -> std::int64_t {
        std::string ignored;
        auto file = platform::AudioFile::open(path, ignored);
        return file ? file->length() : -1;
    };
    // The files are filled on the taps' thread, so the test polls the disk for up to ten seconds
    // until both hold frames.
    const auto recorded = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((framesOnDisk(heard->path()) <= 0 || framesOnDisk(played->path()) <= 0) &&
           std::chrono::steady_clock::now() < recorded)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::int64_t heardBefore = framesOnDisk(heard->path());
    const std::int64_t playedBefore = framesOnDisk(played->path());
    ASSERT_GT(heardBefore, 0);
    ASSERT_GT(playedBefore, 0);

    // The last opened device is the one playing, since recording reopened the device with inputs.
    devices.back()->vanish();
    platform::DispatchQueue::mainRunner()->runDue();
    ASSERT_GT(devices.size(), opened);
    EXPECT_TRUE(fixture.engine().isRunning());
    // The take goes on in the same files; what was recorded before the loss stays.
    EXPECT_EQ(inspector.inputRecordingFile().get(), heard.get());
    EXPECT_EQ(inspector.outputRecordingFile().get(), played.get());
    fixture.engine().stop();
    // The files may only grow across the restart: frames written before the loss must stay in
    // them.
    EXPECT_GE(framesOnDisk(heard->path()), heardBefore);
    EXPECT_GE(framesOnDisk(played->path()), playedBefore);
}

// Each start that finds no sound device but the null one tells the user,
// whether a loss came before it or not; one on a real device, and the set-up
// without a start, tell nothing.
TEST(MetronomeAudioEngine, EveryStartOnTheNullDeviceForWantOfAnotherSaysSo)
{
    // One backend: pulse, jack and alsa fail alike here.
    testing::EnvironmentVariable backend("TACTIVO_AUDIO", "jack");
    // With `TACTIVO_AUDIO` set to jack, every non-null open goes to the jack backend, so each
    // notice carries a single reason, "jack: no server".
    AudioFixture fixture(48000.0);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    bool realDevices = false;
    std::shared_ptr<HandDrivenDevice> real;
    // Null opens always succeed. Real opens succeed only while `realDevices` is set, and keep the
    // device in `real` so a step can make it vanish.
    fixture.session.setDeviceOpener([&](platform::AudioBackend kind, const platform::AudioDeviceSettings& settings,
                                        std::string& error) -> std::shared_ptr<platform::AudioDevice> {
        std::shared_ptr<platform::AudioDevice> device;
        if (kind == platform::AudioBackend::null) {
            device = std::make_shared<platform::NullAudioDevice>(platform::NullAudioDevice::Options{});
        } else if (realDevices) {
            real = std::make_shared<HandDrivenDevice>();
            device = real;
        } else {
            error = "no server";
            return nullptr;
        }
        return device->open(settings, error) ? device : nullptr;
    });
    std::vector<std::string> told;
    // Delivery is synchronous, so each notice is in `told` by the time the step that caused it
    // returns. A missing reason shows as "?"; a missing loss flag shows as ", ?".
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::AudioSession::silentFallbackNotification, platform::Delivery::synchronous,
        [&](const platform::Notification& notification) {
            const auto* reasons = notification.value<std::string>(platform::AudioSession::silentFallbackReasonsKey);
            const auto* afterLoss = notification.value<bool>(platform::AudioSession::silentFallbackAfterLossKey);
            told.push_back((reasons ? *reasons : "?") + (!afterLoss ? ", ?" : *afterLoss ? ", after a loss" : ""));
        });
    const std::vector<std::string> once = {"jack: no server"};
    const std::vector<std::string> onceAfterLoss = {"jack: no server, after a loss"};
    // Every start plays without input, with -1 for both of its numeric arguments.
    auto start = [&] { fixture.engine().start(MetronomeInputType::none, false, -1, -1); };

    // Each step, what is told, and whether the run is stopped after it (as
    // the program stops it after a loss).
    struct Step {
        const char* label;
        std::function<void()> run;
        std::vector<std::string> told;
        bool stop;
    };
    // The set-up alone tells nothing. Each start on the null device tells once, and a start on a
    // real device tells nothing. After the loss, the restart and every later null start tell with
    // the loss flag set.
    const std::vector<Step> steps = {
        {"the set-up at launch", [&] { fixture.engine().initializeAudio(false, false, -1); }, {}, false},
        {"a start without any device", start, once, true},
        {"the next start", start, once, true},
        {"a start on a real device",
         [&] {
             realDevices = true;
             start();
         },
         {},
         false},
        {"that device lost while playing: the restart",
         [&] {
             // `realDevices` is cleared before the device goes away, so the restart can only find
             // the null device.
             realDevices = false;
             real->vanish();
             platform::DispatchQueue::mainRunner()->runDue();
         },
         onceAfterLoss, true},
        {"a start after the loss was told", start, onceAfterLoss, true},
        {"and the one after", start, onceAfterLoss, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        told.clear();
        step.run();
        EXPECT_EQ(told, step.told);
        // The device name shows which kind the session holds after each step.
        EXPECT_EQ(fixture.session.deviceName(), realDevices ? "Hand-driven device" : "Null audio device");
        // Stopping after a null start mirrors what the program does after a loss; the next step
        // then starts afresh.
        if (step.stop)
            fixture.engine().stop();
    }
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// A playback started while the one before it has already played to its end:
// the first one's completion, still waiting on the main queue, must not end
// the second.
TEST(MetronomeAudioEngine, AnEarlierPlaybacksQueuedCompletionLeavesTheNextOnePlaying)
{
    AudioFixture fixture(48000.0);
    std::vector<std::shared_ptr<testing::SteppedAudioDevice>> devices;
    keepOpenedDevices(fixture, devices);
    // Any recording left from an earlier run is removed first, so playback reads only the take
    // written below.
    const auto recording = AudioInputManager::recordingsFolder() / AudioInputManager::outputRecordingName;
    std::error_code ignored;
    std::filesystem::remove(recording, ignored);
    // A fixed seed gives a take of 3000 noise samples that is the same every run and easily told
    // from silence.
    std::vector<float> take(3000);
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (float& sample : take)
        sample = uniform(generator);
    {
        std::string error;
        // The take is written as the output recording, on both channels; the file is closed at the
        // end of the scope, before playback opens it.
        auto file = InspectorRecordingFile::create(recording, platform::AudioFormat::standard(48000.0, 2), error);
        ASSERT_TRUE(file) << error;
        auto buffer = platform::PCMBuffer::make(file->fileFormat(), 3000);
        buffer->setFrameLength(3000);
        std::copy(take.begin(), take.end(), buffer->floatChannelData()[0]);
        std::copy(take.begin(), take.end(), buffer->floatChannelData()[1]);
        ASSERT_TRUE(file->write(*buffer, error)) << error;
    }
    auto& runner = *platform::DispatchQueue::mainRunner();
    // Renders cycles until the output reaches `frames` or `renderCycle` returns false, which ends
    // the loop.
    auto renderUntil = [](testing::SteppedAudioDevice& device, std::size_t frames) {
        while (device.output[0].size() < frames && device.renderCycle()) {
        }
    };

    fixture.engine().startPlayback();
    ASSERT_EQ(devices.size(), 1u);
    renderUntil(*devices[0], 4000);
    // The first playback has to pass the 3000-frame take, so its completion is queued by the time
    // the second start arrives.
    ASSERT_GE(devices[0]->output[0].size(), 4000u) << "the first playback stopped before its end";
    // The first graph goes with this start, its completion queued on the way.
    fixture.engine().startPlayback();
    ASSERT_EQ(devices.size(), 2u);
    // Running that stale completion must leave `isPlayback` set, and it must not stop the second
    // device.
    runner.runDue();
    EXPECT_TRUE(fixture.manager->metronomeState().isPlayback);
    renderUntil(*devices[1], 2048);
    ASSERT_EQ(devices[1]->output[0].size(), 2048u) << "the second playback was stopped";
    // The second playback plays the take again from its first sample.
    EXPECT_TRUE(std::equal(take.begin(), take.begin() + 2048, devices[1]->output[0].begin()));

    // Its own completion still ends it.
    renderUntil(*devices[1], 4000);
    // Waits up to 1000 × 5 ms = 5 s for the second playback's own completion to arrive through the
    // main queue.
    for (int wait = 0; wait < 1000 && fixture.manager->metronomeState().isPlayback; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        runner.runDue();
    }
    EXPECT_FALSE(fixture.manager->metronomeState().isPlayback);
    EXPECT_FALSE(devices[1]->isRunning());
    // Removes the take so later tests and runs start without it.
    std::filesystem::remove(recording, ignored);
}

} // namespace
} // namespace tactivo
