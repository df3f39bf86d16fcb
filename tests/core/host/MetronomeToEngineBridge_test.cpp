/*
 * Tests for the bridge between the metronome and the device-backed audio engine.
 * EngineBridgeFixture adds the bridge to an AudioFixture, with a Link manager that never reaches
 * the network and a delegate that records only start, stop and playback notifications. Its deliver
 * drains the subdivision manager's events and runs what is due on the main queue, so notifications
 * are checked only after it. The tests capture device output to WAV to place clicks and run audio
 * and MIDI exports through success and failure. They also kill an export in a child process, end
 * exports with and without a deadline, play back inspector takes and follow Link's transport.
 */
#include "core/host/MetronomeToEngineBridge.h"

#include "core/host/AudioInputManager.h"
#include "core/engine/inspector/InspectorRecordingFile.h"
#include "core/host/MetronomeAudioEngine.h"
#include "core/engine/MetronomeDelegate.h"
#include "core/engine/MetronomeNotificationEvent.h"
#include "core/link/ABLLinkManager.h"
#include "core/midi/MIDIBridgeExternal.h"
#include "core/model/MIDINote.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/M4AFileWriter.h"
#include "platform/audio/NullAudioDevice.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/midi/CaptureMIDIBackend.h"
#include "tests/core/host/MetronomeAudioEngineFixture.h"
#include "tests/core/link/FakeABLLink.h"
#include "tests/support/DisabledTestProcess.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tactivo {
namespace {

using testing::AudioFixture;
using testing::FileSizeLimit;
using testing::onsetsOf;

// Keeps only the four start and stop kinds, so tempo and other notifications cannot disturb the
// sequences the tests compare.
class BridgeDelegate : public MetronomeDelegate {
public:
    void notifyOfEvent(const MetronomeNotificationEvent& event) override
    {
        using Kind = MetronomeNotificationEvent::Kind;
        if (event.kind() == Kind::metronomeStarted || event.kind() == Kind::metronomeStopped ||
            event.kind() == Kind::playbackStarted || event.kind() == Kind::playbackStopped)
            kinds.push_back(event.kind());
    }
    std::vector<MetronomeNotificationEvent::Kind> kinds;
};

// A Link manager that never reaches the network: no Link at all, or the
// given in-memory session.
inline std::shared_ptr<ABLLinkManager> offlineLink(testing::FakeABLLink* link = nullptr)
{
    ABLLinkManagerHost host;
    // With link left null, the manager gets no Link object; a given one passes to the manager,
    // which owns it from then on.
    host.makeLink = [link](double) -> ABLLinkRef { return link; };
    host.now = [] { return std::uint64_t{1'000'000'000}; };
    // Reads the global rate on every call, not once when the manager is built.
    host.sampleRate = [] { return getGlobalSampleRate(); };
    host.outputLatency = [] { return 0.0; };
    return std::make_shared<ABLLinkManager>(host);
}

struct EngineBridgeFixture : AudioFixture {
    explicit EngineBridgeFixture(double rate, std::filesystem::path capture = {}, testing::FakeABLLink* link = nullptr)
        : AudioFixture(rate, std::move(capture)), bridge(&session, midiBridge, manager, offlineLink(link))
    {
        manager->setDelegate(delegate);
    }
    void deliver()
    {
        // Drains first, so the events' notifications are queued, then runs what is due on main to
        // deliver them.
        manager->drainEvents();
        platform::DispatchQueue::mainRunner()->runDue();
    }
    std::shared_ptr<BridgeDelegate> delegate = std::make_shared<BridgeDelegate>();
    MetronomeToEngineBridge bridge;
};

TEST(MetronomeToEngineBridge, PlaysTheEnginesClicksOnTheDeviceSampleExactly)
{
    struct Case {
        double rate;
        float bpm;
    };
    // At 48000 and 120 a beat is a whole 24000 samples. At 44100 and 130 it is about 20353.85, so
    // positions that fall between samples are checked too.
    for (const Case& c : {Case{48000.0, 120.0f}, Case{44100.0, 130.0f}}) {
        SCOPED_TRACE(c.rate);
        testing::TemporaryFolder captures;
        auto capture = captures / "capture.wav";
        EngineBridgeFixture fixture(c.rate, capture);
        fixture.load(testing::metronomeWith(c.bpm, {testing::soundingLayer("Clave")}));
        fixture.bridge.start(MetronomeInputType::none, true, -1, -1);
        ASSERT_TRUE(fixture.bridge.isRunning());
        EXPECT_TRUE(fixture.manager->metronomeState().isPlaying);
        {
            // A second start while the engine runs changes nothing.
            platform::ConsoleCapture console;
            // This second start uses a different input type and mixing flag; while running, it
            // neither logs nor changes state.
            fixture.bridge.start(MetronomeInputType::audio, false, -1, -1);
            EXPECT_TRUE(console.lines().empty());
        }
        // 1.3 seconds of device time spans at least two beats at either tempo, a beat being 0.5 s
        // or about 0.46 s, which gives the two clicks required below.
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        fixture.bridge.stop();
        EXPECT_FALSE(fixture.bridge.isRunning());
        EXPECT_FALSE(fixture.manager->metronomeState().isPlaying);
        fixture.deliver();
        EXPECT_EQ(fixture.delegate->kinds,
                  (std::vector<MetronomeNotificationEvent::Kind>{MetronomeNotificationEvent::Kind::metronomeStarted,
                                                                 MetronomeNotificationEvent::Kind::metronomeStopped}));

        std::string error;
        auto file = platform::AudioFile::open(capture, error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->processingFormat().sampleRate(), c.rate);
        auto channels = testing::readAll(*file);
        auto clicks = onsetsOf(channels[0]);
        EXPECT_GE(clicks.size(), 2u);
        // Each detected onset must equal the engine's computed position exactly, with no
        // tolerance.
        EXPECT_EQ(clicks, testing::enginePositions(c.bpm, c.rate, file->length()));
        EXPECT_EQ(fixture.bridge.getSampleRate(), c.rate);
    }
}

TEST(MetronomeToEngineBridge, StopWhenNotRunningStillResetsAndNotifies)
{
    EngineBridgeFixture fixture(48000.0);
    std::string error;
    // The session is made active first, so the stop below visibly deactivates it.
    ASSERT_TRUE(fixture.session.setActive(true, error));
    platform::ConsoleCapture console;
    fixture.bridge.stop();
    fixture.deliver();
    EXPECT_FALSE(fixture.session.isActive());
    // A stop with nothing running still posts metronomeStopped, and only that.
    EXPECT_EQ(fixture.delegate->kinds,
              std::vector<MetronomeNotificationEvent::Kind>{MetronomeNotificationEvent::Kind::metronomeStopped});
}

TEST(MetronomeToEngineBridge, ExportAudioCompressesTheRenderAndRemovesTheCaf)
{
    EngineBridgeFixture fixture(48000.0);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    // Sets up the graph before the export, with the same arguments in every export test here.
    fixture.bridge.audioEngine().initializeAudio(false, false, -1);
    auto destination = fixture.folder / "exported.m4a";
    std::vector<AudioExportResult> results;
    platform::ConsoleCapture console;
    // Four seconds, with -1 measures, so the length is set by time and not by bars.
    fixture.bridge.exportAudio(destination, 4, -1, [&](const AudioExportResult& result) { results.push_back(result); });
    // Results are read only after any pending compression has finished.
    fixture.bridge.audioEngine().waitForCompressions();

    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].written);
    EXPECT_EQ(results[0].error, "");
    EXPECT_FALSE(fixture.bridge.isRunning());
    EXPECT_FALSE(fixture.manager->isExporting());
    EXPECT_FALSE(fixture.manager->metronomeState().isPlaying);
    // The scratch CAF the render wrote must be gone once the compression succeeds.
    auto caf = *MetronomeFileSystemInterface::urlForExport();
    EXPECT_FALSE(std::filesystem::exists(caf));
    auto lines = console.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Completed! file://" + caf.string()), lines.end());

    std::ifstream raw(destination, std::ios::binary);
    char head[12] = {};
    raw.read(head, 12);
    // In an MPEG-4 file, bytes 4 to 11 hold the ftyp box type and its major brand; "M4A " marks an
    // audio file.
    EXPECT_EQ(std::string(head + 4, 8), "ftypM4A ");
    std::string error;
    auto file = platform::AudioFile::open(destination, error);
    ASSERT_TRUE(file) << error;
    // The encoder's priming is cut by the edit list: every click within a
    // few samples of where the engine placed it, none shifted by a block.
    auto decoded = onsetsOf(testing::readAll(*file)[0], 0.3f);
    // Four seconds end with the block that reaches them: 188 x 1024 frames.
    auto expected = testing::enginePositions(120.0f, 48000.0, 192512);
    ASSERT_EQ(decoded.size(), expected.size());
    for (std::size_t i = 0; i < decoded.size(); ++i)
        EXPECT_NEAR(static_cast<double>(decoded[i]), static_cast<double>(expected[i]), 3.0) << i;
    EXPECT_EQ(file->length(), 192512);
}

std::string allBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // Returns the whole file as bytes; a file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The metronome rendered into the scratch CAF as the bridge's export renders it, and not compressed.
bool renderScratch(EngineBridgeFixture& fixture, std::int64_t seconds, std::int64_t measures)
{
    MetronomeAudioEngine& engine = fixture.bridge.audioEngine();
    // Stops and resets the engine first, so the offline render starts from an idle graph.
    engine.audioEngine().stop();
    engine.audioEngine().reset();
    fixture.prepareExport();
    // Reports only whether the CAF was written, and leaves the file in place for the caller to
    // compress.
    const bool written = engine.setupAndPerformOfflineRender(seconds, measures).written;
    fixture.finishExport();
    return written;
}

TEST(MetronomeToEngineBridge, ExportAudioWritesTheBytesOfCompressingTheFinishedRender)
{
    struct Case {
        double rate;
        std::int64_t seconds;
        std::int64_t measures;
    };
    // One export is sized by seconds at 48000, the other by measures at 44100 (-1 seconds, 2
    // measures), so both length modes are covered.
    for (const Case& c : {Case{48000.0, 4, -1}, Case{44100.0, -1, 2}}) {
        SCOPED_TRACE(c.rate);
        EngineBridgeFixture fixture(c.rate);
        fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
        MetronomeAudioEngine& engine = fixture.bridge.audioEngine();
        engine.initializeAudio(false, false, -1);
        // The render first, then its file compressed.
        ASSERT_TRUE(renderScratch(fixture, c.seconds, c.measures));
        std::string error;
        ASSERT_TRUE(platform::M4AFileWriter::write(*MetronomeFileSystemInterface::urlForExport(),
                                                   fixture.folder / "afterwards.m4a", error))
            << error;

        std::vector<AudioExportResult> results;
        // The bridge's own export of the same metronome and length must produce a byte-identical
        // file.
        fixture.bridge.exportAudio(fixture.folder / "exported.m4a", c.seconds, c.measures,
                                   [&](const AudioExportResult& result) { results.push_back(result); });
        engine.waitForCompressions();
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0].written) << results[0].error;
        const std::string expected = allBytes(fixture.folder / "afterwards.m4a");
        // Ensures the comparison is between two real files, not two empty or tiny ones.
        ASSERT_GT(expected.size(), 1000u);
        EXPECT_TRUE(allBytes(fixture.folder / "exported.m4a") == expected);
    }
}

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // A missing folder sets the error code and leaves the list empty instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Sorted, so comparisons never depend on the order of directory entries.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MetronomeToEngineBridge, AnExportThatCannotBeWrittenSaysWhyLeavesNothingAndPlayingWorksAfterwards)
{
    enum class Fault { fullDisk, exportsFolderIsAFile };
    struct Case {
        Fault fault;
        const char* reason;
    };
    for (const Case& c :
         {Case{Fault::fullDisk, "File too large"}, Case{Fault::exportsFolderIsAFile, "Not a directory"}}) {
        SCOPED_TRACE(c.reason);
        testing::TemporaryFolder captures;
        EngineBridgeFixture fixture(48000.0, captures / "capture.wav");
        fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
        fixture.bridge.audioEngine().initializeAudio(false, false, -1);
        // The folder that holds the scratch CAF.
        const auto exports = MetronomeFileSystemInterface::urlForExport()->parent_path();
        const auto destination = fixture.folder / "exported.m4a";
        std::vector<AudioExportResult> results;
        {
            std::optional<FileSizeLimit> limit;
            if (c.fault == Fault::fullDisk) {
                // Caps writes at 64 KiB, far below four seconds of 48 kHz float stereo (about 1.5
                // MB), so writing fails with "File too large".
                limit.emplace(64 * 1024);
            } else {
                // Replaces the exports folder with a plain file, so nothing can be made inside it
                // and the reason becomes "Not a directory".
                std::filesystem::remove_all(exports);
                std::ofstream(exports) << "in the way";
            }
            platform::ConsoleCapture console;
            fixture.bridge.exportAudio(destination, 4, -1,
                                       [&](const AudioExportResult& result) { results.push_back(result); });
            fixture.bridge.audioEngine().waitForCompressions();
        }
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0].written);
        EXPECT_NE(results[0].error.find(c.reason), std::string::npos) << results[0].error;
        // A failed export leaves no destination file, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(destination));
        if (c.fault == Fault::fullDisk) {
            // Checked only for the full disk; in the other case, exports is a file rather than a
            // folder.
            EXPECT_EQ(namesIn(exports), std::vector<std::string>{});
        }
        // The engine has left manual rendering mode, so the graph is back on the device.
        EXPECT_FALSE(fixture.bridge.audioEngine().audioEngine().isInManualRenderingMode());
        EXPECT_FALSE(fixture.manager->isExporting());

        // The graph is back on the device: the next start plays clicks.
        fixture.bridge.start(MetronomeInputType::none, true, -1, -1);
        ASSERT_TRUE(fixture.bridge.isRunning());
        // 1.3 seconds at 120 bpm gives at least two clicks in the capture.
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        fixture.bridge.stop();
        std::string error;
        auto file = platform::AudioFile::open(captures / "capture.wav", error);
        ASSERT_TRUE(file) << error;
        EXPECT_GE(onsetsOf(testing::readAll(*file)[0]).size(), 2u);
    }
}

