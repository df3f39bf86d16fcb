#include "app/store/UpDownValueType.h"

#include <array>
#include <type_traits>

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

static_assert(std::is_nothrow_move_constructible_v<UpDownValueType::Payload> &&
              std::is_nothrow_move_assignable_v<UpDownValueType::Payload>);

UpDownValueType::UpDownValueType(const UpDownValueType& other) = default;
UpDownValueType::UpDownValueType(UpDownValueType&& other) noexcept = default;
UpDownValueType& UpDownValueType::operator=(const UpDownValueType& other) = default;
UpDownValueType& UpDownValueType::operator=(UpDownValueType&& other) noexcept = default;
UpDownValueType::~UpDownValueType() = default;

} // namespace tactivo
