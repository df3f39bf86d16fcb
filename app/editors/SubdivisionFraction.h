#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>

namespace tactivo {

// A pair of whole numbers: a subdivision's clicks over beats, or one
// time-signature segment. Never reduced: 2/2 and 1/1 are different values.
struct SubdivisionFraction {
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;

    bool operator==(const SubdivisionFraction&) const = default;
};

} // namespace tactivo

template <> struct std::hash<tactivo::SubdivisionFraction> {
    std::size_t operator()(const tactivo::SubdivisionFraction& fraction) const noexcept
    {
        // The numerator first, then the denominator.
        std::size_t seed = std::hash<std::int64_t>{}(fraction.numerator);
        seed ^= std::hash<std::int64_t>{}(fraction.denominator) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