TEST(MetronomeToEngineBridge, AFailedCompressionSaysWhyAndRemovesTheScratchCaf)
{
    EngineBridgeFixture fixture(48000.0);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    fixture.bridge.audioEngine().initializeAudio(false, false, -1);
    const auto exports = MetronomeFileSystemInterface::urlForExport()->parent_path();
    // The .m4a cannot be made where it is asked for.
    const auto destination = fixture.folder / "gone" / "exported.m4a";
    std::vector<AudioExportResult> results;
    fixture.bridge.exportAudio(destination, 4, -1, [&](const AudioExportResult& result) { results.push_back(result); });
    fixture.bridge.audioEngine().waitForCompressions();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].written);
    EXPECT_NE(results[0].error.find("No such file or directory"), std::string::npos) << results[0].error;
    // Even when the compression fails, the scratch CAF and any partial file are gone from the
    // exports folder.
    EXPECT_EQ(namesIn(exports), std::vector<std::string>{});
}

TEST(MetronomeToEngineBridge, AnExportClearsOnlyTheScratchAndPartialFilesAKilledExportLeft)
{
    EngineBridgeFixture fixture(48000.0);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    fixture.bridge.audioEngine().initializeAudio(false, false, -1);
    const auto exports = MetronomeFileSystemInterface::urlForExport()->parent_path();
    // Stale: the scratch CAF, plus hidden partials of the CAF and of an .m4a, each ending in a
    // six-character suffix after the final dot.
    const std::vector<std::string> stale = {"Tactivo Export.caf", ".Tactivo Export.caf.a1B2c3",
                                            ".Tactivo Export 2026-12-12 0905 PM.m4a.Xy12Z9"};
    // Kept: an .m4a partial that differs from the removed one only by its longer suffix, a hidden
    // name without such a suffix, a finished export and a MIDI file.
    const std::vector<std::string> kept = {".Tactivo Export 2026-12-12 0905 PM.m4a.toolong7", ".Tactivo Export notes",
                                           "Tactivo Export 2026-12-11 0800 AM.m4a", "Tactivo MIDI.mid"};
    for (const auto& names : {stale, kept})
        for (const auto& name : names)
            std::ofstream(exports / name) << "left over";
    // A directory named like a partial survives, as the expected list below shows.
    std::filesystem::create_directory(exports / ".Tactivo Export.caf.d1r2c3");

    // Outside the exports folder, so its own file does not show there.
    const auto destination = fixture.folder / "exported.m4a";
    std::vector<AudioExportResult> results;
    // A one-second export must clear the stale names and leave everything else.
    fixture.bridge.exportAudio(destination, 1, -1, [&](const AudioExportResult& result) { results.push_back(result); });
    fixture.bridge.audioEngine().waitForCompressions();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].written) << results[0].error;

    // The kept names plus the directory, sorted the way namesIn sorts.
    std::vector<std::string> expected = kept;
    expected.push_back(".Tactivo Export.caf.d1r2c3");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(exports), expected);
}

