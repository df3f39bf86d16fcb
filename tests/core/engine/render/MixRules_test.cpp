/*
 * Checks each instruction path of MixRules (portable, AVX and AVX-512) bit for bit against scalar
 * reference rules written here. pullClick adds a scaled click into existing samples, storeClick
 * overwrites them with the scaled click, and mixLayer combines a layer with the output and scales
 * the result. Paths the machine cannot run are skipped. Inputs come from a seeded generator that
 * mixes ordinary values with zeros, subnormals, out-of-range values and infinities. Lengths cover
 * runs shorter and longer than a register.
 */
#include "core/engine/render/MixRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tactivo {
namespace {

using MixRules::Instructions;

// The rules frame by frame, as the mix defines them.
float pulledClick(float click, float existing, float gain)
{
    // Scales in float, then sums and multiplies in double and rounds once. When both values share
    // a sign the product is taken off the magnitude, so 0.5 and 0.5 give 1.0 - 0.25 = 0.75, and
    // -0.5 and -0.5 give -0.75. Opposite signs or a zero give the plain sum.
    const float s = gain * click;
    double mixed = static_cast<double>(s) + static_cast<double>(existing);
    const double product = static_cast<double>(s) * static_cast<double>(existing);
    if (product > 0.0)
        mixed += s < 0.0f ? product : -product;
    return static_cast<float>(mixed);
}

float mixedLayer(float a, float b, float volume)
{
    // The same rule kept in float, with volume applied after: out 0.5, layer 0.5 and volume 2 give
    // 0.75 * 2 = 1.5. Testing only a's sign is enough because a positive product means both values
    // share it.
    const float product = a * b;
    float mixed = a + b;
    if (product > 0.0f)
        mixed = mixed + (a < 0.0f ? product : -product);
    return volume * mixed;
}

// Samples of both signs at every scale, with the values the rules treat
// apart: zeros of both signs, subnormals, full scale and beyond, infinities.
std::vector<float> variedSamples(std::size_t count, std::uint32_t seed)
{
    static constexpr float special[] = {0.0f, -0.0f,  1e-40f, -1e-40f, 1.0f,     -1.0f,
                                        3.5f, -2.25f, 1e-20f, -5e-8f,  INFINITY, -INFINITY};
    constexpr std::uint32_t specials = sizeof special / sizeof special[0];
    std::vector<float> samples(count);
    // One linear congruential step per sample; the top 24 bits give a uniform value in [-1, 1),
    // and the bits from 4 up choose its kind.
    std::uint32_t state = seed;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        const float uniform = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
        const std::uint32_t kind = (state >> 4) % 24u;
        // Kinds 0 to 11 pick a special value; kinds 12 to 23 scale the uniform value by 2 to the
        // power -(kind - 12), so kind 14 gives a quarter of it and kind 23 one 2048th.
        sample = kind < specials ? special[kind] : uniform * std::ldexp(1.0f, -static_cast<int>(kind - specials));
    }
    return samples;
}

std::vector<std::uint32_t> bitsOfMix(const std::vector<float>& samples)
{
    // Comparing bit patterns tells 0 from -0 and lets identical NaN patterns match, which float
    // comparison would not.
    std::vector<std::uint32_t> bits(samples.size());
    if (!samples.empty()) // an empty vector's data() may be null
        std::memcpy(bits.data(), samples.data(), samples.size() * sizeof(float));
    return bits;
}

struct Path {
    const char* name;
    Instructions instructions;
};
constexpr Path paths[] = {
    {"portable", Instructions::portable},
    {"AVX", Instructions::avx},
    {"AVX-512", Instructions::avx512},
};
// Runs shorter than any register, between two register widths, and long.
constexpr std::size_t lengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 1000};
// Includes a gain above 1 and a negative gain; the negative one flips the click's sign and so
// changes which branch of the rule applies.
constexpr float gains[] = {1.0f, 0.8f, 2.0f, -0.5f};

TEST(MixRules, TheWidestSetIsAvailableAndPortableAlwaysIs)
{
    // widest() must name a set this machine can run, and portable must always be available.
    EXPECT_TRUE(MixRules::available(Instructions::portable));
    EXPECT_TRUE(MixRules::available(MixRules::widest()));
}

