/*
 * Checks the audio unit that wraps the engine. Creating a unit prints its output format to the
 * console and the system log. Rendering through it in pieces no larger than its maximum gives the
 * same samples as rendering the engine directly. A unit with no manager writes silence in a stereo
 * format at the global sample rate.
 */
#include "core/host/TactivoAudioUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "platform/foundation/ConsoleCapture.h"
#include "tests/core/engine/EngineTestHarness.h"
#include "tests/core/engine/EngineUnitHarness.h"
#include "tests/core/engine/render/FakeLinkTimelineSource.h"

namespace tactivo {
namespace {

using testing::FakeLinkTimelineSource;
using testing::UnitHarness;

TEST(TactivoAudioUnit, CreationPrintsTheOutputFormat)
{
    setGlobalSampleRate(44100.0);
    platform::ConsoleCapture console;
    TactivoAudioUnit unit;
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Default format: ");
    EXPECT_EQ(lines[1], unit.outputFormat().description());
    EXPECT_EQ(console.systemLogLines(), std::vector<std::string>{"[audio] Default format: 44100.000000"});
}

TEST(TactivoAudioUnit, RendersItsManagersEngineInPiecesOfItsMaximum)
{
    // Renders ten 4800-frame blocks (48000 frames in all) from a fresh harness, either through the
    // unit or straight into the manager's engine. Buffers start at 9.0, so any sample left
    // unwritten on one path would make the two runs differ.
    auto run = [](bool throughUnit) {
        UnitHarness harness;
        harness.startTriplets();
        harness.unit->setMaximumFramesToRender(100);
        std::vector<float> all;
        for (double t = 0; t < 48000; t += 4800) {
            std::vector<float> left(4800, 9.0f);
            float* buffers[] = {left.data()};
            if (throughUnit)
                harness.unit->render(t, 0, 4800, buffers, 1);
            else
                harness.manager->engine().render(t, 0, 4800, buffers, 1);
            all.insert(all.end(), left.begin(), left.end());
        }
        // Only the unit was given the maximum, yet the engine reports 100 on both paths, so the
        // setting reaches the engine.
        EXPECT_EQ(harness.manager->engine().maximumFrames(), 100u);
        return all;
    };
    const auto unit = run(true);
    EXPECT_EQ(unit, run(false));
    // Not every sample is zero, so the triplets really sounded and the equality above does not
    // compare two silent runs.
    EXPECT_NE(std::count(unit.begin(), unit.end(), 0.0f), 48000);
}

TEST(TactivoAudioUnit, UnitWithoutManagerIsSilent)
{
    setGlobalSampleRate(48000.0);
    TactivoAudioUnit unit;
    std::vector<float> left(256, 1.0f);
    float* buffers[] = {left.data()};
    unit.render(0, 0, 256, buffers, 1);
    // The buffer was prefilled with 1.0, so this shows the unit overwrites it with zeros instead
    // of leaving it untouched.
    EXPECT_EQ(left, std::vector<float>(256, 0.0f));
    EXPECT_EQ(unit.outputFormat().channelCount(), 2u);
    EXPECT_EQ(unit.outputFormat().sampleRate(), 48000.0);
}

} // namespace
} // namespace tactivo