// Run by the test below in a process of its own: a two-minute export into
// the exports folder of the group container it is given, until it is killed.
TEST(MetronomeToEngineBridge, DISABLED_ExportUntilKilled)
{
    // The container comes from the parent test; without it the test fails at once.
    const char* container = std::getenv("TACTIVO_TEST_KILLED_EXPORT_CONTAINER");
    ASSERT_NE(container, nullptr);
    EngineBridgeFixture fixture(48000.0);
    ::setenv("TACTIVO_GROUP_CONTAINER", container, 1);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    fixture.bridge.audioEngine().initializeAudio(false, false, -1);
    const auto exports = MetronomeFileSystemInterface::urlForExport()->parent_path();
    // A 120-second export leaves time for the parent to see both partials and kill this process;
    // no callback is needed.
    fixture.bridge.exportAudio(exports / "Tactivo Export killed.m4a", 120, -1, nullptr);
    fixture.bridge.audioEngine().waitForCompressions();
}

TEST(MetronomeToEngineBridge, WhatAnExportKilledWhileCompressingLeftIsGoneAfterTheNextExport)
{
    EngineBridgeFixture fixture(48000.0);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    fixture.bridge.audioEngine().initializeAudio(false, false, -1);
    const auto exports = MetronomeFileSystemInterface::urlForExport()->parent_path();
    // The same container, so parent and child see one and the same exports folder.
    const std::string container = std::getenv("TACTIVO_GROUP_CONTAINER");

    pid_t child = -1;
    {
        // The variable is set only while the child is spawned, so the child inherits it.
        testing::EnvironmentVariable killedContainer("TACTIVO_TEST_KILLED_EXPORT_CONTAINER", container);
        child = testing::spawnDisabledTest("MetronomeToEngineBridge.DISABLED_ExportUntilKilled");
    }
    ASSERT_GT(child, 0);

    // SIGTERM as soon as the compression has started its hidden .m4a, beside the render's hidden CAF.
    const auto compressing = [&] {
        bool m4a = false, caf = false;
        for (const std::string& name : namesIn(exports)) {
            // rfind with position 0 matches only at the start, which makes it a prefix test.
            m4a = m4a || name.rfind(".Tactivo Export killed.m4a.", 0) == 0;
            caf = caf || name.rfind(".Tactivo Export.caf.", 0) == 0;
        }
        return m4a && caf;
    };
    bool seen = false;
    // Polls every 5 ms up to 12000 times, a minute in all. The kill is sent whether or not both
    // partials were seen.
    for (int wait = 0; wait < 12000 && !(seen = compressing()); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(seen);
    // The child must have ended by SIGTERM, not by finishing its export.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const auto left = namesIn(exports);
    // Exactly the two partials are left. Sorted, the .m4a partial comes first because a space
    // sorts before a dot, so the CAF partial is second.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].rfind(".Tactivo Export.caf.", 0), 0u) << left[1];

    std::vector<AudioExportResult> results;
    fixture.bridge.exportAudio(fixture.folder / "next.m4a", 1, -1,
                               [&](const AudioExportResult& result) { results.push_back(result); });
    fixture.bridge.audioEngine().waitForCompressions();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].written) << results[0].error;
    // The next export removes both partials the killed one left.
    EXPECT_EQ(namesIn(exports), std::vector<std::string>{});
}

