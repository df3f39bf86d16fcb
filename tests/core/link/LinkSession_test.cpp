// Link between two processes. Each test runs itself again inside a private
// network namespace (only loopback); Link is never turned on outside one.

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/link/ABLLink.h"
#include "core/link/ABLLinkManager.h"
#include "platform/foundation/ManualRunner.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/core/link/LinkPeer.h"
#include "tests/core/link/LinkPrivateNetworkTest.h"
#include "tests/core/link/LinkPeerEntry.h"
#include "tests/support/TemporaryFolder.h"

namespace tactivo {
namespace {

using testing::inPrivateNetwork;
using testing::insidePrivateNetwork;
using testing::LinkParty;
using testing::PeerProcess;
using testing::pumpMainUntil;

std::unique_ptr<PeerProcess> startPeer()
{
    return std::make_unique<PeerProcess>(std::vector<std::string>{"--gtest_filter=LinkPeer.Serve"});
}

std::size_t openSockets()
{
    std::size_t count = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    while (dirent* entry = folder ? ::readdir(folder) : nullptr) {
        char target[256] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (::readlink(path.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("socket:", 0) == 0)
            ++count;
    }
    if (folder)
        ::closedir(folder);
    return count;
}

TEST(LinkSession, LinkTurnedOffOpensNoSocket)
{
    if (!inPrivateNetwork())
        return;
    testing::TemporaryFolder folder;
    auto settings = std::make_shared<platform::UserDefaults>(folder / "settings.plist");
    const std::size_t before = openSockets();

    ABLLinkRef link = ABLLinkNewWithSettings(120.0, settings);
    ABLLinkSetActive(link, false);
    ABLLinkSetActive(link, true);
    ABLLinkSetStartStopSyncEnabled(link, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(ABLLinkIsEnabled(link));
    EXPECT_EQ(openSockets(), before);

    // The count does see Link's sockets once the user turns it on.
    ABLLinkSetEnabled(link, true);
    EXPECT_TRUE(pumpMainUntil([&] { return openSockets() > before; }, 5.0));
    ABLLinkSetActive(link, false);
    ABLLinkDelete(link);
}

TEST(LinkSession, TheTwoSwitchesAreKeptInTheSettingsAndStartOff)
{
    if (!inPrivateNetwork())
        return;
    testing::TemporaryFolder folder;
    const auto file = folder / "settings.plist";
    {
        auto settings = std::make_shared<platform::UserDefaults>(file);
        ABLLinkRef link = ABLLinkNewWithSettings(120.0, settings);
        EXPECT_FALSE(ABLLinkIsEnabled(link));
        EXPECT_FALSE(ABLLinkIsStartStopSyncEnabled(link));
        ABLLinkSetEnabled(link, true);
        ABLLinkSetStartStopSyncEnabled(link, true);
        ABLLinkDelete(link);
        ASSERT_TRUE(settings->synchronize());
    }
    auto settings = std::make_shared<platform::UserDefaults>(file);
    EXPECT_TRUE(settings->boolForKey(ABLLinkEnabledKey));
    EXPECT_TRUE(settings->boolForKey(ABLLinkStartStopSyncEnabledKey));
    ABLLinkRef link = ABLLinkNewWithSettings(120.0, settings);
    EXPECT_TRUE(ABLLinkIsEnabled(link));
    EXPECT_TRUE(ABLLinkIsStartStopSyncEnabled(link));
    ABLLinkSetEnabled(link, false);
    EXPECT_FALSE(settings->boolForKey(ABLLinkEnabledKey));
    ABLLinkDelete(link);
}

TEST(LinkSession, ATempoThatIsNoBeatLengthNeverReachesTheSession)
{
    if (!inPrivateNetwork())
        return;
    ABLLinkRef link = ABLLinkNewWithSettings(120.0, nullptr);
    struct Case {
        double proposed;
        double tempo;
    };
    // Link keeps a session between 20 and 999 BPM.
    for (const Case c : {Case{std::nan(""), 120.0}, Case{INFINITY, 120.0}, Case{0.0, 120.0}, Case{-90.0, 120.0},
                         Case{5000.0, 999.0}, Case{1.0, 20.0}, Case{87.5, 87.5}}) {
        SCOPED_TRACE(c.proposed);
        ABLLinkSessionStateRef state = ABLLinkCaptureAppSessionState(link);
        ABLLinkSetTempo(state, 120.0, platform::HostTime::now());
        ABLLinkSetTempo(state, c.proposed, platform::HostTime::now());
        EXPECT_NEAR(ABLLinkGetTempo(state), c.tempo, 1e-3);
        ABLLinkCommitAppSessionState(link, state);
        // Link's own thread may still be applying an earlier commit, which
        // the app's state shows for a moment: decide on what it settles to.
        EXPECT_TRUE(pumpMainUntil(
            [&] { return std::abs(ABLLinkGetTempo(ABLLinkCaptureAppSessionState(link)) - c.tempo) < 1e-3; }, 5.0))
            << ABLLinkGetTempo(ABLLinkCaptureAppSessionState(link));
    }
    // Beat and host time convert both ways on the host clock.
    ABLLinkSessionStateRef state = ABLLinkCaptureAppSessionState(link);
    const std::uint64_t now = platform::HostTime::now();
    const double beat = ABLLinkBeatAtTime(state, now, 4.0);
    const double later = ABLLinkBeatAtTime(state, now + 1'000'000'000, 4.0);
    EXPECT_NEAR(later - beat, 87.5 / 60.0, 1e-4);
    EXPECT_NEAR(static_cast<double>(ABLLinkTimeAtBeat(state, beat, 4.0)), static_cast<double>(now), 2000.0);
    ABLLinkDelete(link);
}

TEST(LinkSession, DeliveriesQueuedForADeletedInstanceAreDropped)
{
    if (!inPrivateNetwork())
        return;
    auto party = std::make_unique<LinkParty>();
    int tempoCalls = 0;
    party->manager->add(ABLLinkManagerListenerType::tempo([&](double, double) { ++tempoCalls; }));
    auto peer = startPeer();
    ASSERT_EQ(peer->ask("connect"), "connected");
    ASSERT_TRUE(pumpMainUntil([&] { return party->manager->isConnected(); }, 10.0));
    pumpMainUntil([] { return false; }, 0.2);
    tempoCalls = 0;

    // The peer's tempo arrives on Link's thread; its delivery waits on the main queue.
    peer->send("tempo 141");
    auto runner = std::dynamic_pointer_cast<platform::ManualRunner>(platform::DispatchQueue::mainRunner());
    ASSERT_NE(runner, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runner->pendingCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(runner->pendingCount(), 0u);
    party.reset();
    runner->runPending();
    EXPECT_EQ(tempoCalls, 0);
    EXPECT_FALSE(peer->receive().empty());
}

TEST(LinkSession, TwoProcessesFindEachOtherAndShareTheTempo)
{
    if (!inPrivateNetwork())
        return;
    LinkParty party;
    std::vector<bool> connections;
    std::vector<std::pair<double, double>> tempos;
    party.manager->add(ABLLinkManagerListenerType::connection([&](bool on) { connections.push_back(on); }));
    party.manager->add(ABLLinkManagerListenerType::tempo([&](double bpm, double q) { tempos.push_back({bpm, q}); }));
    auto peer = startPeer();
    ASSERT_TRUE(peer->running());

    ASSERT_EQ(peer->ask("connect"), "connected");
    ASSERT_TRUE(pumpMainUntil([&] { return party.manager->isConnected(); }, 10.0));
    ASSERT_TRUE(pumpMainUntil([&] { return !connections.empty(); }, 10.0));
    EXPECT_TRUE(connections.back());
    EXPECT_EQ(ABLLinkGetPeerCount(party.manager->linkRef()), 1u);

    peer->ask("tempo 133");
    EXPECT_TRUE(pumpMainUntil([&] { return std::fabs(party.manager->bpm() - 133.0) < 0.01; }, 10.0))
        << party.manager->bpm();
    ASSERT_TRUE(pumpMainUntil([&] { return !tempos.empty() && std::fabs(tempos.back().first - 133.0) < 0.01; }, 5.0));
    EXPECT_EQ(tempos.back().second, 4.0);

    party.manager->proposeTempo(97.0);
    double seen = 0.0;
    pumpMainUntil(
        [&] {
            seen = std::stod(peer->ask("bpm"));
            return std::fabs(seen - 97.0) < 0.01;
        },
        10.0);
    EXPECT_NEAR(seen, 97.0, 0.01);

    // The user turns Link off here: the listeners and the settings page hear it.
    std::vector<bool> activations;
    std::vector<std::size_t> peerCounts;
    party.manager->add(ABLLinkManagerListenerType::activation([&](bool on) { activations.push_back(on); }));
    ABLLinkSetPeerCountCallback(
        party.manager->linkRef(),
        [](std::size_t count, void* context) { static_cast<std::vector<std::size_t>*>(context)->push_back(count); },
        &peerCounts);
    auto settingsPage = party.manager->settingsViewController();
    ASSERT_NE(settingsPage, nullptr);
    EXPECT_EQ(settingsPage->peerCount(), 1u);
    settingsPage->setEnabled(false);
    EXPECT_TRUE(pumpMainUntil([&] { return !connections.back() && !peerCounts.empty(); }, 10.0));
    EXPECT_EQ(activations, std::vector<bool>{false});
    EXPECT_EQ(peerCounts.back(), 0u);
    EXPECT_FALSE(party.manager->isConnected());
    EXPECT_EQ(settingsPage->peerCount(), 0u);
}

TEST(LinkSession, EnginesFollowingOneSessionClickWithinAMillisecond)
{
    if (!inPrivateNetwork())
        return;
    LinkParty party;
    auto peer = startPeer();
    ASSERT_EQ(peer->ask("connect"), "connected");
    ASSERT_TRUE(pumpMainUntil([&] { return party.manager->isConnected(); }, 10.0));
    ASSERT_EQ(party.startEngine(), "");
    ASSERT_EQ(peer->ask("engine"), "ok");

    // Both engines follow the session's beat once Link has measured the
    // peer's clock, however long that takes on a busy machine: the last three
    // clicks of ours, each against the nearest of theirs, decide.
    std::vector<std::uint64_t> ours;
    std::vector<double> offsets;
    double largest = 0.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        pumpMainUntil([] { return false; }, 0.25);
        ours = party.engine->onsets();
        const std::vector<std::uint64_t> theirs = testing::parseOnsets(peer->ask("onsets"));
        if (ours.size() < 5 || theirs.size() < 5)
            continue;
        offsets = testing::clickOffsets(ours, theirs, ours[ours.size() - 3]);
        largest = 0.0;
        for (double offset : offsets)
            largest = std::max(largest, std::fabs(offset));
    } while ((offsets.size() < 3 || largest >= 1'000'000.0) && std::chrono::steady_clock::now() < deadline);
    ASSERT_GE(offsets.size(), 3u);
    std::printf("Link click offset between the two engines: largest %.1f us over %zu clicks (first %.1f us)\n",
                largest / 1000.0, offsets.size(), offsets.front() / 1000.0);
    EXPECT_LT(largest, 1'000'000.0);
    // They click a beat apart at the session's tempo (100 BPM: 600 ms).
    const double period = static_cast<double>(ours.back() - ours[ours.size() - 2]);
    EXPECT_NEAR(period, 600e6, 0.5e6);
}

TEST(LinkSession, TransportCrossesOnlyWithStartStopSyncOnBothSides)
{
    if (!inPrivateNetwork())
        return;
    LinkParty party;
    auto peer = startPeer();
    ASSERT_EQ(peer->ask("connect"), "connected");
    ASSERT_TRUE(pumpMainUntil([&] { return party.manager->isConnected(); }, 10.0));

    struct Case {
        bool ourSync;
        bool theirSync;
        bool crosses;
    };
    // Link keeps the session's transport even while our sync is off and hands
    // it over when sync is turned on: a case that turns ours on must not follow
    // one whose peer transport may still be on its way, so ours stays off from
    // the first case that lets the peer's transport out.
    for (const Case c :
         {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}, Case{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.ourSync) + " " + std::to_string(c.theirSync));
        party.setStartStopSync(c.ourSync);
        ASSERT_EQ(peer->ask(std::string("sync ") + (c.theirSync ? "1" : "0")), "ok");
        party.transportHeard.clear();

        ASSERT_EQ(peer->ask("start"), "ok");
        // Link may hand the peer's client the session's older stopped state
        // once more before its own start reaches the session: it then plays.
        ASSERT_TRUE(pumpMainUntil([&] { return peer->ask("playing") == "1"; }, 10.0));
        const bool heard = pumpMainUntil([&] { return !party.transportHeard.empty(); }, c.crosses ? 10.0 : 1.5);
        EXPECT_EQ(heard, c.crosses);
        EXPECT_EQ(party.manager->isPlaying(), c.crosses);

        ASSERT_EQ(peer->ask("stop"), "ok");
        if (c.crosses) {
            EXPECT_TRUE(pumpMainUntil([&] { return party.transportHeard.size() == 2; }, 10.0));
            EXPECT_EQ(party.transportHeard, (std::vector<bool>{true, false}));
        }
        EXPECT_TRUE(pumpMainUntil([&] { return !party.manager->isPlaying(); }, 10.0));
    }

    // Our own start reaches the peer the same way.
    party.setStartStopSync(true);
    ASSERT_EQ(peer->ask("sync 1"), "ok");
    party.manager->requestTransportStart();
    std::string playing;
    pumpMainUntil(
        [&] {
            playing = peer->ask("playing");
            return playing == "1";
        },
        10.0);
    EXPECT_EQ(playing, "1");
}

} // namespace
} // namespace tactivo
