// The program's scene with Link turned on beside a real peer: joined to a
// session, stopped, it shows the session's tempo and steps from it, a load
// moves nobody, and the session never carries a tempo nobody chose. Each
// test runs itself again inside a private network namespace (only
// loopback), as the Link session tests do; the peer runs in another process.

#include "app/shell/SceneDelegate.h"

#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"
#include "core/host/MetronomeToEngineBridge.h"
#include "core/link/ABLLink.h"
#include "core/link/ABLLinkManager.h"
#include "core/model/Metronome.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/shell/SceneTestSupport.h"
#include "tests/core/link/LinkPeer.h"
#include "tests/core/link/LinkPrivateNetworkTest.h"
#include "tests/core/link/LinkPeerEntry.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/QtMainQueuePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tactivo::scene_link {
namespace {

constexpr float currentTempo = 77.0f;

// Of two sessions that meet, the one founded more than half a second before
// the other wins.
void outliveTheOtherSession()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

std::vector<double> numbers(const std::string& line)
{
    std::vector<double> values;
    std::istringstream words(line);
    for (double value = 0.0; words >> value;)
        values.push_back(value);
    return values;
}

class SceneDelegateLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::settleSceneBackgroundWork();
        platform::UserDefaults::resetForTesting();
    }
    void TearDown() override
    {
        scene.reset();
        testing::settleSceneBackgroundWork();
        platform::UserDefaults::resetForTesting();
    }

    // The user's settings: Link on in the program's Link page, and a current
    // metronome at 77.
    static void storeSettings()
    {
        auto settings = platform::UserDefaults::standard();
        ASSERT_TRUE(settings);
        settings->set(ABLLinkEnabledKey, platform::PropertyList(true));
        ASSERT_TRUE(settings->synchronize());
        Metronome current = Metronome::defaultMetronome();
        current.setTempo(currentTempo);
        MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(current);
        ASSERT_TRUE(MetronomeUserDefaultsInterface::appGroupDefaults()->synchronize());
    }

    void makeScene()
    {
        SceneDelegate::Options options;
        options.windowScene = false;
        options.initializeAudio = [](bool) {};
        scene = std::make_unique<SceneDelegate>(options);
    }

    float shown() const { return scene->mainStore()->state()->appMetronomeState.metronome.bpm(); }
    ABLLinkManager& link() const { return scene->audioBridge()->linkManager(); }
    void step(std::int64_t value) const
    {
        scene->mainStore()->dispatch(
            TactivoActions::upDownPressed(ControlType::upDown(), UpDownControlTypes::tempo, value));
    }
    bool waitFor(const std::function<bool()>& done) { return testing::pumpUntil(mainQueue, done); }
    // The peer's session tempo once it reaches `bpm`, or where it stayed.
    double peerReaches(testing::PeerProcess& peer, double bpm)
    {
        double seen = 0.0;
        waitFor([&] {
            seen = std::stod(peer.ask("bpm"));
            return std::fabs(seen - bpm) < 0.01;
        });
        return seen;
    }

    testing::MainQueueRunner mainQueue;
    std::unique_ptr<SceneDelegate> scene;
};

TEST_F(SceneDelegateLink, StoppedInAPeersSessionTheSceneShowsItsTempoStepsFromItAndLoadsMoveNobody)
{
    if (!testing::inPrivateNetwork())
        return;
    auto peer = std::make_unique<testing::PeerProcess>(std::vector<std::string>{"--gtest_filter=LinkPeer.Serve"});
    ASSERT_TRUE(peer->running());
    ASSERT_NE(peer->ask("tempo 100"), "");
    outliveTheOtherSession();
    storeSettings();

    makeScene();
    scene->configureScene();
    ASSERT_EQ(peer->ask("connect"), "connected");
    ASSERT_TRUE(waitFor([&] { return link().isConnected(); }));
    EXPECT_TRUE(waitFor([&] { return shown() == 100.0f; })) << "shown: " << shown();
    EXPECT_NEAR(peerReaches(*peer, 100.0), 100.0, 0.01) << "the join moved the session";

    // A saved metronome of 140 loaded while joined: the session keeps its
    // tempo, and the metronome shows it.
    Metronome saved = Metronome::defaultMetronome();
    saved.metronomeName = "Fast";
    saved.setTempo(140.0f);
    scene->mainStore()->dispatch(TactivoActions::setMetronome(saved));
    EXPECT_EQ(shown(), 100.0f);
    EXPECT_NEAR(std::stod(peer->ask("bpm")), 100.0, 0.01) << "the load moved the session";

    step(5);
    EXPECT_NEAR(peerReaches(*peer, 105.0), 105.0, 0.01) << "Up from the session's 100";
    EXPECT_EQ(shown(), 105.0f);

    // The peer moves the session while the scene is stopped.
    ASSERT_NE(peer->ask("tempo 90"), "");
    EXPECT_TRUE(waitFor([&] { return shown() == 90.0f; })) << "shown: " << shown();
    step(5);
    EXPECT_NEAR(peerReaches(*peer, 95.0), 95.0, 0.01) << "Up from the peer's 90";
    EXPECT_EQ(shown(), 95.0f);
    EXPECT_FALSE(scene->mainStore()->state()->appMetronomeState.metronomeState.isPlaying);
}

TEST_F(SceneDelegateLink, TheSessionAStartingSceneFoundsCarriesTheCurrentMetronomesTempoAlone)
{
    if (!testing::inPrivateNetwork())
        return;
    auto peer = std::make_unique<testing::PeerProcess>(std::vector<std::string>{"--gtest_filter=LinkPeer.Serve"});
    ASSERT_TRUE(peer->running());
    ASSERT_EQ(peer->ask("link 0"), "ok");
    storeSettings();

    // The scene is made, and its Link turned on, a moment before it loads
    // the current metronome; a peer that comes in between finds its session.
    makeScene();
    outliveTheOtherSession();
    ASSERT_EQ(peer->ask("link 1"), "ok");
    ASSERT_EQ(peer->ask("connect"), "connected");
    scene->configureScene();
    EXPECT_NEAR(peerReaches(*peer, currentTempo), currentTempo, 0.01);
    EXPECT_TRUE(waitFor([&] { return shown() == currentTempo; })) << "shown: " << shown();
    const double blank = Metronome().bpm();
    for (double heard : numbers(peer->ask("tempos")))
        EXPECT_GT(std::fabs(heard - blank), 0.01) << "the peer heard a blank metronome's tempo";
}

} // namespace
} // namespace tactivo::scene_link