TEST(MetronomeToEngineBridge, EndingTheProgramStopsTheExportWaitsForItAndLeavesNothing)
{
    struct Case {
        const char* name;
        // The metronome export, or the compression alone of an earlier render (as the inspector's export).
        bool rendering;
        const char* error;
    };
    // Each case names the prefix that its result's error must start with.
    const Case cases[] = {
        {"rendering while compressing", true, "The export was stopped"},
        {"compressing a finished render", false, "The compression was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineBridgeFixture fixture(48000.0);
        fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
        MetronomeAudioEngine& engine = fixture.bridge.audioEngine();
        engine.initializeAudio(false, false, -1);
        const auto caf = *MetronomeFileSystemInterface::urlForExport();
        const auto exports = caf.parent_path();
        const auto out = fixture.folder / "out";
        std::filesystem::create_directories(out);
        if (!c.rendering) {
            // For the compression-only case, a 60-second render into the scratch CAF is made first
            // and compressed alone below.
            ASSERT_TRUE(renderScratch(fixture, 60, -1));
        }

        std::vector<AudioExportResult> results;
        const auto report = [&](const AudioExportResult& result) { results.push_back(result); };
        // The export runs on its own thread, so this thread can call endExports while the export
        // is under way.
        std::thread exporting([&] {
            if (c.rendering)
                fixture.bridge.exportAudio(out / "exported.m4a", 3600, -1, report);
            else
                engine.exportCompressedAudio(caf, out / "exported.m4a", report);
        });
        // The hidden .m4a under way, and while rendering the hidden CAF beside it.
        const auto hasPartial = [](const std::filesystem::path& folder, const std::string& prefix) {
            for (const std::string& name : namesIn(folder))
                if (name.rfind(prefix, 0) == 0)
                    return true;
            return false;
        };
        const auto underway = [&] {
            return hasPartial(out, ".exported.m4a.") && (!c.rendering || hasPartial(exports, ".Tactivo Export.caf."));
        };
        bool seen = false;
        // Polls every millisecond up to 120000 times, two minutes in all.
        for (int wait = 0; wait < 120000 && !(seen = underway()); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A ten-minute deadline; true means the export stopped within it.
        EXPECT_TRUE(engine.endExports(std::chrono::steady_clock::now() + std::chrono::minutes(10)));
        // What the export wrote is gone once the call is back.
        EXPECT_EQ(namesIn(exports), std::vector<std::string>{});
        EXPECT_EQ(namesIn(out), std::vector<std::string>{});
        // Joined only after the checks, so those checks show the state at the moment endExports
        // returned.
        exporting.join();
        ASSERT_TRUE(seen);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0].written);
        // The error must begin with the case's prefix.
        EXPECT_EQ(results[0].error.rfind(c.error, 0), 0u) << results[0].error;

        // An export asked for after the end is refused and writes nothing.
        fixture.bridge.exportAudio(out / "later.m4a", 1, -1,
                                   [&](const AudioExportResult& result) { results.push_back(result); });
        // The refusal calls back at once: the second result is already there without a wait.
        ASSERT_EQ(results.size(), 2u);
        EXPECT_FALSE(results[1].written);
        EXPECT_EQ(namesIn(exports), std::vector<std::string>{});
        EXPECT_EQ(namesIn(out), std::vector<std::string>{});
    }
}

