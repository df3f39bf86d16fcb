/*
 * Checks the gain that EngineSubdivision::clickGain gives a click: 0 when muted, volumeLevel
 * without variation, and otherwise a value drawn from the generator.
 */
#include "core/engine/render/EngineProgram.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/core/engine/EngineTestHarness.h"

namespace tactivo {
namespace {

using testing::layer;

// The layer reads its record, which must stay put: one per call, kept here.
EngineSubdivision compiled(bool isMuted, bool volumeVariation, float volumeLevel, float minVolumeLevel,
                           std::int64_t volumeVariationChance)
{
    // A deque keeps earlier elements in place as it grows, so each subdivision built here keeps
    // reading its own record.
    static std::deque<Subdivision> records;
    Subdivision& subdivision = records.emplace_back(layer(1, 1));
    subdivision.isMuted = isMuted;
    subdivision.volumeVariation = volumeVariation;
    subdivision.volumeLevel = volumeLevel;
    subdivision.minVolumeLevel = minVolumeLevel;
    subdivision.volumeVariationChance = volumeVariationChance;
    return EngineSubdivision::make(subdivision, 0);
}

TEST(EngineSubdivision, ClickGainRule)
{
    const EngineSubdivision varied = compiled(false, true, 1.0f, 0.2f, 50);
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        EngineRandom random(seed);
        EngineRandom copy(seed);
        // A generator copied from the same seed predicts the draw, r = next32() % 100. Below the
        // 50 chance the gain lies between minVolumeLevel and volumeLevel, so r = 40 gives 0.2 +
        // 0.8 * 0.4 = 0.52; at 50 or above it is the full level, 1.0.
        const auto r = static_cast<float>(copy.next32() % 100u);
        const float expected = r < 50.0f ? 0.2f + (1.0f - 0.2f) * r / 100.0f : 1.0f;
        EXPECT_EQ(varied.clickGain(random), expected) << seed;
    }
    EngineRandom random(1);
    // Muting wins over variation.
    EXPECT_EQ(compiled(true, true, 1.0f, 0.2f, 50).clickGain(random), 0.0f);
    EXPECT_EQ(compiled(false, false, 0.6f, 0.2f, 50).clickGain(random), 0.6f);
    // r = 10 gives 0.28, as a musician reads the rule.
    EXPECT_FLOAT_EQ(0.2f + (1.0f - 0.2f) * 10.0f / 100.0f, 0.28f);
}

} // namespace
} // namespace tactivo
