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
        examineFrom(0);
    }
    // A list that grew from the one `previous` describes: its first
    // previous.size() events are those, unchanged. Only the events added
    // are examined, so following a growing take costs what it added (and a
    // copy of the positions' bounds when the list is out of order).
    TimelineEvents(const TimelineEvents& previous, std::shared_ptr<const std::vector<Event>> events)
        : events_(std::move(events)), ordered_(previous.ordered_), hasNaN_(previous.hasNaN_),
          longest_(previous.longest_), furthest_(previous.furthest_)
    {
        if (!events_)
            events_ = std::make_shared<const std::vector<Event>>();
        examineFrom(std::min(previous.size(), events_->size()), previous.bounds_);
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
            const auto first = std::lower_bound(list.begin(), list.end(), from, [](const Event& event, double value) {
                return event.samplePosition < value;
            });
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
    using Bounds = std::pair<std::vector<double>, std::vector<double>>;

    // Examines the events from `first` on; `previous` holds the bounds of the
    // events before it, when it had any.
    void examineFrom(std::size_t first, const std::shared_ptr<const Bounds>& previous = nullptr)
    {
        const std::vector<Event>& list = *events_;
        for (std::size_t i = first; i < list.size(); ++i) {
            const Event& event = list[i];
            if (std::isnan(event.samplePosition))
                hasNaN_ = true; // drawn wherever the range is: always a candidate
            else if (event.samplePosition < furthest_)
                ordered_ = false;
            else
                furthest_ = event.samplePosition;
            if (event.lengthInSamples > longest_ || std::isnan(event.lengthInSamples))
                longest_ = std::isnan(event.lengthInSamples) ? INFINITY : event.lengthInSamples;
        }
        if (!ordered_ && !hasNaN_)
            buildBounds(previous && previous->first.size() == first ? *previous : Bounds{});
    }

    // Extends the bounds of the events before `known.first.size()`.
    void buildBounds(const Bounds& known)
    {
        const std::vector<Event>& list = *events_;
        const std::size_t first = known.first.size();
        auto bounds = std::make_shared<Bounds>();
        bounds->first.reserve(list.size());
        bounds->first.assign(known.first.begin(), known.first.end());
        double maximum = first > 0 ? known.first.back() : -INFINITY;
        for (std::size_t i = first; i < list.size(); ++i)
            bounds->first.push_back(maximum = std::max(maximum, list[i].samplePosition));

        std::vector<double> added(list.size() - first);
        double minimum = INFINITY;
        for (std::size_t i = list.size(); i-- > first;)
            added[i - first] = minimum = std::min(minimum, list[i].samplePosition);
        bounds->second.reserve(list.size());
        bounds->second.assign(known.second.begin(), known.second.end());
        // The trailing minimum never falls going forward: only the known
        // entries above the added events' minimum change.
        for (std::size_t i = first; i-- > 0 && bounds->second[i] > minimum;)
            bounds->second[i] = minimum;
        bounds->second.insert(bounds->second.end(), added.begin(), added.end());
        bounds_ = std::move(bounds);
    }

    std::shared_ptr<const std::vector<Event>> events_;
    std::shared_ptr<const Bounds> bounds_;
    bool ordered_ = true;
    bool hasNaN_ = false;
    double longest_ = 0.0;
    double furthest_ = -INFINITY; // the greatest position that is a number
};

} // namespace tactivo
