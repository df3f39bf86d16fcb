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
// them: whether the positions are in order and the longest length. The
// engine appends in position order, so a ten-minute take is searched, not
// scanned; a list out of order is scanned whole and draws the same.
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
            // NaN fails both comparisons, so a NaN position counts as out of order.
            if (!(event.samplePosition >= previous))
                ordered_ = false;
            previous = event.samplePosition;
            if (event.lengthInSamples > longest_ || std::isnan(event.lengthInSamples))
                longest_ = std::isnan(event.lengthInSamples) ? INFINITY : event.lengthInSamples;
        }
    }

    const std::vector<Event>& events() const { return *events_; }
    const std::shared_ptr<const std::vector<Event>>& shared() const { return events_; }
    std::size_t size() const { return events_->size(); }
    bool empty() const { return events_->empty(); }
    bool ordered() const { return ordered_; }
    // The longest length, at least 0.
    double longest() const { return longest_; }

    // Index range [first, end) holding every event whose position lies in
    // [from, to]; the whole list when it is out of order. Callers still test
    // each event of the range.
    std::pair<std::size_t, std::size_t> candidates(double from, double to) const
    {
        const std::vector<Event>& list = *events_;
        if (!ordered_ || std::isnan(from) || std::isnan(to))
            return {0, list.size()};
        const auto first = std::lower_bound(list.begin(), list.end(), from,
                                            [](const Event& event, double value) { return event.samplePosition < value; });
        const auto end = std::upper_bound(first, list.end(), to,
                                          [](double value, const Event& event) { return value < event.samplePosition; });
        return {static_cast<std::size_t>(first - list.begin()), static_cast<std::size_t>(end - list.begin())};
    }

private:
    std::shared_ptr<const std::vector<Event>> events_;
    bool ordered_ = true;
    double longest_ = 0.0;
};

} // namespace tactivo
