/*
 * Tests ObservedSubdivisionManager, which wraps a manager's source and emits
 * currentMetronomeChanged. A change made on the main thread is announced at once, and a slot
 * reading currentMetronome sees the new value. A change from another thread is announced only when
 * the main queue runs, and never after the observer is gone. The MIDI bridge is reached through
 * the observer but held weakly, so it disappears when its owner does.
 */
#include "app/editors/ObservedSubdivisionManager.h"

#include "core/midi/MIDIBridge.h"
#include "core/model/Metronome.h"
#include "tests/support/FakeMIDIBridge.h"
#include "tests/support/FakeSubdivisionManager.h"
#include "tests/support/MainQueueRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tactivo {
namespace {

// Builds a metronome that differs only in tempo, so each notification can be told apart by bpm.
Metronome withTempo(float bpm)
{
    Metronome metronome;
    metronome.setTempo(bpm);
    return metronome;
}

class ObservedSubdivisionManagerTest : public ::testing::Test {
protected:
    testing::MainQueueRunner runner;
};

TEST_F(ObservedSubdivisionManagerTest, AWidgetReadingOnTheNotificationSeesTheNewMetronome)
{
    auto manager = testing::FakeSubdivisionManager::make(withTempo(100));
    ObservedSubdivisionManager observed(manager->source());
    std::vector<float> seen;
    QObject::connect(&observed, &ObservedSubdivisionManager::currentMetronomeChanged,
                     [&] { seen.push_back(observed.currentMetronome().bpm()); });
    EXPECT_EQ(observed.currentMetronome().bpm(), 100.0f);
    EXPECT_TRUE(seen.empty()); // subscribing is no change

    manager->setMetronome(withTempo(120));
    manager->setMetronome(withTempo(90));
    // Main-thread changes are announced at once and in order.
    EXPECT_EQ(seen, (std::vector<float>{120.0f, 90.0f}));
}

TEST_F(ObservedSubdivisionManagerTest, AChangeOnAnotherThreadIsAnnouncedOnTheMainQueue)
{
    auto manager = testing::FakeSubdivisionManager::make(withTempo(100));
    std::vector<float> seen;
    {
        ObservedSubdivisionManager observed(manager->source());
        QObject::connect(&observed, &ObservedSubdivisionManager::currentMetronomeChanged,
                         [&] { seen.push_back(observed.currentMetronome().bpm()); });
        // The change is made and joined on another thread; its notification waits on the main
        // queue.
        std::thread([&] { manager->setMetronome(withTempo(140)); }).join();
        EXPECT_TRUE(seen.empty());
        runner->runPending();
        EXPECT_EQ(seen, std::vector<float>{140.0f});

        // One more waits on the main queue when the observer goes.
        std::thread([&] { manager->setMetronome(withTempo(150)); }).join();
    }
    // The queued notification runs after the observer was destroyed and adds nothing.
    runner->runPending();
    EXPECT_EQ(seen, std::vector<float>{140.0f});
}

TEST_F(ObservedSubdivisionManagerTest, TheBridgeIsHeldWeaklyAndItsInputCanBeFedFromAnyThread)
{
    auto manager = testing::FakeSubdivisionManager::make();
    auto midi = std::make_unique<testing::FakeMIDIBridge>();
    manager->midiBridge = midi->bridge();
    ObservedSubdivisionManager observed(manager->source());
    // The observer hands out the same bridge the manager was given.
    ASSERT_EQ(observed.midiBridge(), midi->bridge());

    std::mutex mutex;
    std::vector<platform::MIDICommand> heard;
    // The listener runs on the feeding thread, so it guards its record with the mutex.
    observed.midiBridge()->setEventListenerCallback([&](const platform::MIDICommand& command) {
        std::lock_guard lock(mutex);
        heard.push_back(command);
    });
    const platform::MIDICommand note = testing::FakeMIDIBridge::noteOn(2, 60, 100);
    // feed reports true with a listener set.
    std::thread([&] { EXPECT_TRUE(midi->feed({note})); }).join();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(heard, std::vector<platform::MIDICommand>{note});
    }

    midi.reset();
    // Destroying the bridge's owner empties the observer's bridge, which shows it is held weakly.
    EXPECT_EQ(observed.midiBridge(), nullptr);
    // A manager that never had a bridge also gives none.
    ObservedSubdivisionManager without(testing::FakeSubdivisionManager::make()->source());
    EXPECT_EQ(without.midiBridge(), nullptr);
}

} // namespace
} // namespace tactivo
