#pragma once

namespace tactivo {

// A number read from a file is taken only when it lies within what the editors
// can set (NaN never does); otherwise the field keeps its default, so a damaged
// or hostile file cannot carry NaN or infinity into the mix.
inline bool isStoredNumberInRange(float value, float lowest, float highest)
{
    return value >= lowest && value <= highest;
}

} // namespace tactivo
