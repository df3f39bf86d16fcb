#pragma once

#include "app/effects/UsageDataPoint.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

#include <memory>
#include <optional>
#include <vector>

namespace tactivo {

// The practice statistics as the statistics page and the share cards show
// them: the day series and four figures derived from it. Loads at creation
// and again whenever the usage database says it changed. Main thread only.
class UsageScreenViewModel {
public:
    UsageScreenViewModel();
    ~UsageScreenViewModel();
    UsageScreenViewModel(const UsageScreenViewModel&) = delete;
    UsageScreenViewModel& operator=(const UsageScreenViewModel&) = delete;

    // One point per day from the first recorded day through today.
    platform::Published<std::vector<UsageDataPoint>> dataPoints;
    // Seconds; -1 until loaded or when the database could not be read.
    platform::Published<double> totalTime{-1.0};
    platform::Published<double> timeToday{-1.0};
    // Minutes per point of the series; -1 when there is none.
    platform::Published<float> average{-1.0f};
    // The largest minutes of a point; -1 when there is none.
    platform::Published<float> largestAmount{-1.0f};
    // The subscription to the database's change signal.
    std::optional<platform::Subscription> cancellable;

    // Reads everything again. Each figure publishes on its own, in the order
    // dataPoints, totalTime, timeToday, largestAmount, average, so an
    // observer may see the states in between.
    void reload();

    // The figures derived from a series, in single precision like the series.
    static float largestAmountOf(const std::vector<UsageDataPoint>& points);
    static float averageOf(const std::vector<UsageDataPoint>& points);

private:
    // Cleared when the model goes: a signal already being sent may still
    // reach the handler once after the subscription is cancelled.
    std::shared_ptr<UsageScreenViewModel*> self_;
};

} // namespace tactivo
