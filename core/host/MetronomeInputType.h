#pragma once

#include <cstdint>
#include <optional>

namespace tactivo {

// What the engine listens to while the metronome plays.
enum class MetronomeInputType : std::int64_t { none = 0, audio = 1, midi = 2 };

// Any other raw value gives no value.
constexpr std::optional<MetronomeInputType> metronomeInputTypeFromRaw(std::int64_t raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<MetronomeInputType>(raw);
}

} // namespace tactivo
