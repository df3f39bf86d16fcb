// The plug-in's tests with Link turned on: each runs itself again inside a
// private network namespace (only loopback), as the Link session tests do.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include "core/link/ABLLink.h"
#include "core/link/ABLLinkSettingsViewController.h"
#include "platform/foundation/HostTime.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/core/link/LinkPeer.h"
#include "tests/core/link/LinkPrivateNetworkTest.h"

namespace tactivo::testing {

// The plug-in's two Link switches (Link, and its start and stop) turned on
// as its Link tab turns them on, in the plug-in's own settings under the
// test's folders. Only inside the private namespace.
inline void turnPlugInLinkOn()
{
    ASSERT_TRUE(insidePrivateNetwork());
    platform::UserDefaults::setProgramIdentifier("com.quorbel.Tactivo.TactivoAU");
    auto settings = platform::UserDefaults::standard();
    ASSERT_TRUE(settings);
    ABLLinkRef link = ABLLinkNewWithSettings(120.0, settings);
    auto tab = ABLLinkSettingsViewController::instance(link);
    tab->setEnabled(true);
    tab->setStartStopSyncEnabled(true);
    tab.reset();
    ABLLinkDelete(link);
    ASSERT_TRUE(settings->synchronize());
}

// Runs an instance block by block, each when the clock reaches it, as a
// sound card would have it (the engine follows a Link session by the host's
// clock), and notes when it rendered each block. Like a host's audio thread
// it asks for real-time priority: the instance reads the clock when its
// block renders, and a block woken late near a beat costs that beat's click,
// which on a busy machine an ordinary thread's wake-ups would do beat after
// beat.
class PacedHost {
public:
    // `render` appends one block of the instance's left output.
    PacedHost(double rate, std::uint32_t block, std::function<void(std::vector<float>& left)> render)
        : rate_(rate), block_(block), render_(std::move(render)), thread_([this] {
              sched_param parameters{};
              parameters.sched_priority = 10;
              // Where the system grants it.
              ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &parameters);
              // The default 50 us timer slack would make every wake-up that late.
              ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
              const auto start = std::chrono::steady_clock::now();
              for (std::uint64_t blocks = 0; !stop_.load(); ++blocks) {
                  std::this_thread::sleep_until(start + std::chrono::duration<double>(blocks * block_ / rate_));
                  hostTimes_.push_back(platform::HostTime::now());
                  render_(left_);
                  frames_.store(left_.size());
              }
          })
    { }

    ~PacedHost() { finish(); }
    PacedHost(const PacedHost&) = delete;
    PacedHost& operator=(const PacedHost&) = delete;

    std::uint64_t frames() const { return frames_.load(); }

    // Runs until `seconds` more of output are rendered, calling `meanwhile`
    // (the UI's idle call, say) as it waits.
    void playFor(double seconds, const std::function<void()>& meanwhile = {}) const
    {
        const std::uint64_t until = frames() + static_cast<std::uint64_t>(seconds * rate_);
        while (frames() < until) {
            if (meanwhile)
                meanwhile();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Stops the rendering; the output is the caller's from here on.
    const std::vector<float>& finish()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
        return left_;
    }

    // Once finished: the host time of a frame, in seconds, as the plug-in
    // was told it (that of its block, plus the frames before it there).
    double secondsAt(std::uint64_t frame) const
    {
        return platform::HostTime::toSeconds(hostTimes_.at(frame / block_)) +
               static_cast<double>(frame % block_) / rate_;
    }

private:
    const double rate_;
    const std::uint32_t block_;
    const std::function<void(std::vector<float>& left)> render_;
    std::vector<float> left_;
    std::vector<std::uint64_t> hostTimes_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> frames_{0};
    std::thread thread_;
};

} // namespace tactivo::testing
