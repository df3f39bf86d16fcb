/*
 * Hashes a UsageDataPoint from all five of its fields, so points that compare equal always land on
 * the same hash.
 */
#include "app/effects/UsageDataPoint.h"

#include <functional>

std::size_t std::hash<tactivo::UsageDataPoint>::operator()(const tactivo::UsageDataPoint& point) const noexcept
{
    std::size_t seed = 0;
    // Each field's hash is mixed into the running seed with shifts of the seed itself, so the
    // result depends on field order as well as on the values.
    auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    combine(std::hash<std::int64_t>{}(point.id));
    combine(std::hash<std::string>{}(point.dateString));
    combine(std::hash<std::int64_t>{}(point.date.time_since_epoch().count()));
    // Equal values must hash alike: +0 and -0 compare equal.
    combine(std::hash<float>{}(point.metronomeTime == 0.0f ? 0.0f : point.metronomeTime));
    combine(std::hash<std::int64_t>{}(point.sessions));
    return seed;
}
