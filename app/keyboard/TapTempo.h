#pragma once

#include "app/store/Middleware.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace tactivo {

// The tap-tempo rule every control that offers tap tempo shares: two taps
// less than 1.5 s apart give the tempo 60 / interval, rounded to the nearest
// whole number (taps 500.3 ms apart are 120, not 119). Each pair is sent on
// its own; the metronome middleware moves the tempo toward the taps. Each
// adopter keeps its own last tap.
// A tap is timed by its input event's own stamp where it has one: a busy main
// thread handles taps late and unevenly, which the clock alone would count.
class TapTempo {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr double longestInterval = 1.5;

    // `now` is the steady clock unless a test gives one.
    explicit TapTempo(Now now = {});

    // Records the tap and, when it makes a tempo, dispatches it as a tap-tempo
    // step. An interval of zero or less, or one whose tempo does not fit an
    // integer, records the tap and sends nothing. `eventMillis` is the input
    // event's stamp in milliseconds (QInputEvent::timestamp()), 0 for none.
    void tap(const DispatchFunction& dispatch, std::uint64_t eventMillis = 0);

    // The tempo two taps `interval` seconds apart give; none when they give none.
    static std::optional<std::int64_t> tempoForInterval(double interval);

    std::optional<Clock::time_point> lastTapDate;

private:
    Now now_;
    std::uint64_t lastEventMillis_ = 0;
};

} // namespace tactivo
