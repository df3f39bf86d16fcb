// With Link on, another peer's start plays an instance whose interface never
// opened. Opening the interface then leaves the instance playing, and the
// session with it: a musician who opens the plug-in's window in the middle
// of a song stops nobody. Choosing another metronome stops both as always.
// Stopped in a session, the interface shows and steps from its tempo.
#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/screens/main/StartStopButton.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "auext/AudioUnitViewController.h"
#include "auext/lv2/PluginEditor.h"
#include "auext/lv2/PluginInstance.h"
#include "auext/lv2/PluginUI.h"
#include "core/model/Metronome.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "tests/auext/lv2/LV2TestSupport.h"
#include "tests/auext/lv2/PluginLinkSupport.h"
#include "tests/core/link/LinkPeerEntry.h"
#include "tools/lv2host/LV2Host.h"

namespace tactivo::lv2 {
namespace {

const auto* folders = ::testing::AddGlobalTestEnvironment(new tactivo::testing::PluginFolders);

constexpr double rate = 48000.0;
constexpr std::uint32_t block = 256;
// Not the stored metronome's: the instance plays that at the session's.
constexpr int sessionTempo = 90;

// The titles of the start/stop buttons the interface shows.
std::vector<std::string> startStopTitles(QWidget& view)
{
    std::vector<std::string> titles;
    // The button has no meta-object of its own for findChildren to match.
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        if (auto* button = dynamic_cast<StartStopButton*>(widget))
            titles.push_back(button->title().toStdString());
    }
    return titles;
}

// The first stretch of `length` frames of `samples` in [from, to) that
// holds no sound, if any.
std::optional<std::size_t> silentStretch(const std::vector<float>& samples, std::size_t from, std::size_t to,
                                         std::size_t length)
{
    for (std::size_t start = from; start + length <= to; start += length) {
        if (tactivo::testing::silent({samples.begin() + static_cast<std::ptrdiff_t>(start),
                                      samples.begin() + static_cast<std::ptrdiff_t>(start + length)}))
            return start;
    }
    return std::nullopt;
}

TEST(PluginLinkUI, OpeningTheInterfaceOnAnInstanceTheSessionPlaysKeepsBothPlaying)
{
    if (!tactivo::testing::inPrivateNetwork())
        return;
    // The other peer, started while this process runs no other thread.
    auto peer =
        std::make_unique<tactivo::testing::PeerProcess>(std::vector<std::string>{"--gtest_filter=LinkPeer.Serve"});
    ASSERT_TRUE(peer->running());
    tactivo::testing::turnPlugInLinkOn();
    MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(Metronome::defaultMetronome());
    ASSERT_TRUE(MetronomeUserDefaultsInterface::appGroupDefaults()->synchronize());

    lv2host::URIDMap urids;
    PluginInstance::Features features;
    features.map = urids.mapFeature();
    auto instance = PluginInstance::make(rate, TACTIVO_LV2_BUNDLE_DIR, features);
    ASSERT_TRUE(instance);
    std::vector<float> left(block), right(block);
    instance->connectPort(PluginInstance::outLeft, left.data());
    instance->connectPort(PluginInstance::outRight, right.data());
    instance->activate();
    std::atomic<bool> sounded{false};
    tactivo::testing::PacedHost host(rate, block, [&](std::vector<float>& output) {
        instance->run(block);
        output.insert(output.end(), left.begin(), left.end());
        if (!tactivo::testing::silent(left))
            sounded.store(true);
    });
    ASSERT_EQ(peer->ask("sync 1"), "ok");
    ASSERT_EQ(peer->ask("connect"), "connected");
    ASSERT_NE(peer->ask("tempo " + std::to_string(sessionTempo)), "");
    ASSERT_EQ(peer->ask("start"), "ok");
    // The first click comes on the session's next bar.
    for (int bars = 0; !sounded.load() && bars < 8; ++bars)
        host.playFor(60.0 / sessionTempo * 4.0);
    ASSERT_TRUE(sounded.load()) << "the session's start was not heard";

    auto ui = PluginUI::open(*instance, 0);
    ASSERT_TRUE(ui);
    const std::uint64_t openedAt = host.frames();
    const auto store = static_cast<PluginEditor*>(instance->editorState().get())->controller().mainStore();
    std::set<std::int64_t> beatsShown;
    host.playFor(4.0, [&] {
        ui->idle();
        beatsShown.insert(store->state()->appMetronomeState.metronomeState.curBeatInMeasure);
    });
    EXPECT_EQ(peer->ask("playing"), "1") << "the session";
    EXPECT_TRUE(store->state()->appMetronomeState.metronomeState.isPlaying);
    const std::vector<std::string> titles = startStopTitles(*ui->widget());
    EXPECT_FALSE(titles.empty());
    EXPECT_TRUE(std::all_of(titles.begin(), titles.end(), [](const std::string& t) { return t == "STOP"; }));
    EXPECT_GE(beatsShown.size(), 3u) << "the beat indicator's beats";
    const double tempo = std::stod(peer->ask("bpm"));

    // Another metronome chosen in the interface stops the instance and the
    // session.
    Metronome other = Metronome::defaultMetronome();
    other.setTimeSignatureNumerators({3});
    store->dispatch(TactivoActions::setMetronome(other));
    const std::uint64_t stoppedAt = host.frames();
    host.playFor(1.0, [&] { ui->idle(); });
    EXPECT_EQ(peer->ask("playing"), "0") << "the session";

    const std::vector<float>& output = host.finish();
    instance->deactivate();
    ui.reset();
    // A click on every beat until the stop. (A block a busy machine renders
    // late near a beat may cost that beat's click, as a late sound card
    // would: every two beats hold one.)
    const auto twoBeats = static_cast<std::size_t>(2.0 * rate * 60.0 / tempo);
    EXPECT_EQ(silentStretch(output, openedAt, stoppedAt, twoBeats), std::nullopt)
        << "the interface opened at frame " << openedAt << " and stopped it at " << stoppedAt << ", at " << tempo;
    // Then silence, but for the block the stop came in.
    EXPECT_TRUE(tactivo::testing::silent(output, stoppedAt + 2 * block));
}

// Joined to a session and stopped, the interface shows the session's tempo,
// its up arrow steps from it, and choosing another metronome moves nobody.
TEST(PluginLinkUI, StoppedInAPeersSessionTheInterfaceShowsItsTempoAndStepsFromIt)
{
    if (!tactivo::testing::inPrivateNetwork())
        return;
    auto peer =
        std::make_unique<tactivo::testing::PeerProcess>(std::vector<std::string>{"--gtest_filter=LinkPeer.Serve"});
    ASSERT_TRUE(peer->running());
    ASSERT_NE(peer->ask("tempo 100"), "");
    // Of two sessions that meet, the one founded more than half a second
    // before the other wins: the peer's.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    tactivo::testing::turnPlugInLinkOn();
    Metronome current = Metronome::defaultMetronome();
    current.setTempo(77.0f);
    MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(current);
    ASSERT_TRUE(MetronomeUserDefaultsInterface::appGroupDefaults()->synchronize());

    lv2host::URIDMap urids;
    PluginInstance::Features features;
    features.map = urids.mapFeature();
    auto instance = PluginInstance::make(rate, TACTIVO_LV2_BUNDLE_DIR, features);
    ASSERT_TRUE(instance);
    instance->activate();
    ASSERT_EQ(peer->ask("connect"), "connected");
    auto ui = PluginUI::open(*instance, 0);
    ASSERT_TRUE(ui);
    const auto store = static_cast<PluginEditor*>(instance->editorState().get())->controller().mainStore();
    const auto shown = [&] { return store->state()->appMetronomeState.metronome.bpm(); };
    const auto waitFor = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            ui->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };
    const auto peerReaches = [&](double bpm) {
        double seen = 0.0;
        waitFor([&] {
            seen = std::stod(peer->ask("bpm"));
            return std::fabs(seen - bpm) < 0.01;
        });
        return seen;
    };
    const auto up = [&] {
        store->dispatch(TactivoActions::upDownPressed(ControlType::upDown(), UpDownControlTypes::tempo, 5));
    };

    EXPECT_TRUE(waitFor([&] { return shown() == 100.0f; })) << "shown: " << shown();
    Metronome fast = Metronome::defaultMetronome();
    fast.setTempo(140.0f);
    store->dispatch(TactivoActions::setMetronome(fast));
    EXPECT_EQ(shown(), 100.0f);
    EXPECT_NEAR(std::stod(peer->ask("bpm")), 100.0, 0.01) << "the load moved the session";
    up();
    EXPECT_NEAR(peerReaches(105.0), 105.0, 0.01) << "up from the session's 100";

    ASSERT_NE(peer->ask("tempo 90"), "");
    EXPECT_TRUE(waitFor([&] { return shown() == 90.0f; })) << "shown: " << shown();
    up();
    EXPECT_NEAR(peerReaches(95.0), 95.0, 0.01) << "up from the peer's 90";
    EXPECT_EQ(shown(), 95.0f);
    EXPECT_FALSE(store->state()->appMetronomeState.metronomeState.isPlaying);
    instance->deactivate();
    ui.reset();
}

} // namespace
} // namespace tactivo::lv2
