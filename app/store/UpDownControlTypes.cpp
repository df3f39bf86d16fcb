/*
 * Maps each UpDownControlTypes case to the name used in descriptions.
 */
#include "app/store/UpDownControlTypes.h"

#include <array>

namespace tactivo {

std::string describe(UpDownControlTypes value)
{
    static constexpr std::array<const char*, 11> names = {
        "tempo",           "timeSignature",       "downbeatEvery", "repeatBar",      "audibleBars", "inaudibleBars",
        "tempoAlteration", "tempoAlterationBars", "countoff",      "metronomeTimer", "tapTempo",
    };
    const auto raw = static_cast<std::size_t>(value);
    // A raw value of 11 or more, or a negative one that wraps to a huge index, prints as "tempo".
    return raw < names.size() ? names[raw] : "tempo";
}

} // namespace tactivo
