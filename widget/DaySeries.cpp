/*
 * Builds the day-by-day usage series for the widget. fillMissingDays anchors the list at
 * startOfToday() and adds zero points for skipped calendar days. It then re-sorts by date, using
 * the current WidgetCalendar for day arithmetic and labels.
 */
#include "widget/DaySeries.h"

#include "widget/WidgetCalendar.h"

#include <algorithm>
#include <iterator>

namespace tactivo::glintpad {

UsageDataPoint::TimePoint startOfToday()
{
    const WidgetCalendar calendar = WidgetCalendar::current();
    const auto now = calendar.now();
    return calendar.startOfDay(now).value_or(now);
}

std::vector<UsageDataPoint> fillMissingDays(std::vector<UsageDataPoint> points, std::string_view dateTemplate)
{
    const WidgetCalendar calendar = WidgetCalendar::current();
    const auto label = calendar.formatter(dateTemplate);
    // Filler points carry only an id from epoch seconds, a formatted label and the date; other
    // fields keep their defaults.
    auto zeroPoint = [&label](UsageDataPoint::TimePoint date) {
        UsageDataPoint point;
        point.id = secondsSince1970(date);
        point.dateString = label(date);
        point.date = date;
        return point;
    };

    const auto today = startOfToday();
    if (!points.empty() && points.back().date != today)
        points.push_back(zeroPoint(today));

    std::vector<UsageDataPoint> filled;
    // Only gaps of two or more days get filler. Monday then Thursday gives 3, so k 1 and 2 add
    // Tuesday and Wednesday. A failed count skips the gap, and a failed addition skips the day.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const auto days = calendar.daysBetween(points[i].date, points[i + 1].date);
        if (!days || *days <= 1)
            continue;
        for (std::int64_t k = 1; k < *days; ++k) {
            if (auto date = calendar.addingDays(points[i].date, k))
                filled.push_back(zeroPoint(*date));
        }
    }
    points.insert(points.end(), std::make_move_iterator(filled.begin()), std::make_move_iterator(filled.end()));
    // The stable sort keeps original rows ahead of filler with the same date.
    std::stable_sort(points.begin(), points.end(),
                     [](const UsageDataPoint& a, const UsageDataPoint& b) { return a.date < b.date; });
    return points;
}

} // namespace tactivo::glintpad
