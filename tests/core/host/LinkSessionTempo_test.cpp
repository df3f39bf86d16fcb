// A Link session's tempo belongs to those who set it. The program's bridge
// and the plug-in's join a session at its tempo and start in it without
// moving it, and a session of their own holds the metronome's tempo for a
// peer that joins. A real peer runs in another process; each test runs
// itself again inside a private network namespace (only loopback), as the
// Link session tests do.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/host/MetronomeToAuV3Bridge.h"
#include "core/host/MetronomeToEngineBridge.h"
#include "core/link/ABLLink.h"
#include "core/link/ABLLinkManager.h"
#include "tests/core/host/MetronomeAudioEngineFixture.h"
#include "tests/core/link/LinkPeer.h"
#include "tests/core/link/LinkPrivateNetworkTest.h"
#include "tests/core/link/LinkPeerEntry.h"

namespace tactivo {
namespace {

using testing::pumpMainUntil;

constexpr float metronomeTempo = 77.0f;
constexpr double peerTempo = 100.0;

// Link turns on with a session of its own, and of two sessions that meet the
// one founded more than half a second before the other wins.
void outliveTheOtherSession()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

std::unique_ptr<testing::PeerProcess> startLinkPeer()
{
    return std::make_unique<testing::PeerProcess>(std::vector<std::string>{"--gtest_filter=LinkPeer.Serve"});
}

enum class BridgeKind { program, plugIn };

// One bridge over a Link manager with Link and its start and stop turned on
// by the user (settings in memory), and the metronome loaded as the
// metronome middleware loads one.
class LinkedBridge {
public:
    explicit LinkedBridge(BridgeKind kind) : audio_(48000.0)
    {
        ABLLinkManagerHost host = ABLLinkManagerHost::system();
        host.makeLink = [](double bpm) {
            ABLLinkRef link = ABLLinkNewWithSettings(bpm, nullptr);
            ABLLinkSetEnabled(link, true);
            ABLLinkSetStartStopSyncEnabled(link, true);
            return link;
        };
        host.sampleRate = [] { return 48000.0; };
        host.outputLatency = [] { return 0.0; };
        auto link = std::make_shared<ABLLinkManager>(host);
        if (kind == BridgeKind::program) {
            program_ =
                std::make_unique<MetronomeToEngineBridge>(&audio_.session, audio_.midiBridge, audio_.manager, link);
        } else {
            MetronomeToAuV3Bridge::Options options;
            options.sampleRate = 48000.0;
            options.linkManager = link;
            options.drainMode = SubdivisionManager::EventDrainMode::manual;
            plugIn_ = std::make_unique<MetronomeToAuV3Bridge>(std::move(options));
        }
        bridge().subdivisionManager().currentMetronome =
            testing::metronomeWith(metronomeTempo, {testing::soundingLayer("Clave")});
    }

    ~LinkedBridge()
    {
        if (program_)
            program_->stop();
    }

    MetronomeBridge& bridge()
    {
        if (program_)
            return *program_;
        return *plugIn_;
    }
    ABLLinkManager& link() { return program_ ? program_->linkManager() : plugIn_->linkManager(); }
    SubdivisionManager& manager() { return bridge().subdivisionManager(); }

private:
    testing::AudioFixture audio_;
    std::unique_ptr<MetronomeToEngineBridge> program_;
    std::unique_ptr<MetronomeToAuV3Bridge> plugIn_;
};

class LinkSessionTempo : public ::testing::TestWithParam<BridgeKind> { };

TEST_P(LinkSessionTempo, JoiningAndStartingKeepTheSessionsTempo)
{
    if (!testing::inPrivateNetwork())
        return;
    auto peer = startLinkPeer();
    ASSERT_NE(peer->ask("tempo " + std::to_string(peerTempo)), "");
    ASSERT_EQ(peer->ask("sync 1"), "ok");
    outliveTheOtherSession();

    LinkedBridge ours(GetParam());
    ASSERT_EQ(peer->ask("connect"), "connected");
    ASSERT_TRUE(pumpMainUntil([&] { return ours.link().isConnected(); }, 10.0));
    EXPECT_TRUE(pumpMainUntil([&] { return std::fabs(ours.link().bpm() - peerTempo) < 0.01; }, 10.0))
        << ours.link().bpm();
    EXPECT_NEAR(std::stod(peer->ask("bpm")), peerTempo, 0.01) << "after the join";

    ours.bridge().start(MetronomeInputType::none, true, -1, -1);
    // The start reaches the peer with whatever else our side sent with it.
    std::string playing;
    pumpMainUntil(
        [&] {
            playing = peer->ask("playing");
            return playing == "1";
        },
        10.0);
    ASSERT_EQ(playing, "1");
    EXPECT_NEAR(std::stod(peer->ask("bpm")), peerTempo, 0.01) << "after our start";
    EXPECT_NEAR(ours.link().bpm(), peerTempo, 0.01);

    if (GetParam() == BridgeKind::program) {
        // The program's engine plays, and its metronome takes the session's tempo.
        float bpm = 0.0f;
        pumpMainUntil(
            [&] {
                ours.manager().drainEvents();
                bpm = ours.manager().currentMetronome.get().bpm();
                return std::fabs(bpm - peerTempo) < 0.01;
            },
            10.0);
        EXPECT_NEAR(bpm, peerTempo, 0.01);
    }
    ours.bridge().stop();
    EXPECT_NEAR(std::stod(peer->ask("bpm")), peerTempo, 0.01) << "after our stop";
}

TEST_P(LinkSessionTempo, APeerJoiningASessionOfOurOwnReadsTheMetronomesTempo)
{
    if (!testing::inPrivateNetwork())
        return;
    LinkedBridge ours(GetParam());
    // Link's own thread settles the enabling and the tempo held after it.
    EXPECT_TRUE(pumpMainUntil([&] { return std::fabs(ours.link().bpm() - metronomeTempo) < 0.01; }, 10.0))
        << ours.link().bpm();
    outliveTheOtherSession();

    auto peer = startLinkPeer();
    ASSERT_EQ(peer->ask("connect"), "connected");
    double seen = 0.0;
    pumpMainUntil(
        [&] {
            seen = std::stod(peer->ask("bpm"));
            return std::fabs(seen - metronomeTempo) < 0.01;
        },
        10.0);
    EXPECT_NEAR(seen, metronomeTempo, 0.01);
    EXPECT_NEAR(ours.link().bpm(), metronomeTempo, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Bridges, LinkSessionTempo, ::testing::Values(BridgeKind::program, BridgeKind::plugIn),
                         [](const ::testing::TestParamInfo<BridgeKind>& info) {
                             return info.param == BridgeKind::program ? "Program" : "PlugIn";
                         });

} // namespace
} // namespace tactivo
