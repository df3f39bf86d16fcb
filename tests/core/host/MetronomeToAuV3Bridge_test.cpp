/*
 * Tests for the bridge that runs the metronome inside an audio unit instance. BridgeFixture builds
 * the bridge with a Link manager whose clock, rate and latency are fixed, a host MIDI output that
 * records what it is sent, and manual event draining. The fixture's render drives the subdivision
 * manager's engine directly, then drains its events and runs the main queue, so delegate
 * notifications arrive only after a render or an explicit runPending. The tests cover start
 * logging and the first timestamp, stop and Link's transport, following a joined session's tempo,
 * the starting tempo, per-instance rates and MIDI layers reaching the host.
 */
#include "core/host/MetronomeToAuV3Bridge.h"

#include "core/engine/GlobalSampleRate.h"
#include "core/engine/MetronomeDelegate.h"
#include "core/engine/MetronomeNotificationEvent.h"
#include "core/engine/SampleRateContext.h"
#include "core/host/HostMIDIOutput.h"
#include "core/host/TactivoAudioUnit.h"
#include "core/link/ABLLinkManager.h"
#include "core/model/Metronome.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/core/link/FakeABLLink.h"
#include "tests/support/MainQueueRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace tactivo {
namespace {

class AuV3Delegate : public MetronomeDelegate {
public:
    // Keeps every notification's kind in arrival order, so tests can compare the whole sequence.
    void notifyOfEvent(const MetronomeNotificationEvent& event) override { kinds.push_back(event.kind()); }
    std::vector<MetronomeNotificationEvent::Kind> kinds;
};

// The host's MIDI output: what the render thread sent, in order.
class RecordingHostMIDI : public HostMIDIOutput {
public:
    // A note-on as the host received it: its note number and the delay passed with it.
    struct Note {
        std::uint8_t note;
        double delay;
    };
    void sendProgramChange(std::uint8_t, std::uint8_t) override { }
    void sendVolume(std::uint8_t, std::uint8_t, double) override { }
    void sendNoteOn(std::uint8_t note, std::uint8_t, std::uint8_t, double delay) override
    {
        noteOns.push_back({note, delay});
    }
    void sendNoteOff(std::uint8_t, std::uint8_t, std::uint8_t, double) override { }
    // Only all-notes-off is counted; one stop is expected to call it exactly once.
    void allNotesOff() override { ++notesOffCalls; }

