#pragma once

#include "app/editors/SubdivisionFraction.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tactivo {

// The note values offered as one-tap choices. The raw value is also the
// display text (only the first word capitalised).
class CommonSubdivisions {
public:
    enum Case : std::uint8_t {
        Quarter,
        Eighth,
        Sixteenth,
        QuarterTriplet,
        EighthTriplet,
        Half,
        Whole,
        DottedQuarter,
        DottedEighth,
        DottedHalf,
        EveryBeat,
    };

    constexpr CommonSubdivisions(Case value) : case_(value) { }

    // Exact text only: no case folding, no trimming.
    static std::optional<CommonSubdivisions> fromRawValue(std::string_view rawValue);
    // Quarter to DottedHalf; EveryBeat has a section of its own.
    static const std::vector<CommonSubdivisions>& commonList();

    std::string_view rawValue() const;
    SubdivisionFraction fraction() const;
    constexpr Case value() const { return case_; }

    constexpr bool operator==(const CommonSubdivisions&) const = default;

private:
    Case case_;
};

} // namespace tactivo

template <> struct std::hash<tactivo::CommonSubdivisions> {
    std::size_t operator()(const tactivo::CommonSubdivisions& value) const noexcept
    {
        return std::hash<std::string_view>{}(value.rawValue());
    }
};
