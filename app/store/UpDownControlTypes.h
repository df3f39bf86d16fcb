#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tactivo {

// Which up/down stepper a step comes from; the raw value is the position.
enum class UpDownControlTypes : std::int64_t {
    tempo = 0,
    timeSignature = 1,
    downbeatEvery = 2,
    repeatBar = 3,
    audibleBars = 4,
    inaudibleBars = 5,
    tempoAlteration = 6,
    tempoAlterationBars = 7,
    countoff = 8,
    metronomeTimer = 9,
    tapTempo = 10,
};

constexpr std::optional<UpDownControlTypes> upDownControlTypeFromRaw(std::int64_t raw)
{
    if (raw < 0 || raw > 10)
        return std::nullopt;
    return static_cast<UpDownControlTypes>(raw);
}

std::string describe(UpDownControlTypes value);

} // namespace tactivo
