#pragma once

#include <cstdint>
#include <optional>

namespace tactivo {

// How a layer's step sequence repeats. Only `loop` is produced by new data;
// the other two survive in files of older versions.
enum class MetronomePresetType : std::int64_t {
    noRepeat = 0,
    cutoff = 1,
    loop = 2,
};

constexpr std::int64_t rawValue(MetronomePresetType type)
{
    return static_cast<std::int64_t>(type);
}

constexpr std::optional<MetronomePresetType> metronomePresetTypeFromRawValue(std::int64_t raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<MetronomePresetType>(raw);
}

} // namespace tactivo
