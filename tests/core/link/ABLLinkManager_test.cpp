/*
 * Exercises the Link manager against a fake session that records every call, with a fixed host
 * clock, a 48 kHz rate and an adjustable output latency injected through the host hooks. User
 * wishes for tempo, quantum and play state are stored in a shared engine record. Update applies
 * them on the application capture/commit pair. The render thread either takes them under a
 * try-lock or reads the session through the audio capture. The tests also pin the fallbacks and
 * console lines before setup, the conversion of route-change latency to host ticks, listener
 * bookkeeping, and the fan-out of events in the order listeners were added.
 */
#include "core/link/ABLLinkManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioSession.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/core/link/FakeABLLink.h"
#include "tests/support/MainQueueRunner.h"

namespace tactivo {
namespace {

using testing::FakeABLLink;

// Every host clock read returns this value, so scheduled times in recorded calls can be compared
// exactly.
constexpr std::uint64_t now = 5'000'000'000;

class ABLLinkManagerTest : public ::testing::Test {
protected:
    // Each makeLink call counts itself and keeps the new fake, which the manager then owns;
    // numerator and denominator set the timebase used to turn seconds into host ticks.
    ABLLinkManagerHost host(std::uint32_t numerator = 1, std::uint32_t denominator = 1)
    {
        ABLLinkManagerHost host;
        host.makeLink = [this](double bpm) {
            ++linksMade;
            fake = new FakeABLLink(bpm);
            return fake;
        };
        host.now = [] { return now; };
        host.sampleRate = [] { return 48000.0; };
        // Read when the manager asks, so a test can set outputLatency before building the manager.
        host.outputLatency = [this] { return outputLatency; };
        host.timebaseNumerator = numerator;
        host.timebaseDenominator = denominator;
        return host;
    }

    // A manager set up over a fake session, as the bridges set it up.
    std::unique_ptr<ABLLinkManager> setUpManager()
    {
        auto manager = std::make_unique<ABLLinkManager>(host());
        manager->setup(100.0, 4.0);
        return manager;
    }

