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
    // are examined, so following a growing take costs what it added.
    // `previous` still finds its own events afterwards. Main thread only,
    // like every list sharing those bounds.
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
        // The bounds may run on past this list's events (a later, grown
        // list extended them): only this list's part is searched. Its
        // trailing minimum may since have fallen, which widens the range
        // and loses nothing.
        const std::size_t own = std::min(list.size(), bounds_->first.size());
        const auto runningMaximum = bounds_->first.begin();
        const auto trailingMinimum = bounds_->second.begin();
        const auto ownEnd = static_cast<std::ptrdiff_t>(own);
        const std::size_t first =
            static_cast<std::size_t>(std::lower_bound(runningMaximum, runningMaximum + ownEnd, from) - runningMaximum);
        const std::size_t end =
            static_cast<std::size_t>(std::upper_bound(trailingMinimum, trailingMinimum + ownEnd, to) - trailingMinimum);
        return {first, std::max(first, end)};
    }

private:
    using Bounds = std::pair<std::vector<double>, std::vector<double>>;

    // Examines the events from `first` on; `previous` holds the bounds of the
    // events before it, when it had any.
    void examineFrom(std::size_t first, const std::shared_ptr<Bounds>& previous = nullptr)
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
        if (ordered_ || hasNaN_)
            return;
        // The previous list's bounds, when they end where it did, grow in
        // place: a growing take costs what it added, not a copy of them.
        if (previous && previous->first.size() == first)
            extendBounds(previous, first);
        else
            extendBounds(std::make_shared<Bounds>(), 0);
    }

    // Extends `bounds`, which describe the events before `first`, by the rest.
    void extendBounds(std::shared_ptr<Bounds> bounds, std::size_t first)
    {
        const std::vector<Event>& list = *events_;
        auto& [runningMaximum, trailingMinimum] = *bounds;
        double maximum = first > 0 ? runningMaximum.back() : -INFINITY;
        for (std::size_t i = first; i < list.size(); ++i)
            runningMaximum.push_back(maximum = std::max(maximum, list[i].samplePosition));

        std::vector<double> added(list.size() - first);
        double minimum = INFINITY;
        for (std::size_t i = list.size(); i-- > first;)
            added[i - first] = minimum = std::min(minimum, list[i].samplePosition);
        // The trailing minimum never falls going forward: only the known
        // entries above the added events' minimum change.
        for (std::size_t i = first; i-- > 0 && trailingMinimum[i] > minimum;)
            trailingMinimum[i] = minimum;
        trailingMinimum.insert(trailingMinimum.end(), added.begin(), added.end());
        bounds_ = std::move(bounds);
    }

    std::shared_ptr<const std::vector<Event>> events_;
    // Shared with the lists this one grew from and grows into.
    std::shared_ptr<Bounds> bounds_;
    bool ordered_ = true;
    bool hasNaN_ = false;
    double longest_ = 0.0;
    double furthest_ = -INFINITY; // the greatest position that is a number
};

} // namespace tactivo
