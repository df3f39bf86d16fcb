#pragma once

#include "widget/WidgetCalendar.h"

#include <chrono>

namespace tactivo::glintpad {

// When the host asks again after a timeline "at end": every 15 minutes, and at
// the next local midnight so that the series gains the new day.
class TimelinePolicy {
public:
    static constexpr std::chrono::minutes interval{15};

    static WidgetCalendar::TimePoint nextReload(WidgetCalendar::TimePoint lastEntryDate,
                                                const WidgetCalendar& calendar);
};

} // namespace tactivo::glintpad