    // Drives work posted to the main queue; the route-change test runs it so the notification is
    // handled.
    testing::MainQueueRunner main;
    // Records everything printed once the fixture exists, so tests can compare exact lines.
    platform::ConsoleCapture console;
    FakeABLLink* fake = nullptr; // owned by the manager
    int linksMade = 0;
    double outputLatency = 0.0;
};

TEST_F(ABLLinkManagerTest, BeforeSetupEveryReadGivesItsFallbackAndNothingReachesLink)
{
    ABLLinkManager manager(host());
    // With debugging on, each rejected call prints why; the list below is the exact order
    // expected.
    manager.isDebugging = true;

    EXPECT_EQ(manager.bpm(), ABLLinkManager::INVALID_BPM);
    // The sentinel is also pinned to its literal, so changing the constant fails here.
    EXPECT_EQ(manager.bpm(), 2.2250738585072014e-308);
    EXPECT_EQ(manager.beatTime(), 0.0);
    EXPECT_EQ(manager.quantum(), 4.0);
    EXPECT_FALSE(manager.isPlaying());
    EXPECT_FALSE(manager.isConnected());
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_EQ(manager.linkRef(), nullptr);
    EXPECT_EQ(manager.settingsViewController(), nullptr);

    // None of these may create a link or store a wish: linkData stays empty and linksMade stays 0.
    manager.setBpm(130.0);
    manager.setQuantum(3.0);
    manager.setIsPlaying(true);
    manager.setActive(true);
    manager.update();
    manager.requestTransportStart();
    manager.handleRouteChange();
    EXPECT_FALSE(manager.linkData().has_value());
    EXPECT_EQ(manager.quantum(), 4.0);
    EXPECT_FALSE(manager.takeEngineData().has_value());
    EXPECT_EQ(linksMade, 0);

    // One line per call that needed link data, in call order; bpm, isPlaying, setQuantum,
    // setIsPlaying, setActive, update and requestTransportStart print nothing, while quantum is
    // logged for both of its reads.
    const std::vector<std::string> expected = {
        "ABL: LinkData invalid when trying to get beat. Returning 0.",
        "ABL: LinkData invalid when trying to get quantum. Returning default.",
        "ABL: Error casting ABL vc as UIViewController",
        "ABL: Set Bpm to 130.0",
        "ABL: LinkData invalid when trying to set BPM",
        "ABL: Error accesing LinkData during route change",
        "ABL: LinkData invalid when trying to get quantum. Returning default.",
    };
    EXPECT_EQ(console.lines(), expected);
}

TEST_F(ABLLinkManagerTest, SetupCreatesOneInstanceWithTheDefaultRecords)
{
    ABLLinkManager manager(host());
    // The second setup is ignored: only one link is made and its tempo stays at the first call's
    // 100.
    manager.setup(100.0, 7.0);
    manager.setup(90.0, 7.0);

    EXPECT_EQ(linksMade, 1);
    ASSERT_TRUE(manager.linkData().has_value());
    const ABLLinkData& data = *manager.linkData();
    EXPECT_EQ(data.linkRef, fake);
    EXPECT_EQ(fake->session.tempo, 100.0);
    EXPECT_EQ(data.sampleRate, 48000.0);
    // With a 1/1 timebase one second is 1e9 ticks.
    EXPECT_EQ(data.secondsToHostTime, 1.0e9);
    for (const ABLEngineData& record : {data.sharedEngineData, data.localEngineData}) {
        EXPECT_EQ(record.outputLatency, 0u);
        EXPECT_EQ(record.resetToBeatTime, 0.0);
        EXPECT_EQ(record.proposeBpm, ABLLinkManager::INVALID_BPM);
        // The quantum passed to setup (7) does not reach the records; both start at 4.
        EXPECT_EQ(record.quantum, 4.0);
        EXPECT_FALSE(record.requestStart);
        EXPECT_FALSE(record.requestStop);
    }
    EXPECT_EQ(manager.quantum(), 4.0);
    EXPECT_FALSE(data.isPlaying);
    EXPECT_NE(manager.settingsViewController(), nullptr);
}

TEST_F(ABLLinkManagerTest, NothingIsProposedUntilATempoIsSetAndEachProposalIsAppliedOnce)
{
    auto manager = setUpManager();
    // A fresh manager's proposal is INVALID_BPM, so update sends no tempo, and bpm() reads the
    // session's 100.
    manager->update();
    EXPECT_TRUE(fake->tempoCalls.empty());
    EXPECT_EQ(manager->bpm(), 100.0);

    manager->setBpm(130.0);
    // The first update consumes the proposal, so the second sends nothing; exactly one call
    // reaches Link, stamped with the fixed host time.
    manager->update();
    manager->update();
    ASSERT_EQ(fake->tempoCalls.size(), 1u);
    EXPECT_EQ(fake->tempoCalls[0].bpm, 130.0);
    EXPECT_EQ(fake->tempoCalls[0].hostTime, now);
    EXPECT_EQ(manager->bpm(), 130.0);
}

// What reaches a session is what the user set: joining it, its tempo
// reported back, a start, a stop or an activation sends no tempo, even when
// the session moved on since its tempo was last reported.
TEST_F(ABLLinkManagerTest, NoJoinStartStopOrActivationProposesATempo)
{
    struct Case {
        const char* name;
        void (*act)(ABLLinkManager&);
    };
    // Each case is an action that might wrongly push a tempo to the session.
    const Case cases[] = {
        {"update", [](ABLLinkManager& m) { m.update(); }},
        {"start", [](ABLLinkManager& m) { m.requestTransportStart(); }},
        {"stop", [](ABLLinkManager& m) { m.requestTransportStop(); }},
        {"start wish",
         [](ABLLinkManager& m) {
             m.setIsPlaying(true);
             m.update();
         }},
        {"activation", [](ABLLinkManager& m) { m.setActive(true); }},
    };
    // A fresh manager per case, so wishes stored by one case cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = setUpManager();
        // The session reports 90, then moves to 93 without reporting it; any action that proposed
        // the stored or reported tempo would pull the session back to 90.
        fake->session.tempo = 90.0; // the session joined
        fake->deliverSessionTempo(90.0);
        fake->session.tempo = 93.0; // a peer's later change, not yet reported
        c.act(*manager);
        EXPECT_TRUE(fake->tempoCalls.empty());
        EXPECT_EQ(fake->session.tempo, 93.0);
    }
}

TEST_F(ABLLinkManagerTest, ASessionAloneHoldsTheGivenTempoAndASharedOneHearsNothing)
{
    struct Case {
        bool enabled;
        bool connected;
        double tempo;
    };
    // Not connected: the session is set to 77 with one application commit, whether or not Link is
    // enabled. Connected: the session keeps its 100 and nothing is committed.
    for (const Case c : {Case{true, false, 77.0}, Case{false, false, 77.0}, Case{true, true, 100.0}}) {
        SCOPED_TRACE(std::to_string(c.enabled) + " " + std::to_string(c.connected));
        auto manager = setUpManager();
        fake->enabled = c.enabled;
        fake->connected = c.connected;
        manager->holdTempoWhileAlone(77.0);
        EXPECT_EQ(fake->session.tempo, c.tempo);
        EXPECT_EQ(fake->appCommits, c.connected ? 0 : 1);
        // Never left pending for a later update.
        manager->requestTransportStart();
        EXPECT_EQ(fake->session.tempo, c.tempo);
    }
}

TEST_F(ABLLinkManagerTest, UpdateUsesTheApplicationSessionPairAndLeavesTheAudioPairToTheRenderThread)
{
    auto manager = setUpManager();
    // A proposal applied by update uses one application capture and commit; the audio counters
    // stay at zero because only captureTimeline uses that pair.
    manager->setBpm(99.0);
    manager->update();
    EXPECT_EQ(fake->appCommits, 1);
    EXPECT_EQ(fake->audioCaptures, 0);
    EXPECT_EQ(fake->audioCommits, 0);
    EXPECT_EQ(fake->session.tempo, 99.0);
}

TEST_F(ABLLinkManagerTest, ProposeTempoReachesTheSessionAtOnce)
{
    auto manager = setUpManager();
    // Unlike setBpm, which waits for update, this calls the session immediately.
    manager->proposeTempo(87.5);
    ASSERT_EQ(fake->tempoCalls.size(), 1u);
    EXPECT_EQ(fake->tempoCalls.back().bpm, 87.5);
    EXPECT_EQ(fake->session.tempo, 87.5);
}

TEST_F(ABLLinkManagerTest, TransportStartIsScheduledAfterTheOutputLatencyWithBeatZeroOnIt)
{
    // 0.012 s × 1e9 ticks per second = 12,000,000 ticks, so the start, the tempo and the beat
    // request are all scheduled at now + 12,000,000.
    outputLatency = 0.012;
    auto manager = setUpManager();
    // Loads the 12 ms latency into the record before the wishes are applied.
    manager->handleRouteChange();
    manager->setQuantum(3.0);
    manager->setIsPlaying(true);
    manager->setBpm(110.0);
    manager->update();

    // One start call, and one request for beat 0 at the quantum of 3 set above.
    ASSERT_EQ(fake->transportCalls.size(), 1u);
    EXPECT_TRUE(fake->transportCalls[0].isPlaying);
    EXPECT_EQ(fake->transportCalls[0].hostTime, now + 12'000'000);
    ASSERT_EQ(fake->beatRequests.size(), 1u);
    EXPECT_EQ(fake->beatRequests[0].beat, 0.0);
    EXPECT_EQ(fake->beatRequests[0].quantum, 3.0);
    EXPECT_EQ(fake->tempoCalls.at(0).hostTime, now + 12'000'000);
    EXPECT_TRUE(manager->linkData()->isPlaying);
    EXPECT_TRUE(manager->isPlaying());

    // The start wish was consumed, so a second update repeats neither call.
    manager->update();
    EXPECT_EQ(fake->transportCalls.size(), 1u);
    EXPECT_EQ(fake->beatRequests.size(), 1u);
}

TEST_F(ABLLinkManagerTest, RequestsMatchingTheSessionMakeNoTransportCall)
{
    struct Case {
        bool sessionPlays;
        bool request; // start (true) or stop
    };
    // A playing session with a start wish, or a stopped session with a stop wish: the wish already
    // holds, so no transport call is made.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.sessionPlays);
        auto manager = setUpManager();
        fake->session.isPlaying = c.sessionPlays;
        manager->setIsPlaying(c.request);
        manager->update();
        EXPECT_TRUE(fake->transportCalls.empty());
    }
}

