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

void TapTempo::tap(const DispatchFunction& dispatch)
{
    const Clock::time_point now = now_();
    const std::optional<Clock::time_point> previous = lastTapDate;
    lastTapDate = now;
    if (!previous)
        return;
    const double interval = std::chrono::duration<double>(now - *previous).count();
    const std::optional<std::int64_t> tempo = tempoForInterval(interval);
    if (tempo && dispatch)
        dispatch(TactivoActions::upDownPressed(ControlType::upDown(), UpDownControlTypes::tapTempo, *tempo));
}

} // namespace tactivo