// A compression held in a write by a file system that stopped answering: the
// program's end gives up on it at its deadline, refuses later exports and
// leaves the files it still writes.
TEST(MetronomeToEngineBridge, EndingTheProgramGivesUpAtItsDeadlineOnAnExportThatDoesNotStop)
{
    EngineBridgeFixture fixture(48000.0);
    MetronomeAudioEngine& engine = fixture.bridge.audioEngine();
    const auto exports = MetronomeFileSystemInterface::urlForExport()->parent_path();
    // A hidden partial file, as if a stuck compression were still writing it.
    const std::string partial = ".Tactivo Export.caf.a1B2c3";
    std::ofstream(exports / partial) << "still written";
    // Opens export work that stays open until endExportWork below, standing for a compression that
    // never returns.
    ASSERT_TRUE(engine.beginExportWork());

    // Runs on another thread with a 100 ms deadline, so waiting past the deadline shows up as a
    // timeout here instead of hanging the test.
    auto ending = std::async(std::launch::async, [&engine] {
        return engine.endExports(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    });
    // Waits up to a minute; ready means endExports returned on its own.
    const bool returned = ending.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    // The work is released before the assertions, so the future's destructor never blocks on an
    // endExports that is still waiting.
    engine.endExportWork();
    ASSERT_TRUE(returned) << "the end waited for the export past its deadline";
    // false: the deadline passed while the work was still open.
    EXPECT_FALSE(ending.get());
    // The partial stays, because its writer had not finished.
    EXPECT_EQ(namesIn(exports), std::vector<std::string>{partial});
    // After the end, new export work is refused.
    EXPECT_FALSE(engine.beginExportWork());
}

TEST(MetronomeToEngineBridge, ExportMIDIWhilePlayingStopsTheDeviceFirstAndWritesTheFile)
{
    EngineBridgeFixture fixture(48000.0);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    std::vector<std::shared_ptr<platform::NullAudioDevice>> devices;
    // Every device the session opens is a NullAudioDevice kept here, so the callback can ask
    // whether it is still running.
    fixture.session.setDeviceOpener([&](platform::AudioBackend, const platform::AudioDeviceSettings& settings,
                                        std::string& error) -> std::shared_ptr<platform::AudioDevice> {
        auto device = std::make_shared<platform::NullAudioDevice>(platform::NullAudioDevice::Options{});
        if (!device->open(settings, error))
            return nullptr;
        devices.push_back(device);
        return device;
    });
    fixture.bridge.start(MetronomeInputType::none, true, -1, -1);
    ASSERT_TRUE(fixture.bridge.isRunning());
    // The one start opened exactly one device.
    ASSERT_EQ(devices.size(), 1u);

    auto destination = fixture.folder / "exported.mid";
    std::vector<bool> deviceRunningAtCallback;
    bool written = false;
    // The callback records whether the device was running when it was called, and whether the file
    // was written.
    fixture.bridge.exportMIDI(destination, 2, 10, 60, 1, [&](const MIDIExportResult& result) {
        deviceRunningAtCallback.push_back(devices[0]->isRunning());
        written = result.written;
    });

    // Exactly one callback, with the device already stopped.
    EXPECT_EQ(deviceRunningAtCallback, std::vector<bool>{false});
    EXPECT_TRUE(written);
    EXPECT_FALSE(fixture.bridge.isRunning());
    EXPECT_FALSE(fixture.manager->isExporting());
    std::ifstream raw(destination, std::ios::binary);
    char head[4] = {};
    raw.read(head, 4);
    // A standard MIDI file begins with the MThd header chunk.
    EXPECT_EQ(std::string(head, 4), "MThd");
    // The tempo track and the one layer's.
    std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    std::size_t tracks = 0;
    // Counts MTrk chunk tags, each search starting 4 bytes past the previous match.
    for (auto at = bytes.find("MTrk"); at != std::string::npos; at = bytes.find("MTrk", at + 4))
        ++tracks;
    EXPECT_EQ(tracks, 2u);
}

// 12/8 at 120.25 with three layers on the external synthesizer, each on a
// channel of its own: dotted quarters, swung eighths and dotted eighths.
Metronome externalMIDIMetronome()
{
    // One layer on the external synthesizer, on its own channel, with a single note of the given
    // pitch at position 0.
    const auto midiLayer = [](std::int64_t numerator, std::int64_t denominator, std::uint8_t pitch,
                              std::uint8_t channel) {
        Subdivision layer = testing::layer(numerator, denominator, 1);
        layer.midiProperties.useMIDI = true;
        // Off the internal synth, so the layer's notes go to the MIDI port.
        layer.midiProperties.useInternalSynth = false;
        layer.midiProperties.midiChannel = channel;
        layer.midiProperties.midiNotes = {{0, {MIDINote(pitch, channel, 100, 1)}}};
        return layer;
    };
    Subdivision swung = midiLayer(2, 1, 64, 1);
    swung.swings = true;
    // The time signature is given as numerator 12 and denominator 8; the three layers use channels
    // 0, 1 and 2.
    return testing::metronomeWith(120.25f, {midiLayer(2, 3, 60, 0), swung, midiLayer(4, 3, 67, 2)}, {12}, {8});
}

using PortBytes = std::vector<std::vector<std::uint8_t>>;

PortBytes portBytesSince(const platform::CaptureMIDIBackend& port, std::size_t from)
{
    PortBytes bytes;
    const auto sent = port.sent();
    for (std::size_t i = from; i < sent.size(); ++i)
        bytes.push_back(sent[i].bytes);
    return bytes;
}

std::size_t noteOnsIn(const PortBytes& bytes)
{
    return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](const auto& message) {
        // Counts three-byte messages with a note-on status (high nibble 0x90) and a nonzero
        // velocity. A note-on at velocity 0 acts as a note-off in MIDI and is not counted.
        return message.size() == 3 && (message[0] & 0xF0) == 0x90 && message[2] > 0;
    }));
}

