/*
 * Loads the usage figures from UsageInterface into the published fields and keeps them current
 * through a subscription to the interface's change subject. The handler reaches the model only
 * through the shared pointer-to-pointer `self_`, which the destructor nulls after cancelling, so a
 * signal that arrives late finds no model and does nothing.
 */
#include "app/inspector/UsageScreenViewModel.h"

#include "app/effects/UsageInterface.h"

#include <algorithm>

namespace tactivo {

UsageScreenViewModel::UsageScreenViewModel() : self_(std::make_shared<UsageScreenViewModel*>(this))
{
    reload();
    std::weak_ptr<UsageScreenViewModel*> weakSelf = self_;
    cancellable.emplace(UsageInterface::shared().subject.subscribe([weakSelf] {
        if (auto self = weakSelf.lock(); self && *self)
            (*self)->reload();
    }));
}

UsageScreenViewModel::~UsageScreenViewModel()
{
    cancellable.reset();
    *self_ = nullptr;
}

void UsageScreenViewModel::reload()
{
    dataPoints = UsageInterface::fetchDataPoints();
    // A read that failed stays -1, so the page never shows it as no practice.
    totalTime = UsageInterface::readTotalTime().value_or(-1.0);
    timeToday = UsageInterface::readTimeToday().value_or(-1.0);
    // Read back from the field just published, so the two derived figures come from the same
    // series observers already saw.
    const std::vector<UsageDataPoint> points = dataPoints.get();
    largestAmount = largestAmountOf(points);
    average = averageOf(points);
}

float UsageScreenViewModel::largestAmountOf(const std::vector<UsageDataPoint>& points)
{
    if (points.empty())
        return -1.0f;
    // With several equal maxima the first is picked; the value returned is the same either way.
    return std::max_element(
               points.begin(), points.end(),
               [](const UsageDataPoint& a, const UsageDataPoint& b) { return a.metronomeTime < b.metronomeTime; })
        ->metronomeTime;
}

float UsageScreenViewModel::averageOf(const std::vector<UsageDataPoint>& points)
{
    if (points.empty())
        return -1.0f;
    // Filled days count as 0 minutes: the mean runs over every calendar day.
    float sum = 0.0f;
    for (const UsageDataPoint& point : points)
        sum += point.metronomeTime;
    // Example: days of 0, 10 and 20 minutes sum to 30 over 3 points, giving 10.
    return sum / static_cast<float>(points.size());
}

} // namespace tactivo
