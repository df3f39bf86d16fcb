/*
 * Builds widget entries from the usage database. The placeholder carries no data, the snapshot
 * swaps in fixed samples for a preview, and the timeline holds one entry with the at-end policy.
 * Every date comes from WidgetCalendar::current(), so a calendar set for testing controls it.
 */
#include "widget/Provider.h"

#include "widget/UsageReader.h"
#include "widget/WidgetCalendar.h"

namespace tactivo::glintpad {

SimpleEntry Provider::placeholder(const TimelineProviderContext&) const
{
    return SimpleEntry{WidgetCalendar::current().now(), {}};
}

void Provider::getSnapshot(const TimelineProviderContext& context,
                           const std::function<void(SimpleEntry)>& completion) const
{
    // A preview reads too (its console lines show), then shows the samples.
    std::vector<UsageDataPoint> points = UsageReader::readUsage();
    const auto now = WidgetCalendar::current().now();
    if (context.isPreview)
        points = previewSamples(now);
    completion(SimpleEntry{now, std::move(points)});
}

void Provider::getTimeline(const TimelineProviderContext&, const std::function<void(Timeline)>& completion) const
{
    std::vector<UsageDataPoint> points = UsageReader::readUsage();
    Timeline timeline;
    timeline.entries.push_back(SimpleEntry{WidgetCalendar::current().now(), std::move(points)});
    timeline.policy = Timeline::ReloadPolicy::atEnd;
    completion(std::move(timeline));
}

std::vector<UsageDataPoint> Provider::previewSamples(UsageDataPoint::TimePoint now)
{
    struct Sample {
        const char* label;
        float seconds;
    };
    // Two samples share the label 3/1, so the preview shows a repeated day label. Ids run from 0
    // to 6, and each sample counts one session.
    static constexpr Sample samples[] = {{"3/1", 732},  {"3/1", 1818}, {"3/2", 900}, {"3/3", 2586},
                                         {"3/4", 1290}, {"3/5", 4200}, {"3/6", 750}};
    std::vector<UsageDataPoint> points;
    std::int64_t id = 0;
    for (const Sample& sample : samples)
        points.push_back(UsageDataPoint{id++, sample.label, now, sample.seconds, 1});
    return points;
}

} // namespace tactivo::glintpad