TEST(MixRules, EverySetPullsAClickIntoItsLayerAsTheRuleInDoubleDoes)
{
    for (const Path& path : paths) {
        if (!MixRules::available(path.instructions))
            continue;
        for (std::size_t length : lengths) {
            for (float gain : gains) {
                // Seeds differ with length and between click and existing, so each run sees fresh
                // values.
                const std::vector<float> click = variedSamples(length, 7u + static_cast<std::uint32_t>(length));
                std::vector<float> existing = variedSamples(length, 1000u + static_cast<std::uint32_t>(length));
                std::vector<float> expected(length);
                for (std::size_t j = 0; j < length; ++j)
                    expected[j] = pulledClick(click[j], existing[j], gain);
                // pullClick updates existing in place, so it is compared with the reference
                // afterwards.
                MixRules::pullClick(existing.data(), click.data(), gain, static_cast<std::int64_t>(length),
                                    path.instructions);
                EXPECT_EQ(bitsOfMix(existing), bitsOfMix(expected))
                    << path.name << ", " << length << " frames, gain " << gain;
            }
        }
    }
}

TEST(MixRules, EverySetStoresAClickAloneAsGainTimesItsSamplesPlusZero)
{
    for (const Path& path : paths) {
        if (!MixRules::available(path.instructions))
            continue;
        for (std::size_t length : lengths) {
            for (float gain : gains) {
                const std::vector<float> click = variedSamples(length, 11u + static_cast<std::uint32_t>(length));
                // out starts full of varied values so any frame left unwritten would show.
                std::vector<float> out = variedSamples(length, 3000u + static_cast<std::uint32_t>(length));
                std::vector<float> expected(length);
                for (std::size_t j = 0; j < length; ++j)
                    expected[j] = gain * click[j] + 0.0f;
                MixRules::storeClick(out.data(), click.data(), gain, static_cast<std::int64_t>(length),
                                     path.instructions);
                EXPECT_EQ(bitsOfMix(out), bitsOfMix(expected))
                    << path.name << ", " << length << " frames, gain " << gain;
            }
        }
    }
}

TEST(MixRules, EverySetMixesALayerAsTheRuleInFloatDoes)
{
    for (const Path& path : paths) {
        if (!MixRules::available(path.instructions))
            continue;
        for (std::size_t length : lengths) {
            for (float volume : gains) {
                const std::vector<float> layer = variedSamples(length, 31u + static_cast<std::uint32_t>(length));
                std::vector<float> out = variedSamples(length, 2000u + static_cast<std::uint32_t>(length));
                std::vector<float> expected(length);
                for (std::size_t j = 0; j < length; ++j)
                    expected[j] = mixedLayer(out[j], layer[j], volume);
                // mixLayer takes the length before the volume, and as a 32-bit unsigned count,
                // unlike pullClick and storeClick.
                MixRules::mixLayer(out.data(), layer.data(), static_cast<std::uint32_t>(length), volume,
                                   path.instructions);
                EXPECT_EQ(bitsOfMix(out), bitsOfMix(expected))
                    << path.name << ", " << length << " frames, volume " << volume;
            }
        }
    }
}

// A run that starts at an odd address and leaves the frames around it alone.
TEST(MixRules, EverySetWritesOnlyItsRunWhereverItStarts)
{
    for (const Path& path : paths) {
        if (!MixRules::available(path.instructions))
            continue;
        const std::vector<float> click = variedSamples(64, 5u);
        std::vector<float> existing(64, 0.25f);
        // Destination offset 3 and source offset 1 start the runs 12 and 4 bytes past their buffer
        // starts; 37 frames are two AVX-512 registers or four AVX registers, plus a 5-frame tail.
        MixRules::pullClick(existing.data() + 3, click.data() + 1, 1.0f, 37, path.instructions);
        std::vector<float> out(64, 0.25f);
        MixRules::mixLayer(out.data() + 3, click.data() + 1, 37, 1.0f, path.instructions);
        std::vector<float> stored(64, 0.25f);
        MixRules::storeClick(stored.data() + 3, click.data() + 1, 1.0f, 37, path.instructions);
        for (std::size_t j = 0; j < 64; ++j) {
            const bool inRun = j >= 3 && j < 40;
            // Frame j of the run reads click[j - 2], since the destination starts two frames
            // further along than the source; frames outside 3 to 39 must keep 0.25.
            const float pulled = inRun ? pulledClick(click[j - 2], 0.25f, 1.0f) : 0.25f;
            const float mixed = inRun ? mixedLayer(0.25f, click[j - 2], 1.0f) : 0.25f;
            const float alone = inRun ? click[j - 2] + 0.0f : 0.25f;
            // memcmp checks bits, as bitsOfMix does above.
            EXPECT_EQ(std::memcmp(&existing[j], &pulled, sizeof pulled), 0) << path.name << ", frame " << j;
            EXPECT_EQ(std::memcmp(&out[j], &mixed, sizeof mixed), 0) << path.name << ", frame " << j;
            EXPECT_EQ(std::memcmp(&stored[j], &alone, sizeof alone), 0) << path.name << ", frame " << j;
        }
    }
}

} // namespace
} // namespace tactivo
