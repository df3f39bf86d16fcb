/*
 * Tests converting a sequenced layer whose repeat type is cutoff or noRepeat into a looping layer
 * with a whole-number ratio. approximateFraction turns a double into a numerator and denominator
 * pair within a tolerance. The conversion takes the layer plus lists of meter numerators and
 * denominators and returns the layer with denominator 1, a new numerator, a new sequence length
 * and remapped step positions. It prints one line giving the new and old fraction. Layers that
 * need no conversion come back unchanged and print nothing.
 */
#include "core/model/SequenceRepeatConversion.h"

#include <gtest/gtest.h>

#include "platform/foundation/ConsoleCapture.h"

namespace tactivo {
namespace {

using Data = std::map<std::int64_t, bool>;
using Ints = std::vector<std::int64_t>;

// Builds a sequenced layer with a fixed identifier, so converted results can be compared with a
// whole expected Subdivision.
Subdivision legacyLayer(std::int64_t numerator, std::int64_t denominator, MetronomePresetType type, std::int64_t length,
                        Data data)
{
    Subdivision layer;
    layer.subdivisionID = "layer";
    layer.numerator = numerator;
    layer.denominator = denominator;
    layer.sequenceRepeatType = type;
    layer.sequenceLengthInSubdivisions = length;
    layer.sequencerData = std::move(data);
    layer.isSequenced = true;
    return layer;
}

TEST(SequenceRepeatConversion, ApproximateFraction)
{
    using sequence_repeat_conversion::approximateFraction;
    using Pair = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(approximateFraction(0.5, 1e-6), Pair(1, 2));
    EXPECT_EQ(approximateFraction(1.5, 1e-6), Pair(3, 2));
    // The thirds are float values widened to double, so the tolerance must absorb float rounding
    // for them to come back as 1/3 and 2/3.
    EXPECT_EQ(approximateFraction(static_cast<double>(1.0f / 3.0f), 1e-6), Pair(1, 3));
    EXPECT_EQ(approximateFraction(static_cast<double>(2.0f / 3.0f), 1e-6), Pair(2, 3));
    EXPECT_EQ(approximateFraction(0.75, 1e-6), Pair(3, 4));
    EXPECT_EQ(approximateFraction(2.0, 1e-6), Pair(2, 1));
}

TEST(SequenceRepeatConversion, WorkedExamples)
{
    struct Case {
        const char* label;
        Subdivision layer;
        Ints numerators, denominators;
        std::int64_t newNumerator, newLength;
        Data data;
        std::vector<std::string> lines;
    };
    // Worked case, 2/3 in 4/4 with cutoff. The new ratio is 2 per beat, so a bar of 4 beats holds
    // 8 steps. Each old step spans 3 new steps, so old steps land at 0, 3 and 6, and cutoff keeps
    // cycling the old pattern true, false, true until the bar ends. With noRepeat, only the two
    // old steps land once. The 3/2 triplet case maps old steps 0 and 2 to 0 and 4, then restarts
    // at 6 to give 6 and 10. In the 3/4 noRepeat case all four old steps are kept even though the
    // new length is 3.
    const std::vector<Case> cases = {
        {"dotted quarter, cutoff",
         legacyLayer(2, 3, MetronomePresetType::cutoff, 2, {{0, true}, {1, false}}),
         {4},
         {4},
         2,
         8,
         {{0, true}, {3, false}, {6, true}},
         {"New fraction: (2, 1) (from old: 2/3)"}},
        {"dotted quarter, no repeat",
         legacyLayer(2, 3, MetronomePresetType::noRepeat, 2, {{0, true}, {1, false}}),
         {4},
         {4},
         2,
         8,
         {{0, true}, {3, false}},
         {"New fraction: (2, 1) (from old: 2/3)"}},
        {"eighths in 7/8, cutoff",
         legacyLayer(2, 1, MetronomePresetType::cutoff, 3, {{0, true}, {1, true}, {2, false}}),
         {7},
         {8},
         4,
         14,
         {{0, true}, {2, true}, {4, false}, {6, true}, {8, true}, {10, false}, {12, true}},
         {"New fraction: (4, 1) (from old: 2/1)"}},
        {"quarters in 3/4, no repeat",
         legacyLayer(1, 1, MetronomePresetType::noRepeat, 4, {{0, true}, {1, true}, {2, true}, {3, true}}),
         {3},
         {4},
         1,
         3,
         {{0, true}, {1, true}, {2, true}, {3, true}},
         {"New fraction: (1, 1) (from old: 1/1)"}},
        {"quarter triplets, cutoff",
         legacyLayer(3, 2, MetronomePresetType::cutoff, 3, {{0, true}, {2, true}}),
         {4},
         {4},
         3,
         12,
         {{0, true}, {4, true}, {6, true}, {10, true}},
         {"New fraction: (3, 1) (from old: 3/2)"}},
        {"empty data",
         legacyLayer(2, 1, MetronomePresetType::cutoff, 3, {}),
         {7},
         {8},
         4,
         14,
         {},
         {"New fraction: (4, 1) (from old: 2/1)"}},
        {"non-reduced 4/2 lands every step on 0",
         legacyLayer(4, 2, MetronomePresetType::noRepeat, 4, {{0, true}, {1, false}, {3, true}}),
         {4},
         {4},
         2,
         8,
         {{0, true}},
         {"New fraction: (2, 1) (from old: 4/2)"}},
        {"old length 0 stops after N landings",
         legacyLayer(1, 1, MetronomePresetType::cutoff, 0, {{0, true}, {1, false}}),
         {4},
         {4},
         1,
         4,
         {{0, true}, {1, false}},
         {"New fraction: (1, 1) (from old: 1/1)"}},
        {"arrays of different length",
         legacyLayer(2, 3, MetronomePresetType::cutoff, 2, {{0, true}}),
         {4, 3},
         {4},
         2,
         -2,
         {},
         {"New fraction: (2, 1) (from old: 2/3)"}},
    };
    // A fresh ConsoleCapture per case collects only that conversion's printed lines.
    for (const Case& c : cases) {
        platform::ConsoleCapture console;
        Subdivision converted = convertSubdivisionSequenceRepeatType(c.layer, c.numerators, c.denominators);
        EXPECT_EQ(console.lines(), c.lines) << c.label;

        // Only the ratio, length, steps and repeat type may change. Every other field, including
        // the identifier and isSequenced, must carry over unchanged.
        Subdivision expected = c.layer;
        expected.numerator = c.newNumerator;
        expected.denominator = 1;
        expected.sequenceLengthInSubdivisions = c.newLength;
        expected.sequencerData = c.data;
        expected.sequenceRepeatType = MetronomePresetType::loop;
        EXPECT_EQ(converted, expected) << c.label;
    }
}

TEST(SequenceRepeatConversion, LayersThatNeedNoConversionComeBackUnchangedAndSilent)
{
    // Cases left as they are: a layer that already loops, a downbeat, a zero denominator, a zero
    // numerator, and a step at 2^62 with denominator 4 (the overflowing case).
    Subdivision looped = legacyLayer(2, 3, MetronomePresetType::loop, 2, {{0, true}});
    Subdivision downbeat = legacyLayer(0, 1, MetronomePresetType::cutoff, 1, {{0, true}});
    downbeat.isDownbeat = true;
    Subdivision zeroDenominator = legacyLayer(2, 0, MetronomePresetType::cutoff, 2, {{0, true}});
    Subdivision zeroNumerator = legacyLayer(0, 1, MetronomePresetType::noRepeat, 2, {{0, true}});
    Subdivision overflowing = legacyLayer(1, 1, MetronomePresetType::noRepeat, 2, {{std::int64_t{1} << 62, true}});
    overflowing.denominator = 4;
    for (const Subdivision* layer : {&looped, &downbeat, &zeroDenominator, &zeroNumerator, &overflowing}) {
        platform::ConsoleCapture console;
        // The result must equal the input exactly and print nothing, not even the fraction line.
        EXPECT_EQ(convertSubdivisionSequenceRepeatType(*layer, {4}, {4}), *layer);
        EXPECT_TRUE(console.lines().empty());
    }
}

} // namespace
} // namespace tactivo
