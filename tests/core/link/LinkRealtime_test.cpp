// The render path following a real Link session (inside a private network
// namespace, one other peer connected) must not allocate, free or lock. This
// binary counts every allocation and mutex lock made on a counting thread.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <cstdlib>
#include <new>
#include <thread>

#include "tests/core/link/LinkPeer.h"
#include "tests/core/link/LinkPeerEntry.h"
#include "tests/support/RealtimeCounters.h"

namespace tactivo {
namespace {

using testing::LinkParty;
using testing::pumpMainUntil;

TEST(LinkRealtime, CountersSeeAllocationsAndLocksOnThisThread)
{
    counting = true;
    // Called directly: the compiler may drop a new-expression whose result is unused.
    void* probe = ::operator new(sizeof(int));
    ::operator delete(probe);
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    counting = false;
    EXPECT_GE(allocations.exchange(0), 1);
    EXPECT_GE(frees.exchange(0), 1);
    EXPECT_GE(locks.exchange(0), 1);
}

TEST(LinkRealtime, RenderingWithAConnectedSessionNeitherAllocatesNorLocks)
{
    if (!testing::insidePrivateNetwork()) {
        EXPECT_EQ(testing::runInPrivateNetwork({"--gtest_filter=LinkRealtime.RenderingWith*"}), "");
        return;
    }
    LinkParty party;
    testing::PeerProcess peer({"--gtest_filter=LinkPeer.Serve"});
    ASSERT_EQ(peer.ask("connect"), "connected");
    ASSERT_TRUE(pumpMainUntil([&] { return party.manager->isConnected(); }, 10.0));
    testing::ClickingEngine engine(party.manager.get());
    engine.manager.setupMetronome();
    engine.manager.setIsPlaying(true);
    pumpMainUntil([] { return false; }, 0.05);

    std::atomic<bool> done{false};
    std::atomic<int> followed{0};
    std::thread renderThread([&] {
        std::vector<float> left(256), right(256);
        float* buffers[] = {left.data(), right.data()};
        LinkTimeline probe;
        counting = true;
        for (int cycle = 0; cycle < 4000; ++cycle) {
            const std::uint64_t now = platform::HostTime::now();
            engine.manager.engine().render(256.0 * cycle, now, 256, buffers, 2);
            if (party.manager->captureTimeline(now, 1.0, probe))
                followed.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        counting = false;
        done = true;
    });

    float tempo = 100.0f;
    while (!done) {
        engine.manager.setTempo(tempo += 0.5f);
        peer.ask("tempo " + std::to_string(200.0f - tempo));
        pumpMainUntil([] { return false; }, 0.01);
    }
    renderThread.join();

    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_EQ(locks.load(), 0);
    EXPECT_GT(followed.load(), 3000);
}

} // namespace
} // namespace tactivo
