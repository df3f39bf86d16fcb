/*
 * Times metronome runs from the store's start and stop actions and adds each run's seconds to the
 * shared usage interface. The middleware closure passes each action down the chain first and then
 * lets handle update startDate and playing_. recordStop uses up startDate only when the shared
 * defaults have usage tracking on, and programWillEnd closes a run still playing at exit.
 */
#include "app/effects/UsageMiddleware.h"

#include "app/effects/UsageInterface.h"
#include "app/store/SettingsKey.h"
#include "app/store/SharedDefaults.h"

#include <cmath>

namespace tactivo {

UsageMiddleware::UsageMiddleware(Clock now)
    : now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); }))
{ }

std::function<DispatchFunction(DispatchFunction next)> UsageMiddleware::middleware(DispatchFunction, GetState)
{
    // shared_from_this requires the object to be owned by a shared_ptr already, and the capture
    // keeps it alive as long as the dispatch chain.
    return [self = shared_from_this()](DispatchFunction next) -> DispatchFunction {
        return [self, next = std::move(next)](const TactivoActions& action) {
            // The action reaches the rest of the chain before it is timed.
            next(action);
            self->handle(action);
        };
    };
}

void UsageMiddleware::handle(const TactivoActions& action)
{
    switch (action.kind()) {
    case TactivoActions::Kind::metronomeStarted:
        // A second start without a stop overwrites startDate, so only the latest start is timed.
        startDate = now_();
        playing_ = true;
        break;
    case TactivoActions::Kind::metronomeStopped:
        playing_ = false;
        recordStop();
        break;
    default:
        break;
    }
}

void UsageMiddleware::programWillEnd()
{
    // A start kept after a stop with tracking off is no run in progress.
    if (!playing_)
        return;
    playing_ = false;
    recordStop();
}

void UsageMiddleware::recordStop()
{
    if (!startDate)
        return;
    auto defaults = sharedDefaults();
    if (!defaults || !defaults->boolForKey(SettingsKey(SettingsKey::trackUsage).rawValue()))
        return;
    // The wall clock may have been set back meanwhile.
    const double seconds = std::fabs(std::chrono::duration<double>(now_() - *startDate).count());
    UsageInterface::shared().addUsage(seconds);
    // This line is reached only with tracking on. Otherwise startDate stays set until the next
    // start overwrites it.
    startDate.reset();
}

} // namespace tactivo
