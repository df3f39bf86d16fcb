/*
 * Defines the case names, factories and description of UpDownValueType. Each factory passes its
 * arguments to TaggedUnion::make with the matching Kind, which picks the payload alternative and
 * builds it field by field. description() prints the payload through the describe overloads of
 * ValueDescription. The copy and move members are defaulted here, so the variant's copy and move
 * code is made in this file alone.
 */
#include "app/store/UpDownValueType.h"

#include <array>
#include <type_traits>
#include <utility>

#include "app/store/ValueDescription.h"

namespace tactivo {

// TaggedUnion::name indexes this with a Kind's raw value, so the order must match Kind:
// changeRepeatForBars is index 3.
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
    // Scalars go straight to describe; the two vectors of changeTimeSignature go element by
    // element through describeField and print as bracketed lists.
    return describeWith([](const auto& value) { return describe(value); });
}

// The moves below promise noexcept; this check fails the build if a payload alternative ever gets
// a throwing move.
static_assert(std::is_nothrow_move_constructible_v<UpDownValueType::Payload> &&
              std::is_nothrow_move_assignable_v<UpDownValueType::Payload>);

UpDownValueType::UpDownValueType(const UpDownValueType& other) = default;
UpDownValueType::UpDownValueType(UpDownValueType&& other) noexcept = default;
UpDownValueType& UpDownValueType::operator=(const UpDownValueType& other) = default;
UpDownValueType& UpDownValueType::operator=(UpDownValueType&& other) noexcept = default;
UpDownValueType::~UpDownValueType() = default;

UpDownValueType UpDownValueType::changeTempo(float tempo)
{
    // Cases has no payloadIndex and Payload has no leading monostate, so kind changeTempo (raw 0)
    // resolves at compile time to alternative 0, ChangeTempo.
    return make<Kind::changeTempo>(tempo);
}

UpDownValueType UpDownValueType::changeTimeSignature(std::vector<std::int64_t> ts,
                                                     std::vector<std::int64_t> denominators)
{
    return make<Kind::changeTimeSignature>(std::move(ts), std::move(denominators));
}

UpDownValueType UpDownValueType::changeDownbeatEvery(std::int64_t value)
{
    return make<Kind::changeDownbeatEvery>(value);
}

UpDownValueType UpDownValueType::changeRepeatForBars(std::int64_t value)
{
    return make<Kind::changeRepeatForBars>(value);
}

UpDownValueType UpDownValueType::changeAudibleBars(std::int64_t value)
{
    return make<Kind::changeAudibleBars>(value);
}

UpDownValueType UpDownValueType::changeInaudibleBars(std::int64_t value)
{
    return make<Kind::changeInaudibleBars>(value);
}

UpDownValueType UpDownValueType::changeTempoAlteration(float value)
{
    return make<Kind::changeTempoAlteration>(value);
}

UpDownValueType UpDownValueType::changeTempoAlterationBars(std::int64_t value)
{
    return make<Kind::changeTempoAlterationBars>(value);
}

UpDownValueType UpDownValueType::changeCountoff(std::int64_t value)
{
    return make<Kind::changeCountoff>(value);
}

UpDownValueType UpDownValueType::changeMetronomeTimer(std::int64_t value)
{
    return make<Kind::changeMetronomeTimer>(value);
}

UpDownValueType UpDownValueType::changeRandomAudibleBarsEnabled(bool value)
{
    return make<Kind::changeRandomAudibleBarsEnabled>(value);
}

UpDownValueType UpDownValueType::changeRandomAudibleBarsChance(std::int64_t value)
{
    return make<Kind::changeRandomAudibleBarsChance>(value);
}

} // namespace tactivo