// What a stop sends when the layers' notes may sound: all notes off on
// channel 0 and on every layer's channel.
const PortBytes endOfEveryLayer = {{0xB0, 0x7B, 0x00}, {0xB1, 0x7B, 0x00}, {0xB2, 0x7B, 0x00}};

TEST(MetronomeToEngineBridge, AnExportSendsNothingToTheMIDIPortAndLivePlayAroundItDoes)
{
    enum class Before { stopped, playingLive };
    enum class Export { audio, midi };
    // Every pair of export kind and state before the export: four runs in all.
    for (const auto& [before, kind] :
         {std::pair{Before::stopped, Export::audio}, std::pair{Before::playingLive, Export::audio},
          std::pair{Before::stopped, Export::midi}, std::pair{Before::playingLive, Export::midi}}) {
        SCOPED_TRACE(std::string(kind == Export::audio ? "audio, " : "MIDI, ") +
                     (before == Before::stopped ? "stopped" : "playing live"));
        EngineBridgeFixture fixture(48000.0);
        fixture.load(externalMIDIMetronome());
        // The capture backend records every message the bridge sends to the MIDI port, in order.
        const platform::CaptureMIDIBackend& port = *fixture.midiBackend;
        const auto startLive = [&] {
            const std::size_t from = port.sent().size();
            fixture.bridge.start(MetronomeInputType::none, true, -1, -1);
            EXPECT_TRUE(fixture.bridge.isRunning());
            // Every layer starts on the first click: a note or two of each.
            port.waitForSent(from + 12, std::chrono::seconds(20));
            return from;
        };
        const auto liveRunEnds = [&](std::size_t from) {
            fixture.bridge.stop();
            const PortBytes sent = portBytesSince(port, from);
            EXPECT_GE(noteOnsIn(sent), 3u);
            ASSERT_GE(sent.size(), endOfEveryLayer.size());
            // The last three messages must be all-notes-off for channels 0, 1 and 2, in that
            // order.
            EXPECT_EQ(PortBytes(sent.end() - 3, sent.end()), endOfEveryLayer);
        };

        // A first live run shows the port works before any export.
        liveRunEnds(startLive());

        std::size_t live = 0;
        if (before == Before::playingLive)
            live = startLive();
        // Everything past this index was sent during or after the export.
        const std::size_t exportBegins = port.sent().size();
        if (kind == Export::audio) {
            std::vector<AudioExportResult> results;
            // -1 seconds with 8 measures, so this export's length is set by bars.
            fixture.bridge.exportAudio(fixture.folder / "exported.m4a", -1, 8,
                                       [&](const AudioExportResult& result) { results.push_back(result); });
            fixture.bridge.audioEngine().waitForCompressions();
            ASSERT_EQ(results.size(), 1u);
            ASSERT_TRUE(results[0].written) << results[0].error;
        } else {
            std::vector<MIDIExportResult> results;
            fixture.bridge.exportMIDI(fixture.folder / "exported.mid", 8, 10, 60, 1,
                                      [&](const MIDIExportResult& result) { results.push_back(result); });
            ASSERT_EQ(results.size(), 1u);
            ASSERT_TRUE(results[0].written) << results[0].error;
        }
        if (before == Before::stopped) {
            // Not one note was handed to the port's sender, to leave later.
            EXPECT_EQ(fixture.midiBridge->externalSynth().takeChannelsWithNotes(), 0u);
            // As the program does once an export is done: nothing sounds
            // there, so nothing is ended either.
            fixture.bridge.stop();
            // Not a single message reached the port from the export onwards.
            EXPECT_EQ(portBytesSince(port, exportBegins), PortBytes{});
        } else {
            // Only what the live run had queued before the export stopped
            // it, a note or two: the export's 8 bars hold about 190. The
            // stop ends the live run's notes.
            fixture.bridge.stop();
            const PortBytes sent = portBytesSince(port, exportBegins);
            // Fewer than 12 note-ons, against the roughly 190 the 8 exported bars hold.
            EXPECT_LT(noteOnsIn(sent), 12u);
            ASSERT_GE(sent.size(), endOfEveryLayer.size());
            EXPECT_EQ(PortBytes(sent.end() - 3, sent.end()), endOfEveryLayer);
            // The live run before the export did send notes of its own.
            EXPECT_GE(noteOnsIn(portBytesSince(port, live)), 3u);
        }

        // A last live run after the export plays and ends just as the first one did.
        liveRunEnds(startLive());
    }
}

