/*
 * Tests EngineHandOver, which carries EngineProgram objects from the main side to the render
 * thread and carries state reports back. publish queues a program, and beginCycle applies, in
 * publish order, the edits of every program published since the last cycle, returning false when
 * there is none. Programs the render thread has moved past are freed by freeRetired on the main
 * side, not by beginCycle. reportState and latestState carry a state copy together with the edit
 * sequence it reflects.
 */
#include "core/engine/render/EngineHandOver.h"

#include <gtest/gtest.h>

#include "core/engine/render/EngineRenderState.h"

namespace tactivo {
namespace {

// Wraps one edit with the sequence number that comes back with reported state.
std::unique_ptr<EngineProgram> programWith(EngineStateEdit edit, std::uint64_t sequence)
{
    auto program = std::make_unique<EngineProgram>();
    program->edit = std::move(edit);
    program->editSequence = sequence;
    return program;
}

// An empty optional leaves isPlaying as it is; reset sets resetState, and clear lists the track
// keys for clearTracks.
EngineStateEdit playing(std::optional<bool> isPlaying, bool reset = false, std::vector<std::uint32_t> clear = {})
{
    EngineStateEdit edit;
    edit.isPlaying = isPlaying;
    edit.resetState = reset;
    edit.clearTracks = std::move(clear);
    return edit;
}

TEST(EngineHandOver, EditsTheRenderThreadMissedFoldInOrder)
{
    struct Case {
        const char* name;
        EngineStateEdit first;
        EngineStateEdit second;
        bool isPlaying;
        std::int64_t curMeasure;
    };
    // A reset returns curMeasure from 7 to 0 and isPlaying to false, so the order of the two edits
    // decides the outcome; "play then stop" keeps measure 7 because neither edit resets.
    const Case cases[] = {
        {"reset then play", playing(std::nullopt, true), playing(true), true, 0},
        {"play then reset", playing(true), playing(std::nullopt, true), false, 0},
        {"play then stop", playing(true), playing(false), false, 7},
        {"reset and play, then nothing", playing(true, true), EngineStateEdit{}, true, 0},
    };
    for (const Case& c : cases) {
        EngineRenderState render(48000.0);
        render.state.curMeasure = 7;
        EngineHandOver handOver;
        handOver.publish(programWith(c.first, 1));
        handOver.publish(programWith(c.second, 2));
        // Both programs are published before the render thread runs once, so this single cycle
        // must fold in both edits.
        ASSERT_TRUE(handOver.beginCycle(render)) << c.name;
        EXPECT_EQ(render.state.isPlaying, c.isPlaying) << c.name;
        EXPECT_EQ(render.state.curMeasure, c.curMeasure) << c.name;
        EXPECT_FALSE(handOver.beginCycle(render)) << c.name << ": nothing new";
    }
}

TEST(EngineHandOver, TablesClearedByAMissedProgramStillExist)
{
    EngineRenderState render(48000.0);
    EngineHandOver handOver;
    // Track 3 is named only by the first program, which the render thread never ran on its own;
    // its table must still exist, with start frames.
    handOver.publish(programWith(playing(std::nullopt, false, {3}), 1));
    handOver.publish(programWith(playing(std::nullopt, false, {4}), 2));
    handOver.beginCycle(render);
    ASSERT_NE(render.trackForKey(3), nullptr);
    EXPECT_TRUE(render.trackForKey(3)->hasStartFrames);
    EXPECT_NE(render.trackForKey(4), nullptr);
    // Key 5 appears in no program, so it has no table.
    EXPECT_EQ(render.trackForKey(5), nullptr);
}

TEST(EngineHandOver, TheRenderThreadGivesProgramsBackAndTheMainSideFreesThem)
{
    // probe owns a control block; the aliasing holder shares it while storing null, so watch
    // expires exactly when the last holder, the one in keepAlive, is gone.
    auto probe = std::make_shared<platform::PCMBuffer*>(nullptr);
    std::weak_ptr<platform::PCMBuffer*> watch = probe;
    EngineRenderState render(48000.0);
    EngineHandOver handOver;

    auto first = std::make_unique<EngineProgram>();
    // Any shared object held by the program shows when the program is freed.
    auto holder = std::shared_ptr<platform::PCMBuffer>(probe, nullptr);
    first->keepAlive.push_back(holder);
    // With the local owners dropped, the program's keepAlive holds the only reference.
    holder.reset();
    probe.reset();
    handOver.publish(std::move(first));
    handOver.beginCycle(render);
    handOver.publish(std::make_unique<EngineProgram>());
    EXPECT_FALSE(watch.expired()) << "still read by the render thread";
    // Moving to the second program retires the first without destroying it on the render thread.
    handOver.beginCycle(render);
    EXPECT_FALSE(watch.expired()) << "given back, not freed, by the render thread";
    handOver.freeRetired();
    EXPECT_TRUE(watch.expired());
}

TEST(EngineHandOver, StateIsReportedWhenItChanged)
{
    EngineRenderState render(48000.0);
    EngineHandOver handOver;
    // No report exists until reportState publishes one.
    EXPECT_EQ(handOver.latestState(), nullptr);
    handOver.publish(programWith(playing(true), 4));
    handOver.beginCycle(render);
    render.state.curMeasure = 2;
    handOver.reportState(render);
    const auto* report = handOver.latestState();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->state.isPlaying);
    EXPECT_EQ(report->state.curMeasure, 2);
    // The report carries the sequence of the last program applied, 4.
    EXPECT_EQ(report->editSequence, 4u);

    render.state.curMeasure = 3; // changed without saying so: not reported
    handOver.reportState(render);
    EXPECT_EQ(handOver.latestState()->state.curMeasure, 2);
    // Only with stateChanged set does reportState publish the new measure.
    render.stateChanged = true;
    handOver.reportState(render);
    EXPECT_EQ(handOver.latestState()->state.curMeasure, 3);
}

} // namespace
} // namespace tactivo
