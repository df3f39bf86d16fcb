/*
 * Converts between CLOCK_MONOTONIC nanosecond ticks and seconds.
 */
#include "platform/foundation/HostTime.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace tactivo::platform {

std::uint64_t HostTime::now()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    // A uint64 count of nanoseconds overflows only after about 584 years of uptime.
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(time.tv_nsec);
}

double HostTime::toSeconds(std::uint64_t hostTime)
{
    return static_cast<double>(hostTime) * 1.0e-9;
}

std::uint64_t HostTime::fromSeconds(double seconds)
{
    // Written as !(seconds > 0.0) so that NaN, zero and negatives all give 0.
    if (!(seconds > 0.0))
        return 0;
    const double ticks = std::round(seconds * 1.0e9);
    // 2^64 as a double; anything at or above it saturates.
    if (ticks >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ticks);
}

} // namespace tactivo::platform
