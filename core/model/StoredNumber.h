#pragma once

#include <cstdint>
#include <limits>

#include "platform/foundation/PropertyList.h"

namespace tactivo {

// A number read from a file is taken only when it lies within what the editors
// can set (NaN never does); otherwise the field keeps its default, so a damaged
// or hostile file cannot carry NaN or infinity into the mix.
inline bool isStoredNumberInRange(float value, float lowest, float highest)
{
    return value >= lowest && value <= highest;
}

// The same for counts and parts: a beat count or a length no editor could set
// would otherwise size loops on the main and render threads.
inline bool isStoredIntegerInRange(std::int64_t value, std::int64_t lowest, std::int64_t highest)
{
    return value >= lowest && value <= highest;
}

// Reads an integer (a value of another type still fails the read) and stores it
// only within the range.
inline void readStoredInteger(std::int64_t& field, const platform::PropertyList& value, std::int64_t lowest,
                              std::int64_t highest = std::numeric_limits<std::int64_t>::max())
{
    const auto number = value.decode<std::int64_t>();
    if (isStoredIntegerInRange(number, lowest, highest))
        field = number;
}

} // namespace tactivo
