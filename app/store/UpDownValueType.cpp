#include "app/store/UpDownValueType.h"

#include <array>

#include "app/store/ValueDescription.h"

namespace tactivo {

namespace {

constexpr std::array<std::string_view, 12> caseNames = {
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

} // namespace

std::string_view UpDownValueType::name(Kind kind)
{
    return caseNames[static_cast<std::size_t>(kind)];
}

std::string UpDownValueType::description() const
{
    const std::string_view caseName = name(kind());
    return std::visit(
        [caseName](const auto& value) -> std::string {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, ChangeTempo>) {
                return describeCase(caseName, {{"tempo", describe(value.tempo)}});
            } else if constexpr (std::is_same_v<Case, ChangeTimeSignature>) {
                return describeCase(caseName,
                                    {{"ts", describe(value.ts)}, {"denominators", describe(value.denominators)}});
            } else if constexpr (std::is_same_v<Case, ChangeDownbeatEvery>) {
                return describeCase(caseName, {{"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, ChangeRepeatForBars>) {
                return describeCase(caseName, {{"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, ChangeAudibleBars>) {
                return describeCase(caseName, {{"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, ChangeInaudibleBars>) {
                return describeCase(caseName, {{"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, ChangeTempoAlteration>) {
                return describeCase(caseName, {{"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, ChangeTempoAlterationBars>) {
                return describeCase(caseName, {{"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, ChangeCountoff>) {
                return describeCase(caseName, {{"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, ChangeMetronomeTimer>) {
                return describeCase(caseName, {{"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, ChangeRandomAudibleBarsEnabled>) {
                return describeCase(caseName, {{"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, ChangeRandomAudibleBarsChance>) {
                return describeCase(caseName, {{"value", describe(value.value)}});
            }
        },
        payload_);
}

} // namespace tactivo
