#pragma once

#include "widget/Provider.h"
#include "widget/ReloadWatcher.h"
#include "widget/WidgetCalendar.h"

#include <QTimer>

#include <functional>
#include <optional>

namespace tactivo::glintpad {

// Plays the widget system for one placed widget: asks the provider for a
// timeline at start, on every reload request of the widget's kind and when
// the timeline is used up, and hands each entry on to be drawn.
class GlintpadHost {
public:
    using Display = std::function<void(const SimpleEntry&)>;

    explicit GlintpadHost(Display display);

    // The placeholder, then the first timeline; then follows reload requests.
    void start();
    // A new timeline now, and the next one scheduled by the policy.
    void reloadTimeline();
    // The timer's end of the timeline (tests call it on a fake clock).
    void timelineDidEnd();

    const SimpleEntry& entry() const { return entry_; }
    std::optional<WidgetCalendar::TimePoint> nextReload() const { return nextReload_; }
    const QTimer& timer() const { return timer_; }

private:
    void show(SimpleEntry entry);

    Display display_;
    Provider provider_;
    SimpleEntry entry_;
    std::optional<WidgetCalendar::TimePoint> nextReload_;
    QTimer timer_;
    ReloadWatcher watcher_;
};

} // namespace tactivo::glintpad