TEST_F(ABLLinkManagerTest, ASessionStoppedByAPeerClearsTheStoredStateWithoutATransportCall)
{
    auto manager = setUpManager();
    manager->setIsPlaying(true);
    manager->update();
    ASSERT_TRUE(manager->linkData()->isPlaying);

    // A peer stopping the session is mirrored into isPlaying on the next update, without the
    // manager calling the transport itself.
    fake->session.isPlaying = false; // a peer stops the session
    fake->transportCalls.clear();
    manager->update();
    EXPECT_FALSE(manager->linkData()->isPlaying);
    EXPECT_TRUE(fake->transportCalls.empty());

    // A later stop wish now matches the stopped session, so it sends nothing either.
    manager->setIsPlaying(false);
    manager->update();
    EXPECT_TRUE(fake->transportCalls.empty());
}

TEST_F(ABLLinkManagerTest, ASessionStartedByAPeerRequestsBeatZeroAtItsStart)
{
    auto manager = setUpManager();
    // Update finds the session playing without having asked for it, so it requests beat 0 at the
    // default quantum of 4 but makes no transport call.
    fake->session.isPlaying = true;
    manager->update();
    EXPECT_TRUE(fake->transportCalls.empty());
    ASSERT_EQ(fake->beatRequests.size(), 1u);
    EXPECT_EQ(fake->beatRequests[0].quantum, 4.0);
    EXPECT_TRUE(manager->linkData()->isPlaying);
}

