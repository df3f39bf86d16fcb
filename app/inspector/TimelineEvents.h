#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace tactivo {

// A list of timeline events shared between the view model and the drawings,
// with what a paint needs to find the visible ones without visiting all of
// them: the longest length, and for a list whose positions are not in order
// (layers' clicks of one engine cycle may interleave) the running maximum and
// the trailing minimum of the positions, both in order, so a ten-minute take
// is searched, not scanned, and draws the same as a full scan.
template <typename Event> class TimelineEvents {
public:
    TimelineEvents() : events_(std::make_shared<const std::vector<Event>>()) { }
    explicit TimelineEvents(std::vector<Event> events)
        : TimelineEvents(std::make_shared<const std::vector<Event>>(std::move(events)))
    { }
    explicit TimelineEvents(std::shared_ptr<const std::vector<Event>> events) : events_(std::move(events))
    {
        if (!events_)
            events_ = std::make_shared<const std::vector<Event>>();
        double previous = -INFINITY;
        for (const Event& event : *events_) {
            if (std::isnan(event.samplePosition))
                hasNaN_ = true; // drawn wherever the range is: always a candidate
            else if (event.samplePosition < previous)
                ordered_ = false;
            else
                previous = event.samplePosition;
            if (event.lengthInSamples > longest_ || std::isnan(event.lengthInSamples))
                longest_ = std::isnan(event.lengthInSamples) ? INFINITY : event.lengthInSamples;
        }
        if (!ordered_ && !hasNaN_)
            buildBounds();
    }

    const std::vector<Event>& events() const { return *events_; }
    const std::shared_ptr<const std::vector<Event>>& shared() const { return events_; }
    std::size_t size() const { return events_->size(); }
    bool empty() const { return events_->empty(); }
    bool ordered() const { return ordered_ && !hasNaN_; }
    // The longest length, at least 0.
    double longest() const { return longest_; }

    // Index range [first, end) holding every event whose position lies in
    // [from, to] (and any whose position is not a number). Callers still test
    // each event of the range.
    std::pair<std::size_t, std::size_t> candidates(double from, double to) const
    {
        const std::vector<Event>& list = *events_;
        if (hasNaN_ || std::isnan(from) || std::isnan(to))
            return {0, list.size()};
        if (ordered_) {
            const auto first = std::lower_bound(
                list.begin(), list.end(), from, [](const Event& event, double value) { return event.samplePosition < value; });
            const auto end = std::upper_bound(
                first, list.end(), to, [](double value, const Event& event) { return value < event.samplePosition; });
            return {static_cast<std::size_t>(first - list.begin()), static_cast<std::size_t>(end - list.begin())};
        }
        // An event at or after `from` lies where the running maximum reached
        // `from`; one at or before `to` before the trailing minimum passed `to`.
        const std::vector<double>& runningMaximum = bounds_->first;
        const std::vector<double>& trailingMinimum = bounds_->second;
        const std::size_t first = static_cast<std::size_t>(
            std::lower_bound(runningMaximum.begin(), runningMaximum.end(), from) - runningMaximum.begin());
        const std::size_t end = static_cast<std::size_t>(
            std::upper_bound(trailingMinimum.begin(), trailingMinimum.end(), to) - trailingMinimum.begin());
        return {first, std::max(first, end)};
    }

private:
    void buildBounds()
    {
        const std::vector<Event>& list = *events_;
        auto bounds = std::make_shared<std::pair<std::vector<double>, std::vector<double>>>();
        bounds->first.resize(list.size());
        bounds->second.resize(list.size());
        double maximum = -INFINITY;
        for (std::size_t i = 0; i < list.size(); ++i)
            bounds->first[i] = maximum = std::max(maximum, list[i].samplePosition);
        double minimum = INFINITY;
        for (std::size_t i = list.size(); i-- > 0;)
            bounds->second[i] = minimum = std::min(minimum, list[i].samplePosition);
        bounds_ = std::move(bounds);
    }

    std::shared_ptr<const std::vector<Event>> events_;
    std::shared_ptr<const std::pair<std::vector<double>, std::vector<double>>> bounds_;
    bool ordered_ = true;
    bool hasNaN_ = false;
    double longest_ = 0.0;
};

} // namespace tactivo
