/*
 * Keeps the widget showing the latest timeline entry. start() shows a placeholder, starts watching
 * the configuration and fetches a timeline. Each fetch shows its last entry and arms a one-shot
 * timer for the next reload. Either the timer or a configuration change fetches again.
 */
#include "widget/GlintpadHost.h"

#include "widget/TimelinePolicy.h"
#include "widget/WidgetConfiguration.h"

#include <algorithm>
#include <chrono>

namespace tactivo::glintpad {

GlintpadHost::GlintpadHost(Display display)
    : display_(std::move(display)), watcher_(WidgetConfiguration::kind, [this] { reloadTimeline(); })
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { timelineDidEnd(); });
}

void GlintpadHost::start()
{
    show(provider_.placeholder(TimelineProviderContext{}));
    watcher_.start();
    reloadTimeline();
}

void GlintpadHost::reloadTimeline()
{
    provider_.getTimeline(TimelineProviderContext{}, [this](Timeline timeline) {
        // An empty timeline keeps the current entry and leaves the timer as it was.
        if (timeline.entries.empty())
            return;
        const WidgetCalendar calendar = WidgetCalendar::current();
        nextReload_ = TimelinePolicy::nextReload(timeline.entries.back().date, calendar);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*nextReload_ - calendar.now());
        // The wait is clamped between 0 and one day in milliseconds, so a reload time already past
        // fires at once.
        timer_.start(static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 24 * 60 * 60 * 1000)));
        show(std::move(timeline.entries.back()));
    });
}

void GlintpadHost::timelineDidEnd()
{
    reloadTimeline();
}

void GlintpadHost::show(SimpleEntry entry)
{
    // The entry is stored even when no display callback is set.
    entry_ = std::move(entry);
    if (display_)
        display_(entry_);
}

} // namespace tactivo::glintpad