TEST_F(ABLLinkManagerTest, AnUpdateWithoutACapturableStateKeepsTheWishesPending)
{
    auto manager = setUpManager();
    manager->setBpm(140.0);
    // While capture fails, update leaves the 140 proposal in the shared record; the next update
    // that can capture applies it.
    fake->capturable = false;
    manager->update();
    EXPECT_TRUE(fake->tempoCalls.empty());
    EXPECT_EQ(manager->linkData()->sharedEngineData.proposeBpm, 140.0);

    fake->capturable = true;
    manager->update();
    ASSERT_EQ(fake->tempoCalls.size(), 1u);
    EXPECT_EQ(fake->tempoCalls[0].bpm, 140.0);
}

TEST_F(ABLLinkManagerTest, TakingTheEngineDataWhileTheLockIsHeldTakesNoWishAndKeepsThemPending)
{
    // 2 ms becomes 2,000,000 ticks, which the first take copies into the local record along with
    // quantum 6.
    outputLatency = 0.002;
    auto manager = setUpManager();
    manager->handleRouteChange();
    manager->setQuantum(6.0);
    ASSERT_TRUE(manager->takeEngineData().has_value()); // the latency and quantum reach the local record
    // These wishes land in the shared record, which a take can only empty while holding the lock.
    manager->setBpm(150.0);
    manager->setIsPlaying(true);

    std::optional<ABLEngineData> taken;
    {
        // With the lock held elsewhere the take still succeeds, but it returns the local record:
        // sentinel tempo and beat, no start or stop, yet the last latency and quantum.
        std::lock_guard held(manager->lock());
        // A try-lock from this thread on a held std::mutex is undefined; take it elsewhere.
        std::thread other([&] { taken = manager->takeEngineData(); });
        other.join();
    }
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->proposeBpm, ABLLinkManager::INVALID_BPM);
    EXPECT_EQ(taken->resetToBeatTime, ABLLinkManager::INVALID_BEAT_TIME);
    EXPECT_FALSE(taken->requestStart);
    EXPECT_FALSE(taken->requestStop);
    EXPECT_EQ(taken->outputLatency, 2'000'000u);
    EXPECT_EQ(taken->quantum, 6.0);

    const ABLEngineData& shared = manager->linkData()->sharedEngineData;
    EXPECT_EQ(shared.proposeBpm, 150.0);
    EXPECT_TRUE(shared.requestStart);

    // An uncontended take moves the wishes out and resets the shared record, so each wish is
    // delivered once.
    const std::optional<ABLEngineData> free = manager->takeEngineData();
    EXPECT_EQ(free->proposeBpm, 150.0);
    EXPECT_TRUE(free->requestStart);
    EXPECT_EQ(manager->linkData()->sharedEngineData.proposeBpm, ABLLinkManager::INVALID_BPM);
    EXPECT_FALSE(manager->linkData()->sharedEngineData.requestStart);
}