    std::vector<Note> noteOns;
    int notesOffCalls = 0;
};

struct BridgeFixture {
    // With link left null, makeLink hands the manager no Link object at all.
    explicit BridgeFixture(double rate, testing::FakeABLLink* link = nullptr)
    {
        ABLLinkManagerHost host;
        host.makeLink = [link](double) -> ABLLinkRef { return link; };
        // A fixed clock makes every Link time query return the same value on every run.
        host.now = [] { return std::uint64_t{1'000'000'000}; };
        host.sampleRate = [rate] { return rate; };
        host.outputLatency = [] { return 0.0; };
        MetronomeToAuV3Bridge::Options options;
        options.sampleRate = rate;
        options.hostMIDIOutput = hostMIDI;
        options.linkManager = std::make_shared<ABLLinkManager>(host);
        // Manual draining keeps the engine's events queued until drainEvents is called, so each
        // test decides when notifications are delivered.
        options.drainMode = SubdivisionManager::EventDrainMode::manual;
        bridge = std::make_unique<MetronomeToAuV3Bridge>(std::move(options));
        bridge->subdivisionManager().setDelegate(delegate);
    }
    std::shared_ptr<TactivoAudioUnit> addUnit()
    {
        // The unit is built at the rate of the bridge's own context, and it shares the bridge's
        // subdivision manager, so both work from the same metronome state.
        auto unit = std::make_shared<TactivoAudioUnit>(bridge->sampleRateContext().sampleRate());
        unit->setSubdivisionManager(bridge->sharedSubdivisionManager());
        bridge->setUnit(unit);
        return unit;
    }
    // Renders through the engine the unit would use, then hands its events over.
    void render(double sampleTime, std::uint32_t frames)
    {
        std::vector<float> left(frames);
        std::vector<float> right(frames);
        float* buffers[2] = {left.data(), right.data()};
        // Renders the engine directly into two freshly zeroed channel buffers of the given frame
        // count.
        bridge->subdivisionManager().engine().render(sampleTime, 5000, frames, buffers, 2);
        // Events are drained before the main queue runs, so whatever the drain posts is delivered
        // within this same call.
        bridge->subdivisionManager().drainEvents();
        main->runPending();
    }

    // Runs only when render or a test asks, so main-queue work happens at known points.
    testing::MainQueueRunner main;
    std::shared_ptr<RecordingHostMIDI> hostMIDI = std::make_shared<RecordingHostMIDI>();
    std::shared_ptr<AuV3Delegate> delegate = std::make_shared<AuV3Delegate>();
    std::unique_ptr<MetronomeToAuV3Bridge> bridge;
};

TEST(MetronomeToAuV3Bridge, StartLogsItsLinesAndArmsTheFirstTimestampOnlyWithAUnit)
{
    struct Case {
        bool withUnit;
        std::vector<std::string> log;
        double startTimestampSample;
    };
    // With a unit, the output bus reports the session's 44100, the start logs TURN ON, and the
    // first render arms the timestamp at its sample time. Without one, the bus reports 0, that
    // line never appears, and the timestamp stays 0.
    const std::vector<Case> cases = {
        {true,
         {"[default] Starting auv3", "[default] Sample rate of session: 44100.000000",
          "[default] Sample rate as reported by output bus: 44100.000000", "[default] TURN ON"},
         1000.0},
        {false,
         {"[default] Starting auv3", "[default] Sample rate of session: 44100.000000",
          "[default] Sample rate as reported by output bus: 0.000000"},
         0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withUnit);
        // A fresh fixture for each case, so no log lines or state carry over from the other case.
        BridgeFixture fixture(44100.0);
        fixture.bridge->subdivisionManager().currentMetronome = Metronome::defaultMetronome();
        if (c.withUnit)
            fixture.addUnit();
        // Captures only the system log lines emitted during the start call below.
        platform::ConsoleCapture capture;
        fixture.bridge->start(MetronomeInputType::audio, true, 5, 7);
        EXPECT_EQ(capture.systemLogLines(), c.log);
        EXPECT_TRUE(fixture.bridge->subdivisionManager().metronomeState().isPlaying);
        // Two contiguous blocks, samples 1000 to 1512 and 1512 to 2024. With a unit, the timestamp
        // is set at 1000 by the first block and the second leaves it there.
        fixture.render(1000.0, 512);
        fixture.render(1512.0, 512);
        EXPECT_EQ(fixture.bridge->subdivisionManager().metronomeState().startTimestampSample, c.startTimestampSample);
        EXPECT_EQ(fixture.delegate->kinds.front(), MetronomeNotificationEvent::Kind::metronomeStarted);
    }
}

TEST(MetronomeToAuV3Bridge, StopAsksLinkToStopEndsTheHostsNotesAndNotifies)
{
    // A raw pointer, because makeLink hands it to the manager, which owns it. The test keeps it
    // only to inspect and drive the transport.
    auto* link = new testing::FakeABLLink(120.0); // owned by the Link manager
    // No peers, so the instance behaves as a lone Link participant.
    link->connected = false;
    BridgeFixture fixture(48000.0, link);
    fixture.bridge->subdivisionManager().currentMetronome = Metronome::defaultMetronome();
    fixture.addUnit();
    // No input, no mixing, and -1 for both trailing arguments. Even so, starting reports playing
    // to Link's transport.
    fixture.bridge->start(MetronomeInputType::none, false, -1, -1);
    ASSERT_FALSE(link->transportCalls.empty());
    EXPECT_TRUE(link->transportCalls.back().isPlaying);

    fixture.bridge->stop();
    EXPECT_FALSE(link->transportCalls.back().isPlaying);
    EXPECT_FALSE(fixture.bridge->subdivisionManager().metronomeState().isPlaying);
    // The one stop sends exactly one all-notes-off to the host output.
    EXPECT_EQ(fixture.hostMIDI->notesOffCalls, 1);
    // The started and stopped notifications wait on the main queue until it runs here.
    fixture.main->runPending();
    EXPECT_EQ(fixture.delegate->kinds,
              (std::vector<MetronomeNotificationEvent::Kind>{MetronomeNotificationEvent::Kind::metronomeStarted,
                                                             MetronomeNotificationEvent::Kind::metronomeStopped}));
    // Link's transport drives the same two operations.
    link->deliverStartStop(true);
    EXPECT_TRUE(fixture.bridge->subdivisionManager().metronomeState().isPlaying);
    link->deliverStartStop(false);
    EXPECT_FALSE(fixture.bridge->subdivisionManager().metronomeState().isPlaying);
}

// Joined and stopped, the instance's metronome shows the session's tempo:
// Link's news of a tempo or of a peer brings the tempo the session has then
// (a late notice of an older one brings nothing back), and nothing goes back
// to the session. News while alone change nothing.
TEST(MetronomeToAuV3Bridge, JoinedAndStoppedTheMetronomeFollowsTheSessionsTempo)
{
    using Kind = MetronomeNotificationEvent::Kind;
    // Link is made at 77, so the session and the metronome agree before any news arrives.
    auto* link = new testing::FakeABLLink(77.0); // owned by the Link manager
    link->connected = false;
    BridgeFixture fixture(48000.0, link);
    SubdivisionManager& manager = fixture.bridge->subdivisionManager();
    Metronome metronome = Metronome::defaultMetronome();
    metronome.setTempo(77.0f);
    manager.currentMetronome = metronome;

    link->session.tempo = 100.0;
    // Tempo news arriving while alone leaves the metronome at 77.
    link->deliverSessionTempo(100.0);
    EXPECT_EQ(manager.currentMetronome.get().bpm(), 77.0f) << "alone";

    link->connected = true;
    // The session already holds 100, and the connection news alone brings that tempo in.
    link->deliverIsConnected(true);
    EXPECT_EQ(manager.currentMetronome.get().bpm(), 100.0f) << "a peer joined";

    // 60e6 / 666667 is just under 90. The notice carries 95, but the metronome takes what the
    // session holds at that moment, and it shows as exactly 90.
    link->session.tempo = 60e6 / 666667.0; // the peer's 90, in Link's whole microseconds a beat
    link->deliverSessionTempo(95.0);
    EXPECT_EQ(manager.currentMetronome.get().bpm(), 90.0f);
    EXPECT_FALSE(manager.metronomeState().isPlaying);
    // Nothing is written back: the session still holds exactly the value set above.
    EXPECT_EQ(link->session.tempo, 60e6 / 666667.0);
    fixture.main->runPending();
    // One linkTempoTaken for each tempo taken, two in all; the news received while alone posted
    // none.
    EXPECT_EQ(fixture.delegate->kinds, (std::vector<Kind>{Kind::linkTempoTaken, Kind::linkTempoTaken}));
}

// Link is made at the tempo of the metronome the instance will load, and the
// metronome starts at it: no session carries a blank metronome's tempo.
TEST(MetronomeToAuV3Bridge, LinkAndTheMetronomeStartAtTheStartingTempo)
{
    struct Case {
        std::optional<float> starting;
        float expected;
    };
    // The tempo a default-built Metronome reports, expected whenever no usable starting tempo is
    // given.
    const float blank = Metronome().bpm();
    // A given tempo is used as it is. A missing tempo and NaN both fall back to the blank
    // metronome's tempo.
    for (const Case c : {Case{77.0f, 77.0f}, Case{std::nullopt, blank}, Case{std::nanf(""), blank}}) {
        SCOPED_TRACE(c.expected);
        std::vector<double> made;
        ABLLinkManagerHost host;
        host.makeLink = [&made](double bpm) -> ABLLinkRef {
            made.push_back(bpm);
            // Returns no Link object; the test checks only the tempo makeLink was asked for.
            return nullptr;
        };
        host.sampleRate = [] { return 48000.0; };
        MetronomeToAuV3Bridge::Options options;
        options.linkManager = std::make_shared<ABLLinkManager>(host);
        options.drainMode = SubdivisionManager::EventDrainMode::manual;
        options.startingTempo = c.starting;
        MetronomeToAuV3Bridge bridge(std::move(options));
        // makeLink is called exactly once, and at the expected tempo.
        EXPECT_EQ(made, std::vector<double>{c.expected});
        EXPECT_EQ(bridge.subdivisionManager().currentMetronome.get().bpm(), c.expected);
    }
}

TEST(MetronomeToAuV3Bridge, EachInstanceKeepsItsOwnRate)
{
    // Read before any bridge exists, to show that bridges built at other rates leave the global
    // rate unchanged.
    const double globalBefore = getGlobalSampleRate();
    BridgeFixture at44100(44100.0);
    BridgeFixture at96000(96000.0);
    EXPECT_EQ(at44100.bridge->getSampleRate(), 44100.0);
    EXPECT_EQ(at96000.bridge->getSampleRate(), 96000.0);
    // The instance's engine runs at its own 96000, and its manager shares the bridge's context
    // object rather than holding a copy.
    EXPECT_EQ(at96000.bridge->subdivisionManager().engine().sampleRate(), 96000.0);
    EXPECT_EQ(at96000.bridge->subdivisionManager().sampleRateContext().get(),
              at96000.bridge->sharedSampleRateContext().get());
    // With a unit, its output's rate answers, even when the context moved on.
    at44100.addUnit();
    // The context moves to 48000, yet getSampleRate still answers 44100, the rate the unit was
    // built at.
    at44100.bridge->sampleRateContext().setSampleRate(48000.0);
    EXPECT_EQ(at44100.bridge->getSampleRate(), 44100.0);
    EXPECT_EQ(getGlobalSampleRate(), globalBefore);
}

TEST(MetronomeToAuV3Bridge, MIDILayersPlayOnTheHostsOutput)
{
    BridgeFixture fixture(44100.0);
    fixture.bridge->subdivisionManager().currentMetronome = Metronome::MIDIdefaultMetronome();
    fixture.addUnit();
    fixture.bridge->start(MetronomeInputType::none, false, -1, -1);
    // 200 cycles of 1024 frames cover 204800 frames. Bar starts at 0, about 96218 and about 192436
    // fall inside that span, but the next, at about 288655, does not, so exactly three note-ons
    // arrive.
    for (int cycle = 0; cycle < 200; ++cycle)
        fixture.render(cycle * 1024.0, 1024);
    // Bars of 96218.18 frames: note 48 at the start of each of the first three.
    ASSERT_EQ(fixture.hostMIDI->noteOns.size(), 3u);
    for (const auto& note : fixture.hostMIDI->noteOns)
        EXPECT_EQ(note.note, 48);
}

} // namespace
} // namespace tactivo
