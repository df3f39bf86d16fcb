/*
 * Rewrites a layer whose step sequence uses the older no-repeat or cutoff behaviour as a looping
 * sequence on a whole-beat grid. barLength turns the time signature into quarter-note beats.
 * gridStepsPerBeat picks a step count per beat from continued-fraction approximations of the
 * layer's note length and of the bar's fractional beat. The sequence steps are then rescaled onto
 * that grid and either clipped to one bar or repeated across it. Every 64-bit product, sum and
 * double-to-integer cast is checked first, and any overflow leaves the layer unchanged.
 */
#include "core/model/SequenceRepeatConversion.h"

#include "core/model/Metronome.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/foundation/Console.h"
#include "platform/foundation/NumberFormatting.h"

namespace tactivo {

namespace sequence_repeat_conversion {

namespace {

// Only doubles from -2^63 up to, but not including, this bound have a defined conversion to
// int64_t, so fitsInt64 is checked before each such cast.
constexpr double int64Limit = 9223372036854775808.0; // 2^63

bool fitsInt64(double value)
{
    return std::isfinite(value) && value >= -int64Limit && value < int64Limit;
}

// These helpers report an overflowing product or sum as nullopt rather than a wrapped value, so
// each caller can give up on the conversion.
std::optional<std::int64_t> checkedMultiply(std::int64_t a, std::int64_t b)
{
    std::int64_t result;
    if (__builtin_mul_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t result;
    if (__builtin_add_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

// Continued-fraction convergents; nullopt where a term or convergent leaves
// the 64-bit range.
std::optional<std::pair<std::int64_t, std::int64_t>> checkedApproximateFraction(double x, double precision)
{
    // h/k is the current convergent and previousH/previousK the one before it, seeded with 1/0 as
    // the recurrence needs. For 0.75: the floor 0 gives 0/1, then the terms 1 and 3 give 1/1 and
    // 3/4. The leftover there, about 4e-16, is below 16 times precision, so 3/4 is returned.
    double a = std::floor(x);
    if (!fitsInt64(a))
        return std::nullopt;
    std::int64_t h = static_cast<std::int64_t>(a);
    std::int64_t k = 1;
    std::int64_t previousH = 1;
    std::int64_t previousK = 0;
    double rest = x - a;
    // A value within precision above a whole number comes back as that number over 1.
    if (rest <= precision)
        return std::pair{h, std::int64_t{1}};
    for (;;) {
        x = 1.0 / rest;
        a = std::floor(x);
        if (!fitsInt64(a))
            return std::nullopt;
        std::int64_t term = static_cast<std::int64_t>(a);
        auto productH = checkedMultiply(term, h);
        auto productK = checkedMultiply(term, k);
        if (!productH || !productK)
            return std::nullopt;
        auto nextH = checkedAdd(*productH, previousH);
        auto nextK = checkedAdd(*productK, previousK);
        if (!nextH || !nextK)
            return std::nullopt;
        previousH = h;
        previousK = k;
        h = *nextH;
        k = *nextK;
        rest = x - a;
        // Stops once the leftover fraction is at most precision times k squared, so larger
        // denominators need a closer match. The product is taken in double so that k squared
        // cannot overflow.
        if ((static_cast<double>(k) * precision) * static_cast<double>(k) >= rest)
            return std::pair{h, k};
    }
}

} // namespace

std::pair<std::int64_t, std::int64_t> approximateFraction(double value, double precision)
{
    // Out-of-range input has no meaningful fraction; 0/1 keeps callers safe.
    return checkedApproximateFraction(value, precision).value_or(std::pair{std::int64_t{0}, std::int64_t{1}});
}

// Sums each segment in quarter-note beats: 4/4 gives 4 and 7/8 gives 7 / (8 × 0.25) = 3.5, so 4/4
// followed by 7/8 gives 7.5. Lists of unequal length give -1.
float barLength(const std::vector<std::int64_t>& timeSignatureNumerators,
                const std::vector<std::int64_t>& timeSignatureDenominators)
{
    if (timeSignatureNumerators.size() != timeSignatureDenominators.size())
        return -1.0f;
    float length = 0.0f;
    for (std::size_t i = 0; i < timeSignatureNumerators.size(); ++i)
        length +=
            static_cast<float>(timeSignatureNumerators[i]) / (static_cast<float>(timeSignatureDenominators[i]) * 0.25f);
    return length;
}

} // namespace sequence_repeat_conversion

namespace {

using namespace sequence_repeat_conversion;

constexpr double fractionPrecision = 1e-6;

// Grid steps per quarter-note beat: fine enough for the layer's note value and
// for the fractional last beat of the bar.
std::optional<std::int64_t> gridStepsPerBeat(std::int64_t numerator, std::int64_t denominator, float bar)
{
    // Example: numerator 2 and denominator 1 in a 3.5-beat bar. The note length 0.5 becomes 1/2,
    // and the bar's leftover 0.5 is also 1/2, so the grid is 2 × 2 = 4 steps per beat.
    float noteLength = static_cast<float>(denominator) / static_cast<float>(numerator);
    auto noteFraction = checkedApproximateFraction(static_cast<double>(noteLength), fractionPrecision);
    if (!noteFraction)
        return std::nullopt;
    // Only the fractional part of the bar needs a matching denominator; a bar of whole beats keeps
    // 1.
    std::int64_t wholeBeats = static_cast<std::int64_t>(bar);
    float fraction = bar - static_cast<float>(wholeBeats);
    std::int64_t barDenominator = 1;
    if (fraction != 0.0f) {
        auto barFraction = checkedApproximateFraction(static_cast<double>(fraction), fractionPrecision);
        if (!barFraction)
            return std::nullopt;
        barDenominator = barFraction->second;
    }
    return checkedMultiply(noteFraction->second, barDenominator);
}

} // namespace

Subdivision convertSubdivisionSequenceRepeatType(const Subdivision& subdivision,
                                                 const std::vector<std::int64_t>& timeSignatureNumerators,
                                                 const std::vector<std::int64_t>& timeSignatureDenominators)
{
    // Downbeat layers and layers with a zero denominator come back unchanged, and so do layers
    // that already loop.
    if (subdivision.isDownbeat || subdivision.denominator == 0)
        return subdivision;
    if (subdivision.sequenceRepeatType == MetronomePresetType::loop)
        return subdivision;
    // A non-downbeat layer without clicks has no grid to convert to.
    if (subdivision.numerator == 0)
        return subdivision;

    float bar = barLength(timeSignatureNumerators, timeSignatureDenominators);
    if (!fitsInt64(static_cast<double>(bar)))
        return subdivision;
    auto steps = gridStepsPerBeat(subdivision.numerator, subdivision.denominator, bar);
    if (!steps)
        return subdivision;
    std::int64_t grid = *steps;
    // Integer division. In the example this gives 4 / 2 × 1 = 2, so old step 3 moves to step 6,
    // and the bar holds 3.5 × 4 = 14 steps.
    auto stepFactor = checkedMultiply(grid / subdivision.numerator, subdivision.denominator);
    float barSteps = bar * static_cast<float>(grid);
    if (!stepFactor || !fitsInt64(static_cast<double>(barSteps)))
        return subdivision;
    std::int64_t newLength = static_cast<std::int64_t>(barSteps);

    std::vector<std::pair<std::int64_t, bool>> scaled;
    scaled.reserve(subdivision.sequencerData.size());
    for (const auto& [step, on] : subdivision.sequencerData) {
        auto newStep = checkedMultiply(step, *stepFactor);
        if (!newStep)
            return subdivision;
        scaled.emplace_back(*newStep, on);
    }
    // The stable sort keeps input order among equal steps, so when two steps coincide the later
    // one wins in the map below.
    std::stable_sort(scaled.begin(), scaled.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.first < rhs.first; });

    std::map<std::int64_t, bool> data;
    // No repeat: each scaled step is kept once, as long as it is at most newLength.
    if (subdivision.sequenceRepeatType == MetronomePresetType::noRepeat) {
        for (const auto& [step, on] : scaled) {
            if (step <= newLength)
                data[step] = on;
        }
    } else if (!scaled.empty() && newLength > 0) {
        // Any other non-loop type repeats the sequence every span steps (the old length rescaled)
        // across the bar. With span 6, steps {0, 2} and newLength 14, it lands on 0, 2, 6, 8 and
        // 12; landing on 14 ends the fill.
        auto span = checkedMultiply(subdivision.sequenceLengthInSubdivisions, *stepFactor);
        if (!span)
            return subdivision;
        std::int64_t landings = 0;
        bool done = false;
        for (std::int64_t cycle = 0; !done; ++cycle) {
            auto cycleStart = checkedMultiply(cycle, *span);
            if (!cycleStart)
                break;
            for (const auto& [step, on] : scaled) {
                auto landing = checkedAdd(*cycleStart, step);
                // The first landing at or past newLength, or an overflow, ends the whole fill and
                // not just this cycle.
                if (!landing || *landing >= newLength) {
                    done = true;
                    break;
                }
                data[*landing] = on;
                // Capping the landings at newLength also ends the loop when span is zero and every
                // cycle lands on the same steps.
                if (++landings >= newLength) {
                    done = true;
                    break;
                }
            }
        }
    }

    using platform::formatNumber;
    // Logged once for each completed conversion; the early returns above log nothing.
    platform::Console::printLine("New fraction: (" + formatNumber(grid) +
                                 ", 1) (from old: " + formatNumber(subdivision.numerator) + "/" +
                                 formatNumber(subdivision.denominator) + ")");

    // The copy keeps every other field. Because the result is marked loop, running the conversion
    // again returns it unchanged.
    Subdivision converted = subdivision;
    converted.sequencerData = std::move(data);
    converted.sequenceLengthInSubdivisions = newLength;
    converted.numerator = grid;
    converted.denominator = 1;
    converted.sequenceRepeatType = MetronomePresetType::loop;
    return converted;
}

void convertSequenceRepeatTypes(Metronome& metronome)
{
    // Each layer is replaced by its converted copy, using the metronome's own time signature
    // lists.
    for (Subdivision& subdivision : metronome.subdivisions) {
        subdivision = convertSubdivisionSequenceRepeatType(subdivision, metronome.timeSignatureNumerators(),
                                                           metronome.timeSignatureDenominators());
    }
}

} // namespace tactivo
