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
    totalTime = UsageInterface::fetchTotalTime();
    timeToday = UsageInterface::fetchTimeToday();
    const std::vector<UsageDataPoint> points = dataPoints.get();
    largestAmount = largestAmountOf(points);
    average = averageOf(points);
}

float UsageScreenViewModel::largestAmountOf(const std::vector<UsageDataPoint>& points)
{
    if (points.empty())
        return -1.0f;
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
    return sum / static_cast<float>(points.size());
}

} // namespace tactivo
