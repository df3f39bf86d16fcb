#include "app/keyboard/TapTempo.h"

#include "app/store/TactivoActions.h"

#include <cmath>

namespace tactivo {

TapTempo::TapTempo(Now now) : now_(now ? std::move(now) : Now([] { return Clock::now(); }))
{ }

std::optional<std::int64_t> TapTempo::tempoForInterval(double interval)
{
    if (!(interval > 0.0) || !(interval < longestInterval))
        return std::nullopt;
    const double tempo = std::round(60.0 / interval);
    // 2^63 is the first double out of range.
    if (!std::isfinite(tempo) || tempo >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(tempo);
}

void TapTempo::tap(const DispatchFunction& dispatch, std::uint64_t eventMillis)
{
    const Clock::time_point now = now_();
    const std::optional<Clock::time_point> previous = lastTapDate;
    const std::uint64_t previousMillis = lastEventMillis_;
    lastTapDate = now;
    lastEventMillis_ = eventMillis;
    if (!previous)
        return;
    double interval = std::chrono::duration<double>(now - *previous).count();
    if (eventMillis != 0 && previousMillis != 0) {
        // Window systems stamp in 32-bit milliseconds that wrap. A stamp more
        // than a second away from the clock is of another clock (a synthetic
        // event), not a late delivery.
        const double stamped = static_cast<double>(static_cast<std::uint32_t>(eventMillis - previousMillis)) / 1000.0;
        if (std::fabs(stamped - interval) <= 1.0)
            interval = stamped;
    }
    const std::optional<std::int64_t> tempo = tempoForInterval(interval);
    if (tempo && dispatch)
        dispatch(TactivoActions::upDownPressed(ControlType::upDown(), UpDownControlTypes::tapTempo, *tempo));
}

} // namespace tactivo
