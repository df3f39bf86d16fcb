#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tactivo {

// A value typed into, or computed for, one up/down stepper.
class UpDownValueType {
public:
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
    };
    struct ChangeTimeSignature {
        std::vector<std::int64_t> ts;
        std::vector<std::int64_t> denominators;
    };
    struct ChangeDownbeatEvery {
        std::int64_t value = 0;
    };
    struct ChangeRepeatForBars {
        std::int64_t value = 0;
    };
    struct ChangeAudibleBars {
        std::int64_t value = 0;
    };
    struct ChangeInaudibleBars {
        std::int64_t value = 0;
    };
    struct ChangeTempoAlteration {
        float value = 0.0f;
    };
    struct ChangeTempoAlterationBars {
        std::int64_t value = 0;
    };
    struct ChangeCountoff {
        std::int64_t value = 0;
    };
    struct ChangeMetronomeTimer {
        std::int64_t value = 0;
    };
    struct ChangeRandomAudibleBarsEnabled {
        bool value = false;
    };
    struct ChangeRandomAudibleBarsChance {
        std::int64_t value = 0;
    };

    // Same order as Kind.
    using Payload =
        std::variant<ChangeTempo, ChangeTimeSignature, ChangeDownbeatEvery, ChangeRepeatForBars, ChangeAudibleBars,
                     ChangeInaudibleBars, ChangeTempoAlteration, ChangeTempoAlterationBars, ChangeCountoff,
                     ChangeMetronomeTimer, ChangeRandomAudibleBarsEnabled, ChangeRandomAudibleBarsChance>;

    static UpDownValueType changeTempo(float tempo) { return UpDownValueType(ChangeTempo{tempo}); }
    static UpDownValueType changeTimeSignature(std::vector<std::int64_t> ts, std::vector<std::int64_t> denominators)
    {
        return UpDownValueType(ChangeTimeSignature{std::move(ts), std::move(denominators)});
    }
    static UpDownValueType changeDownbeatEvery(std::int64_t value)
    {
        return UpDownValueType(ChangeDownbeatEvery{value});
    }
    static UpDownValueType changeRepeatForBars(std::int64_t value)
    {
        return UpDownValueType(ChangeRepeatForBars{value});
    }
    static UpDownValueType changeAudibleBars(std::int64_t value) { return UpDownValueType(ChangeAudibleBars{value}); }
    static UpDownValueType changeInaudibleBars(std::int64_t value)
    {
        return UpDownValueType(ChangeInaudibleBars{value});
    }
    static UpDownValueType changeTempoAlteration(float value) { return UpDownValueType(ChangeTempoAlteration{value}); }
    static UpDownValueType changeTempoAlterationBars(std::int64_t value)
    {
        return UpDownValueType(ChangeTempoAlterationBars{value});
    }
    static UpDownValueType changeCountoff(std::int64_t value) { return UpDownValueType(ChangeCountoff{value}); }
    static UpDownValueType changeMetronomeTimer(std::int64_t value)
    {
        return UpDownValueType(ChangeMetronomeTimer{value});
    }
    static UpDownValueType changeRandomAudibleBarsEnabled(bool value)
    {
        return UpDownValueType(ChangeRandomAudibleBarsEnabled{value});
    }
    static UpDownValueType changeRandomAudibleBarsChance(std::int64_t value)
    {
        return UpDownValueType(ChangeRandomAudibleBarsChance{value});
    }

    explicit UpDownValueType(Payload payload) : payload_(std::move(payload)) { }

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    const Payload& payload() const { return payload_; }
    template <class Case> const Case* as() const { return std::get_if<Case>(&payload_); }

    static std::string_view name(Kind kind);
    // "changeTempo(tempo: 96.0)".
    std::string description() const;

private:
    Payload payload_;
};

inline std::string describe(const UpDownValueType& value)
{
    return value.description();
}

} // namespace tactivo
