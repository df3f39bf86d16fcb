// With Link turned on, another peer's start plays an instance whose
// interface never opened: the current metronome as the interface would load
// it, its sounds and its MIDI notes, on the session's bars. The host renders
// at the rate of its clock, as a sound card would have it.

#include <gtest/gtest.h>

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

const auto* folders = ::testing::AddGlobalTestEnvironment(new testing::PluginFolders);

constexpr double rate = 48000.0;
constexpr std::uint32_t block = 256;

// Runs the instance block by block, each when the clock reaches it.
class Player {
public:
    explicit Player(LV2Instance& instance)
        : instance_(instance), thread_([this] {
              const auto start = std::chrono::steady_clock::now();
              for (std::uint64_t blocks = 0; !stop_.load(); ++blocks) {
                  std::this_thread::sleep_until(start + std::chrono::duration<double>(blocks * block / rate));
                  instance_.render(block, block, left_);
                  frames_.store(left_.size());
              }
          })
    { }

    ~Player() { finish(); }

    std::uint64_t frames() const { return frames_.load(); }

    // Runs until `seconds` more of output are rendered.
    void playFor(double seconds) const
    {
        const std::uint64_t until = frames() + static_cast<std::uint64_t>(seconds * rate);
        while (frames() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Stops the rendering; the output is the caller's from here on.
    const std::vector<float>& finish()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
        return left_;
    }

private:
    LV2Instance& instance_;
    std::vector<float> left_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> frames_{0};
    std::thread thread_;
};

// The first sample of each sound after at least `gap` silent frames.
std::vector<std::uint64_t> soundStarts(const std::vector<float>& samples, std::size_t gap)
{
    std::vector<std::uint64_t> starts;
    std::size_t quiet = gap;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0.0f) {
            ++quiet;
            continue;
        }
        if (quiet >= gap)
            starts.push_back(i);
        quiet = 0;
    }
    return starts;
}

std::vector<std::uint64_t> noteOns(const std::vector<MIDIEvent>& events, std::uint8_t note)
{
    std::vector<std::uint64_t> frames;
    for (const MIDIEvent& event : events) {
        if (event.bytes.size() == 3 && (event.bytes[0] & 0xF0) == 0x90 && event.bytes[1] == note && event.bytes[2] > 0)
            frames.push_back(event.frame);
    }
    return frames;
}

TEST(PluginLinkStart, AnotherPeersStartPlaysTheCurrentMetronomeWithoutTheInterface)
{
    if (!testing::inPrivateNetwork())
        return;
    // The user's settings: Link and its start and stop on in the plug-in's
    // Link tab; as the current metronome, one whose downbeat sounds as audio
    // and as MIDI note 48 on the same frame.
    testing::turnPlugInLinkOn();
    MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(Metronome::MIDIdefaultMetronome());
    ASSERT_TRUE(MetronomeUserDefaultsInterface::appGroupDefaults()->synchronize());

    auto peer = std::make_unique<testing::PeerProcess>(std::vector<std::string>{"--gtest_filter=LinkPeer.Serve"});
    ASSERT_TRUE(peer->running());
    LV2World world;
    auto instance = LV2Instance::make(world, rate, block);
    ASSERT_TRUE(instance);
    instance->activate();
    Player player(*instance);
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

    // Then a bar at the session's tempo between downbeats, each heard and
    // sent as MIDI on the same frame.
    const std::vector<std::uint64_t> clicks = soundStarts(left, 1000);
    const std::vector<std::uint64_t> notes = noteOns(instance->midiEvents(), 48);
    ASSERT_GE(clicks.size(), 3u) << "session tempo " << tempo;
    EXPECT_EQ(notes, clicks);
    const double bar = 4.0 * 60.0 / tempo * rate;
    for (std::size_t k = 1; k < clicks.size(); ++k)
        EXPECT_NEAR(static_cast<double>(clicks[k] - clicks[k - 1]), bar, 0.02 * bar) << "downbeat " << k;
}

} // namespace
} // namespace tactivo
