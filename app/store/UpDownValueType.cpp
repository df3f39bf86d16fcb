#include "app/store/UpDownValueType.h"

#include <array>

#include "app/store/ValueDescription.h"

namespace tactivo {

const std::array<std::string_view, 12> UpDownValueCases::names = {
    "changeTempo",
    "changeTimeSignature",
    "changeDownbeatEvery",
    "changeRepeatForBars",
    "changeAudibleBars",
    "changeInaudibleBars",
    "changeTempoAlteration",
    "changeTempoAlterationBars",
    "changeCountoff",
    "changeMetronomeTimer",
    "changeRandomAudibleBarsEnabled",
    "changeRandomAudibleBarsChance",
};

std::string UpDownValueType::description() const
{
    return describeWith([](const auto& value) { return describe(value); });
}

} // namespace tactivo
