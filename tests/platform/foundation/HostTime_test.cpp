/*
 * Checks that HostTime::now reads the monotonic clock in nanoseconds, by bracketing it between two
 * direct clock reads. Also checks the seconds conversions, which round to the nearest tick and
 * clamp out-of-range input.
 */
#include "platform/foundation/HostTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

using tactivo::platform::HostTime;

namespace {

TEST(HostTime, IsTheMonotonicClockInNanoseconds)
{
    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    const std::uint64_t now = HostTime::now();
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &after);
    const auto nanoseconds = [](const timespec& t) {
        // Seconds times 10⁹ plus the nanosecond field gives the clock's value in nanoseconds.
        return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
    };
    EXPECT_LE(nanoseconds(before), now);
    EXPECT_LE(now, nanoseconds(after));
}

TEST(HostTime, ConvertsSecondsBothWays)
{
    EXPECT_DOUBLE_EQ(HostTime::toSeconds(1'500'000'000u), 1.5);
    EXPECT_EQ(HostTime::fromSeconds(1.5), 1'500'000'000u);
    // 1.4 ns rounds down to 1 tick.
    EXPECT_EQ(HostTime::fromSeconds(0.0000000014), 1u); // rounds to the nearest tick
    // Negative and NaN inputs clamp to 0.
    EXPECT_EQ(HostTime::fromSeconds(-2.0), 0u);
    EXPECT_EQ(HostTime::fromSeconds(std::nan("")), 0u);
    // 10³⁰ seconds is far past the 64-bit range and clamps to its maximum.
    EXPECT_EQ(HostTime::fromSeconds(1e30), std::numeric_limits<std::uint64_t>::max());
    // Converting to seconds and back gives this value exactly.
    EXPECT_EQ(HostTime::fromSeconds(HostTime::toSeconds(123'456'789'000u)), 123'456'789'000u);
}

} // namespace
