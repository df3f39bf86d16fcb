// With Link turned on, another peer's start plays an instance whose
// interface never opened: the current metronome as the interface would load
// it, its sounds and its MIDI notes, on the session's bars. The host renders
// at the rate of its clock, as a sound card would have it, and notes when it
// rendered each block.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/model/Metronome.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "tests/auext/lv2/LV2TestSupport.h"
#include "tests/auext/lv2/PluginLinkSupport.h"
#include "tests/core/link/LinkPeerEntry.h"
#include "tools/lv2host/LV2Host.h"

namespace tactivo {
namespace {

using lv2host::LV2Instance;
using lv2host::LV2World;
using lv2host::MIDIEvent;
using testing::noteOns;
using testing::soundStarts;

const auto* folders = ::testing::AddGlobalTestEnvironment(new testing::PluginFolders);

constexpr double rate = 48000.0;
constexpr std::uint32_t block = 256;

TEST(PluginLinkStart, AnotherPeersStartPlaysTheCurrentMetronomeWithoutTheInterface)
{
    if (!testing::inPrivateNetwork())
        return;
    // The other peer, started while this process runs no other thread.
    auto peer = std::make_unique<testing::PeerProcess>(std::vector<std::string>{"--gtest_filter=LinkPeer.Serve"});
    ASSERT_TRUE(peer->running());
    // The user's settings: Link and its start and stop on in the plug-in's
    // Link tab; as the current metronome, one whose downbeat sounds as audio
    // and as MIDI note 48 on the same frame (on a sound shorter than a beat,
    // so that each stands apart).
    testing::turnPlugInLinkOn();
    Metronome current = Metronome::MIDIdefaultMetronome();
    for (Subdivision& layer : current.subdivisions) {
        if (layer.subdivisionID == "downbeat")
            layer.sampleName = {"Woodblock (Medium)"};
    }
    MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(current);
    ASSERT_TRUE(MetronomeUserDefaultsInterface::appGroupDefaults()->synchronize());

    LV2World world;
    auto instance = LV2Instance::make(world, rate, block);
    ASSERT_TRUE(instance);
    instance->activate();
    testing::PacedHost player(rate, block, [&](std::vector<float>& left) { instance->render(block, block, left); });
    ASSERT_EQ(peer->ask("sync 1"), "ok");
    ASSERT_EQ(peer->ask("connect"), "connected");
    ASSERT_NE(peer->ask("tempo 120"), "");
    player.playFor(0.5);

    const std::uint64_t startedAt = player.frames();
    ASSERT_EQ(peer->ask("start"), "ok");
    player.playFor(9.0);
    const double tempo = std::stod(peer->ask("bpm"));
    const std::vector<float>& left = player.finish();
    instance->deactivate();

    // Nothing sounds before the session starts.
    for (std::uint64_t i = 0; i < startedAt; ++i)
        ASSERT_EQ(left[i], 0.0f) << "frame " << i;
    for (const MIDIEvent& event : instance->midiEvents())
        ASSERT_GE(event.frame, startedAt);

    // Then the metronome's downbeats, each heard and sent as MIDI on the same
    // frame, on the session's beats: by the host's clock, whole beats at the
    // session's tempo apart. (The engine follows the session's beat, not its
    // bar: a block rendered late near a beat may move a downbeat by a beat.)
    const std::vector<std::uint64_t> clicks = soundStarts(left, 1000);
    const std::vector<std::uint64_t> notes = noteOns(instance->midiEvents(), 48);
    ASSERT_GE(clicks.size(), 3u) << "session tempo " << tempo;
    EXPECT_EQ(notes, clicks);
    const double beat = 60.0 / tempo;
    for (std::size_t k = 1; k < clicks.size(); ++k) {
        const double beats = (player.secondsAt(clicks[k]) - player.secondsAt(clicks[k - 1])) / beat;
        EXPECT_GE(beats, 0.5) << "downbeat " << k;
        EXPECT_NEAR(beats, std::round(beats), 0.004) << "downbeat " << k;
    }
}

TEST(PluginLinkStart, ASessionsTempoStaysWhenAnInstanceJoinsItAndStarts)
{
    if (!testing::inPrivateNetwork())
        return;
    constexpr double sessionTempo = 100.0;
    auto peer = std::make_unique<testing::PeerProcess>(std::vector<std::string>{"--gtest_filter=LinkPeer.Serve"});
    ASSERT_TRUE(peer->running());
    ASSERT_NE(peer->ask("tempo " + std::to_string(sessionTempo)), "");
    ASSERT_EQ(peer->ask("sync 1"), "ok");
    // Of two Link sessions that meet, the one founded more than half a
    // second before the other wins: the peer's here, as when a session runs
    // before the host loads the plug-in.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    testing::turnPlugInLinkOn();
    Metronome current = Metronome::defaultMetronome();
    current.setTempo(77.0f);
    MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(current);
    ASSERT_TRUE(MetronomeUserDefaultsInterface::appGroupDefaults()->synchronize());

    LV2World world;
    auto instance = LV2Instance::make(world, rate, block);
    ASSERT_TRUE(instance);
    instance->activate();
    std::atomic<bool> sounded{false};
    testing::PacedHost player(rate, block, [&](std::vector<float>& left) {
        const std::size_t before = left.size();
        instance->render(block, block, left);
        if (std::any_of(left.begin() + static_cast<std::ptrdiff_t>(before), left.end(),
                        [](float sample) { return sample != 0.0f; }))
            sounded.store(true);
    });
    ASSERT_EQ(peer->ask("connect"), "connected");
    player.playFor(1.0);
    EXPECT_NEAR(std::stod(peer->ask("bpm")), sessionTempo, 0.01) << "after the instance joined";

    // The peer's start starts the instance, whose own start reaches the session.
    ASSERT_EQ(peer->ask("start"), "ok");
    for (int beats = 0; !sounded.load() && beats < 16; ++beats)
        player.playFor(60.0 / sessionTempo);
    EXPECT_TRUE(sounded.load()) << "the session's start was not heard";
    player.playFor(1.0);
    EXPECT_NEAR(std::stod(peer->ask("bpm")), sessionTempo, 0.01) << "after the instance started";
    player.finish();
    instance->deactivate();
}

} // namespace
} // namespace tactivo
