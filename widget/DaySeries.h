#pragma once

#include "widget/UsageDataPoint.h"

#include <string_view>
#include <vector>

namespace tactivo::glintpad {

// The start of the current day in the current calendar (now itself when the
// calendar cannot tell).
UsageDataPoint::TimePoint startOfToday();

// Turns rows sorted by date into a series without missing days that ends
// today: a zero point for today unless the last row is exactly today's start
// (an empty list stays empty), and a zero point for every calendar day
// between two neighbours. Equal dates keep their order.
std::vector<UsageDataPoint> fillMissingDays(std::vector<UsageDataPoint> points, std::string_view dateTemplate);

} // namespace tactivo::glintpad
