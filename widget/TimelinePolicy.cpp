#include "widget/TimelinePolicy.h"

#include <algorithm>

namespace tactivo::glintpad {

WidgetCalendar::TimePoint TimelinePolicy::nextReload(WidgetCalendar::TimePoint lastEntryDate,
                                                     const WidgetCalendar& calendar)
{
    const auto regular = lastEntryDate + interval;
    const auto today = calendar.startOfDay(lastEntryDate);
    if (!today)
        return regular;
    // A day later at the same wall time, then that day's own start (the
    // midnight may have moved with a daylight-saving change).
    const auto tomorrow = calendar.addingDays(*today, 1);
    const auto midnight = tomorrow ? calendar.startOfDay(*tomorrow) : std::nullopt;
    if (!midnight || *midnight <= lastEntryDate)
        return regular;
    return std::min(regular, *midnight);
}

} // namespace tactivo::glintpad
