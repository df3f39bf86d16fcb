/*
 * Declares UpDownValueType, a tagged union holding one value change per up/down stepper setting,
 * built on TaggedUnion. UpDownValueCases lists the kinds, one payload struct per kind with labels
 * for its fields, and the names table. TaggedUnion uses these to map a kind to its payload and to
 * build descriptions. Outside code makes new values only through the static factories, because
 * make and the constructor are not public.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/store/TaggedUnion.h"

namespace tactivo {

// The cases of UpDownValueType and their payloads.
struct UpDownValueCases {
    // With no payloadIndex in these cases, a kind's raw value is also its payload index: kind n
    // carries the nth alternative of Payload.
    enum class Kind : std::uint8_t {
        changeTempo,
        changeTimeSignature,
        changeDownbeatEvery,
        changeRepeatForBars,
        changeAudibleBars,
        changeInaudibleBars,
        changeTempoAlteration,
        changeTempoAlterationBars,
        changeCountoff,
        changeMetronomeTimer,
        changeRandomAudibleBarsEnabled,
        changeRandomAudibleBarsChance,
    };

    struct ChangeTempo {
        float tempo = 0.0f;
        // forEachField takes one label per field, in declaration order; a field added without a
        // label, or a label without a field, stops the build.
        static constexpr std::string_view labels[] = {"tempo"};
    };
    struct ChangeTimeSignature {
        std::vector<std::int64_t> ts;
        std::vector<std::int64_t> denominators;
        static constexpr std::string_view labels[] = {"ts", "denominators"};
    };
    struct ChangeDownbeatEvery {
        std::int64_t value = 0;
        static constexpr std::string_view labels[] = {"value"};
    };
    struct ChangeRepeatForBars {
        std::int64_t value = 0;
        static constexpr std::string_view labels[] = {"value"};
    };
    struct ChangeAudibleBars {
        std::int64_t value = 0;
        static constexpr std::string_view labels[] = {"value"};
    };
    struct ChangeInaudibleBars {
        std::int64_t value = 0;
        static constexpr std::string_view labels[] = {"value"};
    };
    struct ChangeTempoAlteration {
        float value = 0.0f;
        static constexpr std::string_view labels[] = {"value"};
    };
    struct ChangeTempoAlterationBars {
        std::int64_t value = 0;
        static constexpr std::string_view labels[] = {"value"};
    };
    struct ChangeCountoff {
        std::int64_t value = 0;
        static constexpr std::string_view labels[] = {"value"};
    };
    struct ChangeMetronomeTimer {
        std::int64_t value = 0;
        static constexpr std::string_view labels[] = {"value"};
    };
    // The only bool payload, so this is the one kind whose description prints true or false.
    struct ChangeRandomAudibleBarsEnabled {
        bool value = false;
        static constexpr std::string_view labels[] = {"value"};
    };
    struct ChangeRandomAudibleBarsChance {
        std::int64_t value = 0;
        static constexpr std::string_view labels[] = {"value"};
    };

    // Same order as Kind.
    using Payload =
        std::variant<ChangeTempo, ChangeTimeSignature, ChangeDownbeatEvery, ChangeRepeatForBars, ChangeAudibleBars,
                     ChangeInaudibleBars, ChangeTempoAlteration, ChangeTempoAlterationBars, ChangeCountoff,
                     ChangeMetronomeTimer, ChangeRandomAudibleBarsEnabled, ChangeRandomAudibleBarsChance>;

    // Defined in UpDownValueType.cpp, with 12 entries, one per Kind, read with a Kind's raw value
    // as index.
    static const std::array<std::string_view, 12> names;
};

// A value typed into, or computed for, one up/down stepper.
class UpDownValueType : public TaggedUnion<UpDownValueType, UpDownValueCases> {
public:
    // Each factory builds the kind of the same name, and its arguments become the payload's fields
    // in order.
    static UpDownValueType changeTempo(float tempo);
    static UpDownValueType changeTimeSignature(std::vector<std::int64_t> ts, std::vector<std::int64_t> denominators);
    static UpDownValueType changeDownbeatEvery(std::int64_t value);
    static UpDownValueType changeRepeatForBars(std::int64_t value);
    static UpDownValueType changeAudibleBars(std::int64_t value);
    static UpDownValueType changeInaudibleBars(std::int64_t value);
    static UpDownValueType changeTempoAlteration(float value);
    static UpDownValueType changeTempoAlterationBars(std::int64_t value);
    static UpDownValueType changeCountoff(std::int64_t value);
    static UpDownValueType changeMetronomeTimer(std::int64_t value);
    static UpDownValueType changeRandomAudibleBarsEnabled(bool value);
    static UpDownValueType changeRandomAudibleBarsChance(std::int64_t value);

    // "changeTempo(tempo: 96.0)".
    std::string description() const;

    // Copying and moving the payload's variant instantiates a table per
    // alternative: done once here, not in every file that holds one.
    UpDownValueType(const UpDownValueType& other);
    // Being noexcept lets standard containers move these values instead of copying them when they
    // grow.
    UpDownValueType(UpDownValueType&& other) noexcept;
    UpDownValueType& operator=(const UpDownValueType& other);
    UpDownValueType& operator=(UpDownValueType&& other) noexcept;
    ~UpDownValueType();

private:
    // TaggedUnion::make calls Self(kind, payload), which needs this inherited, non-public
    // constructor, so TaggedUnion is a friend; other code must use the factories.
    friend TaggedUnion;
    using TaggedUnion::TaggedUnion;
};

// Lets descriptions that hold an UpDownValueType print it through the same describe overload set
// as any other field.
inline std::string describe(const UpDownValueType& value)
{
    return value.description();
}

} // namespace tactivo
