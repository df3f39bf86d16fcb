#include "core/engine/EngineEventTranslator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/engine/EngineEventDelivery.h"
#include "core/engine/inspector/MetronomeEventStorage.h"
#include "core/engine/render/EngineRenderState.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunner.h"

namespace tactivo {
namespace {

using platform::DispatchQueue;
using platform::ManualRunner;

class TranslatorDelegate : public MetronomeDelegate {
public:
    void notifyOfEvent(const MetronomeNotificationEvent& event) override { received.push_back(event); }

    // The delay each click carried, in order.
    std::vector<double> clickDelays() const
    {
        std::vector<double> delays;
        for (const auto& event : received) {
            if (const auto* passed = event.as<MetronomeNotificationEvent::SubdivisionPassed>())
                delays.push_back(passed->delay);
            if (const auto* lit = event.as<MetronomeNotificationEvent::HighlightSubdivision>())
                delays.push_back(lit->delay);
        }
        return delays;
    }

    std::vector<MetronomeNotificationEvent> received;
};

constexpr std::uint64_t millisecond = 1'000'000;
// When the drain runs, on the host clock.
constexpr std::uint64_t drainTime = 100'000 * millisecond;

class EngineEventTranslatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DispatchQueue::setMainRunner(runner);
        delivery.setDelegate(delegate);
        key = keys.keyFor("A");
    }
    void TearDown() override { DispatchQueue::setMainRunner(nullptr); }

    std::vector<double> drainedDelays()
    {
        translator.drain(render, drainTime);
        runner->runPending();
        return delegate->clickDelays();
    }

    std::shared_ptr<ManualRunner> runner = std::make_shared<ManualRunner>();
    std::shared_ptr<TranslatorDelegate> delegate = std::make_shared<TranslatorDelegate>();
    SubdivisionKeys keys;
    EngineEventDelivery delivery;
    MetronomeEventStorage storage;
    EngineEventTranslator translator{keys, delivery, storage};
    EngineRenderState render{48000.0};
    std::uint32_t key = 0;
};

// The drain runs a display frame apart while playing: a click rendered
// early in that frame must still light when it sounds, not a frame late.
TEST_F(EngineEventTranslatorTest, ClickDelaysCountFromTheirCycleNotFromTheDrain)
{
    struct Case {
        const char* what;
        std::uint64_t cycleStart;
        double delay;
        double delivered;
    };
    const Case cases[] = {
        {"no host time", 0, 0.05, 0.05},
        {"30 ms before the drain", drainTime - 30 * millisecond, 0.05, 0.02},
        {"sounded before the drain", drainTime - 80 * millisecond, 0.05, 0.0},
        {"a clock running ahead", drainTime + 5 * millisecond, 0.05, 0.05},
        {"too far back for this clock", drainTime - 10'000 * millisecond, 0.05, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delegate->received.clear();
        render.pushEvent(EngineEvent::CycleStart{c.cycleStart});
        render.pushEvent(EngineEvent::SubdivisionPassed{key, c.delay, 3});
        render.pushEvent(EngineEvent::HighlightSubdivision{key, c.delay});
        const std::vector<double> delays = drainedDelays();
        ASSERT_EQ(delays.size(), 2u);
        EXPECT_NEAR(delays[0], c.delivered, 1e-9);
        EXPECT_NEAR(delays[1], c.delivered, 1e-9);
    }
}

TEST_F(EngineEventTranslatorTest, EachCycleInOneDrainCountsFromItsOwnStart)
{
    render.pushEvent(EngineEvent::CycleStart{drainTime - 16 * millisecond});
    render.pushEvent(EngineEvent::HighlightSubdivision{key, 0.020});
    render.pushBeatChanged(0.030);
    render.pushEvent(EngineEvent::CycleStart{drainTime - 6 * millisecond});
    render.pushEvent(EngineEvent::HighlightSubdivision{key, 0.010});

    const std::vector<double> delays = drainedDelays();
    ASSERT_EQ(delays.size(), 2u);
    EXPECT_NEAR(delays[0], 0.004, 1e-9);
    EXPECT_NEAR(delays[1], 0.004, 1e-9);

    // The beat waits 14 ms, not the 30 it had left when its cycle began.
    runner->advance(0.0139);
    EXPECT_EQ(delegate->received.size(), 2u);
    runner->advance(0.0002);
    ASSERT_EQ(delegate->received.size(), 3u);
    EXPECT_EQ(delegate->received.back().kind(), MetronomeNotificationEvent::Kind::beatChanged);
}

// The next drain's events belong to the last cycle seen until a new one starts.
TEST_F(EngineEventTranslatorTest, ACycleGoesOnAcrossDrains)
{
    render.pushEvent(EngineEvent::CycleStart{drainTime - 10 * millisecond});
    translator.drain(render, drainTime);
    render.pushEvent(EngineEvent::HighlightSubdivision{key, 0.050});
    const std::vector<double> delays = drainedDelays();
    ASSERT_EQ(delays.size(), 1u);
    EXPECT_NEAR(delays[0], 0.040, 1e-9);
}

// The drain skips frames until the last light it handed on comes near: the
// render side places the next beat's only after it.
TEST_F(EngineEventTranslatorTest, SaysWhenTheLastClickOrBeatItHandedOnIsDue)
{
    render.pushEvent(EngineEvent::CycleStart{drainTime - 16 * millisecond});
    render.pushEvent(EngineEvent::HighlightSubdivision{key, 0.020});
    render.pushEvent(EngineEvent::SubdivisionPassed{key, 0.200, 5});
    render.pushBeatChanged(0.030);
    render.pushEvent(EngineEvent::SubdivisionPassed{key, 0.005, 0});
    const std::uint64_t lastDue = translator.drain(render, drainTime).lastDue;
    EXPECT_NEAR(static_cast<double>(lastDue - drainTime), 184.0 * millisecond, 1000.0);

    // Only what sounded already: due now.
    render.pushEvent(EngineEvent::SubdivisionPassed{key, 0.005, 1});
    EXPECT_EQ(translator.drain(render, drainTime).lastDue, drainTime);

    // No click or beat: no such time.
    render.pushEvent(EngineEvent::TempoCommitted{120.0f, 1});
    EXPECT_EQ(translator.drain(render, drainTime).lastDue, 0u);
}

} // namespace
} // namespace tactivo
