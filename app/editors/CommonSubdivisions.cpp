/*
 * Maps each subdivision case to its text and its fraction through parallel tables indexed by the
 * case's numeric value. An entry's position in every table must therefore match the order of Case.
 */
#include "app/editors/CommonSubdivisions.h"

#include <array>

namespace tactivo {

namespace {

constexpr std::array<std::string_view, 11> rawValues = {
    "Quarter", "Eighth",         "Sixteenth",     "Quarter triplet", "Eighth triplet", "Half",
    "Whole",   "Dotted quarter", "Dotted eighth", "Dotted half",     "Every beat",
};
// numerators[i] pairs with denominators[i]; for example, Quarter triplet is 3/2 and Dotted quarter
// is 2/3.
constexpr std::array<std::int64_t, 11> numerators = {1, 2, 4, 3, 3, 1, 1, 2, 4, 1, 1};
constexpr std::array<std::int64_t, 11> denominators = {1, 1, 1, 2, 1, 2, 4, 3, 3, 3, 1};

} // namespace

std::optional<CommonSubdivisions> CommonSubdivisions::fromRawValue(std::string_view rawValue)
{
    // The search is linear, and the index of the match becomes the case.
    for (std::size_t index = 0; index < rawValues.size(); ++index) {
        if (rawValues[index] == rawValue)
            return CommonSubdivisions(static_cast<Case>(index));
    }
    return std::nullopt;
}

const std::vector<CommonSubdivisions>& CommonSubdivisions::commonList()
{
    // EveryBeat, the last case, is left out of this list.
    static const std::vector<CommonSubdivisions> list = {
        Quarter, Eighth, Sixteenth, QuarterTriplet, EighthTriplet, Half, Whole, DottedQuarter, DottedEighth, DottedHalf,
    };
    return list;
}

std::string_view CommonSubdivisions::rawValue() const
{
    return rawValues[case_];
}

SubdivisionFraction CommonSubdivisions::fraction() const
{
    return SubdivisionFraction{numerators[case_], denominators[case_]};
}

} // namespace tactivo
