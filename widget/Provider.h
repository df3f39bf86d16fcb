#pragma once

#include "widget/UsageDataPoint.h"

#include <functional>
#include <vector>

namespace tactivo::glintpad {

struct SimpleEntry {
    UsageDataPoint::TimePoint date; // when it was made
    std::vector<UsageDataPoint> usageEntries;
};

struct TimelineProviderContext {
    bool isPreview = false; // the widget gallery, not a placed widget
};

struct Timeline {
    enum class ReloadPolicy {
        atEnd, // ask again once the last entry's date has passed
    };
    std::vector<SimpleEntry> entries;
    ReloadPolicy policy = ReloadPolicy::atEnd;
};

// Answers the widget host's three requests; holds no state. Snapshot and
// timeline read the database on the calling thread and call the completion
// once before returning.
class Provider {
public:
    SimpleEntry placeholder(const TimelineProviderContext& context) const;
    void getSnapshot(const TimelineProviderContext& context, const std::function<void(SimpleEntry)>& completion) const;
    void getTimeline(const TimelineProviderContext& context, const std::function<void(Timeline)>& completion) const;

    // The seven sample days of the preview, each dated `now`.
    static std::vector<UsageDataPoint> previewSamples(UsageDataPoint::TimePoint now);
};

} // namespace tactivo::glintpad