// The inspector's last takes: a metronome recording with one impulse a
// quarter second in, and a silent microphone.
void recordTakes(double rate, std::uint32_t frames)
{
    std::filesystem::create_directories(AudioInputManager::recordingsFolder());
    auto write = [&](const char* name, std::uint32_t channels, bool impulse) {
        std::error_code ignored;
        // Removes any earlier take first; a missing file is ignored through the error code.
        std::filesystem::remove(AudioInputManager::recordingsFolder() / name, ignored);
        std::string error;
        auto file = InspectorRecordingFile::create(AudioInputManager::recordingsFolder() / name,
                                                   platform::AudioFormat::standard(rate, channels), error);
        ASSERT_TRUE(file) << error;
        auto buffer = platform::PCMBuffer::make(file->fileFormat(), frames);
        buffer->setFrameLength(frames);
        for (std::uint32_t c = 0; c < channels; ++c) {
            // Zeroes each channel, then for the impulse take sets 64 samples to 0.9 starting at
            // frames/2. With 24000 frames at 48000 that start is 12000, a quarter second in.
            std::fill(buffer->floatChannelData()[c], buffer->floatChannelData()[c] + frames, 0.0f);
            if (impulse)
                std::fill(buffer->floatChannelData()[c] + frames / 2, buffer->floatChannelData()[c] + frames / 2 + 64,
                          0.9f);
        }
        ASSERT_TRUE(file->write(*buffer, error)) << error;
    };
    // A stereo metronome take with the impulse, and a mono, silent microphone take.
    write(AudioInputManager::outputRecordingName, 2, true);
    write(AudioInputManager::inputRecordingName, 1, false);
}

