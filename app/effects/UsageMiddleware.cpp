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
    return [self = shared_from_this()](DispatchFunction next) -> DispatchFunction {
        return [self, next = std::move(next)](const TactivoActions& action) {
            next(action);
            self->handle(action);
        };
    };
}

void UsageMiddleware::handle(const TactivoActions& action)
{
    switch (action.kind()) {
    case TactivoActions::Kind::metronomeStarted:
        startDate = now_();
        break;
    case TactivoActions::Kind::metronomeStopped: {
        if (!startDate)
            break;
        auto defaults = sharedDefaults();
        if (!defaults || !defaults->boolForKey(SettingsKey(SettingsKey::trackUsage).rawValue()))
            break;
        // The wall clock may have been set back meanwhile.
        const double seconds = std::fabs(std::chrono::duration<double>(now_() - *startDate).count());
        UsageInterface::shared().addUsage(seconds);
        startDate.reset();
        break;
    }
    default:
        break;
    }
}

} // namespace tactivo
