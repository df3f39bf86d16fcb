#pragma once

#include <string>

namespace tactivo {

// How a practice duration is written: "1h 30m", "1hr 30 min", "1 hour 30 minute".
enum class UsageDurationStyle { compact, abbreviated, spelledOut };

// Whole minutes (half-minutes round to even); "<m><unit>" under an hour,
// otherwise "<h><unit> <m><unit>".
std::string formatUsageDuration(double seconds, UsageDurationStyle style);

} // namespace tactivo