TEST(MetronomeToEngineBridge, InspectorPlaybackPlaysTheTakesAndEndsWithTheMetronomeRecording)
{
    EngineBridgeFixture fixture(48000.0);
    recordTakes(48000.0, 24000);
    platform::ConsoleCapture console;
    fixture.bridge.startInspectorPlayback();
    EXPECT_TRUE(fixture.manager->metronomeState().isPlayback);
    std::vector<double> positions;
    // Records each furthestSample value the manager publishes while playback runs.
    auto subscription = fixture.manager->furthestSample.subscribe([&](const double& at) { positions.push_back(at); });
    // Steps of 10 ms, up to 300 (three seconds), each running due main-queue work, so playback can
    // end and publish its position.
    for (int i = 0; i < 300 && fixture.manager->metronomeState().isPlayback; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        platform::DispatchQueue::mainRunner()->runDue();
    }
    EXPECT_FALSE(fixture.manager->metronomeState().isPlayback);
    EXPECT_FALSE(fixture.manager->metronomeState().isPlaying);
    fixture.deliver();
    EXPECT_EQ(fixture.delegate->kinds,
              (std::vector<MetronomeNotificationEvent::Kind>{MetronomeNotificationEvent::Kind::playbackStarted,
                                                             MetronomeNotificationEvent::Kind::playbackStopped}));
    // The position follows the playback forwards.
    ASSERT_FALSE(positions.empty());
    EXPECT_GT(positions.back(), 0.0);
    // Positions never go backwards.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    const auto lines = console.lines();
    for (const char* line : {"Created engine", "About to prepare", "Prepared", "Started...", "Output file done"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

TEST(MetronomeToEngineBridge, InspectorPlaybackExportCompressesTheMixOnce)
{
    EngineBridgeFixture fixture(48000.0);
    recordTakes(48000.0, 24000);
    auto destination = fixture.folder / "takes.m4a";
    std::vector<AudioExportResult> results;
    fixture.bridge.exportInspectorPlayback(PlaybackExportType::micAudioAndMetronomeAudioSeparateChannels, destination,
                                           [&](const AudioExportResult& result) { results.push_back(result); });
    fixture.bridge.audioEngine().waitForCompressions();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].written) << results[0].error;
    // The scratch CAF is removed once the mix has been compressed.
    EXPECT_FALSE(std::filesystem::exists(*MetronomeFileSystemInterface::urlForExport()));
    std::string error;
    auto file = platform::AudioFile::open(destination, error);
    ASSERT_TRUE(file) << error;
    // Half a second, at whatever rate the playback graph rendered.
    const double fileRate = file->processingFormat().sampleRate();
    // The takes last 24000 frames, half a second at 48000. The file's own rate is used for the
    // bounds, which allow up to 1024 frames more.
    EXPECT_GE(file->length(), static_cast<std::int64_t>(0.5 * fileRate));
    EXPECT_LT(file->length(), static_cast<std::int64_t>(0.5 * fileRate) + 1024);
    // The metronome take on the left only, where it was recorded.
    const auto channels = testing::readAll(*file);
    ASSERT_EQ(channels.size(), 2u);
    const auto left = onsetsOf(channels[0], 0.3f);
    ASSERT_EQ(left.size(), 1u);
    // The impulse must sit a quarter second in, within 3 samples.
    EXPECT_NEAR(static_cast<double>(left[0]), 0.25 * fileRate, 3.0);
    // The silent microphone take lands on the right channel, and it stays silent.
    EXPECT_TRUE(onsetsOf(channels[1], 0.3f).empty());
    // Nothing of the export plays on afterwards.
    platform::DispatchQueue::mainRunner()->runDue();
    EXPECT_FALSE(fixture.manager->metronomeState().isPlayback);
}

TEST(MetronomeToEngineBridge, LinksTransportStartsAndStopsTheMetronome)
{
    auto* link = new testing::FakeABLLink(120.0); // owned by the Link manager
    link->connected = false;
    // Link is made at 120 and kept unconnected.
    EngineBridgeFixture fixture(48000.0, {}, link);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));

    // A session that starts: the metronome starts, mixing with others, no input.
    link->deliverStartStop(true);
    EXPECT_TRUE(fixture.bridge.isRunning());
    EXPECT_TRUE(fixture.manager->metronomeState().isPlaying);
    // A start from Link sets the playback category with mixing, and no event adding.
    EXPECT_EQ(fixture.session.category(), platform::AudioSession::Category::playback);
    EXPECT_EQ(fixture.session.categoryOptions(), platform::AudioSession::mixWithOthers);
    EXPECT_FALSE(fixture.manager->addEvents());
    // Our start asked the session to play.
    ASSERT_FALSE(link->transportCalls.empty());
    // The start is reported back to Link's transport as playing.
    EXPECT_TRUE(link->transportCalls.back().isPlaying);

    // Already playing: nothing more.
    platform::ConsoleCapture console;
    // A repeated start while running writes nothing to the console.
    link->deliverStartStop(true);
    EXPECT_TRUE(console.lines().empty());

    link->deliverStartStop(false);
    EXPECT_FALSE(fixture.bridge.isRunning());
    EXPECT_FALSE(fixture.manager->metronomeState().isPlaying);
    // The stop is reported back to Link's transport as stopped.
    EXPECT_FALSE(link->transportCalls.back().isPlaying);
    fixture.deliver();
    EXPECT_EQ(fixture.delegate->kinds,
              (std::vector<MetronomeNotificationEvent::Kind>{MetronomeNotificationEvent::Kind::metronomeStarted,
                                                             MetronomeNotificationEvent::Kind::metronomeStopped}));

    // Already stopped: nothing.
    std::size_t calls = link->transportCalls.size();
    link->deliverStartStop(false);
    fixture.deliver();
    // Still only the two earlier notifications; the repeated stop posted nothing.
    EXPECT_EQ(fixture.delegate->kinds.size(), 2u);
    EXPECT_EQ(link->transportCalls.size(), calls);
}

TEST(MetronomeToEngineBridge, WithLinkSwitchedOffStartAndStopLeaveLinkAlone)
{
    auto* link = new testing::FakeABLLink(120.0);
    // Link is switched off, so the bridge's start and stop must not touch its transport.
    link->enabled = false;
    link->connected = false;
    EngineBridgeFixture fixture(48000.0, {}, link);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    fixture.bridge.start(MetronomeInputType::none, false, -1, -1);
    EXPECT_TRUE(fixture.bridge.isRunning());
    fixture.bridge.stop();
    EXPECT_FALSE(fixture.bridge.isRunning());
    // Not one transport call was made for the start or the stop.
    EXPECT_TRUE(link->transportCalls.empty());
}

} // namespace
} // namespace tactivo