TEST_F(ABLLinkManagerTest, RouteChangeLatencyIsCountedInHostTicks)
{
    struct Case {
        double seconds;
        std::uint32_t numerator;
        std::uint32_t denominator;
        std::uint32_t ticks;
    };
    // Ticks = seconds × 1e9 × denominator ÷ numerator, for example 0.005 × 1e9 × 3 ÷ 125 =
    // 120,000. Negative and NaN values give 0, and results past 32 bits saturate at 4,294,967,295.
    const Case cases[] = {
        {0.005, 1, 1, 5'000'000},         // nanosecond host ticks
        {0.005, 125, 3, 120'000},         // 24,000,000 ticks per second
        {0.0123456789, 1, 1, 12'345'678}, // truncated toward zero
        {-0.01, 1, 1, 0},                 // a device that reports nonsense
        {std::nan(""), 1, 1, 0},
        {10.0, 1, 1, 4'294'967'295u}, // beyond 32 bits of nanoseconds
        {INFINITY, 1, 1, 4'294'967'295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        outputLatency = c.seconds;
        ABLLinkManager manager(host(c.numerator, c.denominator));
        manager.setup(100.0, 4.0);
        // Posts through the notification center instead of calling handleRouteChange, so the
        // manager's own subscription is exercised; the handler runs from the main queue, hence
        // runPending.
        platform::NotificationCenter::defaultCenter().post(platform::AudioSession::routeChangeNotification);
        main->runPending();
        EXPECT_EQ(manager.linkData()->sharedEngineData.outputLatency, c.ticks);
    }
}

TEST_F(ABLLinkManagerTest, ListenersAreRemovedByIdentity)
{
    ABLLinkManager manager(host());
    // A listener built outside the manager is never found, even with the same kind of callback.
    const ABLLinkManagerListener stranger(ABLLinkManagerListenerType::activation([](bool) {}));
    EXPECT_FALSE(manager.remove(stranger));

    const auto first = manager.add(ABLLinkManagerListenerType::tempo([](double, double) {}));
    const auto second = manager.add(ABLLinkManagerListenerType::tempo([](double, double) {}));
    // Each add gets a distinct id, 36 characters long.
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.id.size(), 36u);
    EXPECT_FALSE(manager.remove(stranger));
    EXPECT_EQ(manager.listeners().size(), 2u);

    // Removal matches by id and reports whether anything was removed, so removing the same
    // listener twice returns false the second time.
    EXPECT_TRUE(manager.remove(first));
    ASSERT_EQ(manager.listeners().size(), 1u);
    EXPECT_EQ(manager.listeners()[0], second);
    EXPECT_FALSE(manager.remove(first));
    manager.removeAllListeners();
    EXPECT_TRUE(manager.listeners().empty());
}

TEST_F(ABLLinkManagerTest, LinkEventsReachTheListenersOfTheirKindInOrder)
{
    auto manager = setUpManager();
    std::vector<std::string> calls;
    manager->add(ABLLinkManagerListenerType::tempo([&](double tempo, double quantum) {
        calls.push_back("tempo " + std::to_string(tempo) + " " + std::to_string(quantum));
    }));
    manager->add(ABLLinkManagerListenerType::activation(
        [&](bool on) { calls.push_back(std::string("on ") + (on ? "1" : "0")); }));
    manager->add(ABLLinkManagerListenerType::connection(
        [&](bool connected) { calls.push_back(std::string("connected ") + (connected ? "1" : "0")); }));
    manager->add(ABLLinkManagerListenerType::tempo([&](double, double) { calls.push_back("second tempo"); }));

    // Each event reaches only listeners of its kind, in the order they were added; tempo listeners
    // also receive the current quantum of 4.
    fake->deliverSessionTempo(90.0);
    fake->deliverIsEnabled(false);
    fake->deliverIsConnected(true);

    const std::vector<std::string> expected = {"tempo 90.000000 4.000000", "second tempo", "on 0", "connected 1"};
    EXPECT_EQ(calls, expected);
    // The session's tempo is not sent back to it.
    EXPECT_EQ(manager->linkData()->sharedEngineData.proposeBpm, ABLLinkManager::INVALID_BPM);
}

TEST_F(ABLLinkManagerTest, TransportRequestsNeedLinkTurnedOnByTheUser)
{
    auto manager = setUpManager();
    // With Link disabled, a start request neither captures session state nor stores a wish.
    fake->enabled = false;
    manager->requestTransportStart();
    EXPECT_EQ(fake->appCaptures, 0);
    EXPECT_FALSE(manager->linkData()->sharedEngineData.requestStart);

    fake->enabled = true;
    manager->requestTransportStart();
    ASSERT_EQ(fake->transportCalls.size(), 1u);
    EXPECT_TRUE(fake->transportCalls[0].isPlaying);

    // Stop also calls the transport immediately and clears the stored playing flag.
    manager->requestTransportStop();
    ASSERT_EQ(fake->transportCalls.size(), 2u);
    EXPECT_FALSE(fake->transportCalls[1].isPlaying);
    EXPECT_FALSE(manager->linkData()->isPlaying);
}

TEST_F(ABLLinkManagerTest, TheRenderThreadReadsTheSessionThroughTheAudioCaptureOnlyWhenConnected)
{
    ABLLinkManager manager(host());
    LinkTimeline timeline;
    // Before setup there is no link to read.
    EXPECT_FALSE(manager.captureTimeline(now, 4.0, timeline));

    manager.setup(100.0, 4.0);
    fake->session = {150.0, now, 8.0, false, 0};
    fake->connected = false;
    EXPECT_FALSE(manager.captureTimeline(now, 4.0, timeline));

    fake->connected = true;
    // 200 ms later at 150 bpm is 2.5 beats per second × 0.2 s = 0.5 beats past beat 8, giving 8.5.
    ASSERT_TRUE(manager.captureTimeline(now + 200'000'000, 4.0, timeline));
    EXPECT_EQ(timeline.tempo, 150.0);
    EXPECT_DOUBLE_EQ(timeline.beat, 8.5);
    // The audio pair is captured but never committed, and the application pair is untouched.
    EXPECT_GE(fake->audioCaptures, 1);
    EXPECT_EQ(fake->audioCommits, 0);
    EXPECT_EQ(fake->appCaptures, 0);
}

TEST_F(ABLLinkManagerTest, ATimelineTheEngineCannotFollowIsIgnored)
{
    auto manager = setUpManager();
    // Zero, negative, NaN and infinite tempos are each refused, leaving captureTimeline false.
    for (double tempo : {0.0, -60.0, std::nan(""), double(INFINITY)}) {
        SCOPED_TRACE(tempo);
        fake->session.tempo = tempo;
        LinkTimeline timeline;
        EXPECT_FALSE(manager->captureTimeline(now + 1'000'000'000, 4.0, timeline));
    }
}

TEST_F(ABLLinkManagerTest, DebugLinesTellWhatTheUpdateDid)
{
    auto manager = setUpManager();
    manager->isDebugging = true;
    // Drops setup's output, so only the lines from setBpm and update are counted.
    console.clear();
    manager->setBpm(125.0);
    manager->update();
    const std::vector<std::string> lines = console.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "ABL: Set Bpm to 125.0");
    EXPECT_EQ(lines[1], "ABL: output propose bpm = 125.0");
    EXPECT_EQ(lines[2], "ABL: Proposed BPM = 125.0");
    // The beat value itself is not pinned, only the start of the line.
    EXPECT_EQ(lines[3].rfind("ABL: Current beat = ", 0), 0u);
}

} // namespace
} // namespace tactivo
