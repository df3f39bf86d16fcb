/*
 * Runs MetronomeToEngineBridge against a real audio engine set up by AudioFixture, capturing or
 * exporting what it plays and comparing click onsets with where the engine places them.
 * BridgeFixture adds the bridge and a delegate that records only start and stop notifications.
 * deliver() drains the manager's events and then runs the main queue, which is the order in which
 * they reach that delegate. The tests cover a live run at two device rates, a stop without a
 * start, and an export to a compressed file.
 */
#include "core/engine/MetronomeToEngineBridge.h"

#include "core/engine/MetronomeAudioEngine.h"
#include "core/engine/MetronomeDelegate.h"
#include "core/engine/MetronomeNotificationEvent.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFile.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/core/engine/MetronomeAudioEngineFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace tactivo {
namespace {

using testing::AudioFixture;
using testing::onsetsOf;

class RecordingDelegate : public MetronomeDelegate {
public:
    void notifyOfEvent(const MetronomeNotificationEvent& event) override
    {
        using Kind = MetronomeNotificationEvent::Kind;
        // Only the two lifecycle kinds are kept, so click and beat notifications from the running
        // engine never enter the compared lists.
        if (event.kind() == Kind::metronomeStarted || event.kind() == Kind::metronomeStopped)
            kinds.push_back(event.kind());
    }
    std::vector<MetronomeNotificationEvent::Kind> kinds;
};

struct BridgeFixture : AudioFixture {
    explicit BridgeFixture(double rate, std::filesystem::path capture = {})
        : AudioFixture(rate, std::move(capture)), bridge(&session, midiBridge, manager)
    {
        manager->setDelegate(delegate);
    }
    void deliver()
    {
        manager->drainEvents();
        platform::DispatchQueue::mainRunner()->runDue();
    }
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    MetronomeToEngineBridge bridge;
};

TEST(MetronomeToEngineBridge, PlaysTheEnginesClicksOnTheDeviceSampleExactly)
{
    struct Case {
        double rate;
        float bpm;
    };
    // Two rates with different tempos, so a rate taken from the wrong place would move the onsets.
    for (const Case& c : {Case{48000.0, 120.0f}, Case{44100.0, 130.0f}}) {
        SCOPED_TRACE(c.rate);
        testing::TemporaryFolder captures;
        auto capture = captures / "capture.wav";
        BridgeFixture fixture(c.rate, capture);
        fixture.load(testing::metronomeWith(c.bpm, {testing::soundingLayer("Clave")}));
        fixture.bridge.start(MetronomeInputType::none, true, -1, -1);
        ASSERT_TRUE(fixture.bridge.isRunning());
        EXPECT_TRUE(fixture.manager->metronomeState().isPlaying);
        {
            // A second start while the engine runs changes nothing.
            platform::ConsoleCapture console;
            // An empty console is the evidence that this second start, even with other settings,
            // did nothing.
            fixture.bridge.start(MetronomeInputType::audio, false, -1, -1);
            EXPECT_TRUE(console.lines().empty());
        }
        // About 1.3 s at 120 bpm, with one beat every 0.5 s, leaves at least two clicks in the
        // capture for the onset comparison.
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        fixture.bridge.stop();
        EXPECT_FALSE(fixture.bridge.isRunning());
        EXPECT_FALSE(fixture.manager->metronomeState().isPlaying);
        fixture.deliver();
        // Exactly one started and one stopped event, in that order, so the second start sent no
        // extra notification.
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
        // Every onset in the captured file must equal, sample for sample, the list
        // testing::enginePositions gives for this tempo, rate and captured length.
        EXPECT_EQ(clicks, testing::enginePositions(c.bpm, c.rate, file->length()));
        EXPECT_EQ(fixture.bridge.getSampleRate(), c.rate);
    }
}

TEST(MetronomeToEngineBridge, StopWhenNotRunningStillResetsAndNotifies)
{
    BridgeFixture fixture(48000.0);
    std::string error;
    // The session is made active by hand so that the stop has something to undo, even though the
    // bridge never started.
    ASSERT_TRUE(fixture.session.setActive(true, error));
    platform::ConsoleCapture console;
    fixture.bridge.stop();
    fixture.deliver();
    EXPECT_FALSE(fixture.session.isActive());
    // A stop notifies even without an earlier started event.
    EXPECT_EQ(fixture.delegate->kinds,
              std::vector<MetronomeNotificationEvent::Kind>{MetronomeNotificationEvent::Kind::metronomeStopped});
}

TEST(MetronomeToEngineBridge, ExportAudioCompressesTheRenderAndRemovesTheCaf)
{
    BridgeFixture fixture(48000.0);
    fixture.load(testing::metronomeWith(120.0f, {testing::soundingLayer("Clave")}));
    fixture.bridge.audioEngine().initializeAudio(false, false, -1);
    auto destination = fixture.folder / "exported.m4a";
    int calls = 0;
    platform::ConsoleCapture console;
    // The 4 is the export length in seconds, which gives the 192512 frames checked below. The
    // completion counts its calls, and there must be exactly one.
    fixture.bridge.exportAudio(destination, 4, -1, [&] { ++calls; });
    fixture.bridge.audioEngine().waitForCompressions();

    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(fixture.bridge.isRunning());
    EXPECT_FALSE(fixture.manager->isExporting());
    EXPECT_FALSE(fixture.manager->metronomeState().isPlaying);
    auto caf = *MetronomeFileSystemInterface::urlForExport();
    // The intermediate .caf at the export location must be gone once compression finishes, and its
    // completion must appear in the log.
    EXPECT_FALSE(std::filesystem::exists(caf));
    auto lines = console.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Completed! file://" + caf.string()), lines.end());

    std::ifstream raw(destination, std::ios::binary);
    char head[12] = {};
    raw.read(head, 12);
    // Bytes 4 to 11 of an MPEG-4 file hold the ftyp box type followed by its major brand, here
    // M4A.
    EXPECT_EQ(std::string(head + 4, 8), "ftypM4A ");
    std::string error;
    auto file = platform::AudioFile::open(destination, error);
    ASSERT_TRUE(file) << error;
    // The encoder's priming is cut by the edit list: every click within a
    // few samples of where the engine placed it, none shifted by a block.
    auto decoded = onsetsOf(testing::readAll(*file)[0], 0.3f);
    // Four seconds end with the block that reaches them: 188 x 1024 frames.
    auto expected = testing::enginePositions(120.0f, 48000.0, 192512);
    // 4 s at 48000 Hz is 192000 frames, or 187.5 blocks of 1024. Rounding up to 188 blocks gives
    // 192512, the length the decoded file must report.
    ASSERT_EQ(decoded.size(), expected.size());
    // Compression may smear an onset by a few samples. Three samples of slack allows for that,
    // while a shift of a whole 1024-frame block still fails.
    for (std::size_t i = 0; i < decoded.size(); ++i)
        EXPECT_NEAR(static_cast<double>(decoded[i]), static_cast<double>(expected[i]), 3.0) << i;
    EXPECT_EQ(file->length(), 192512);
}

} // namespace
} // namespace tactivo
