#pragma once
// Ableton Link and Asio are header-only and not clean under our warning
// flags; everything of theirs comes in through this header, as system code.
#pragma GCC system_header

#ifndef LINK_PLATFORM_LINUX
#define LINK_PLATFORM_LINUX 1
#endif

#include <ableton/Link.hpp>

#include <chrono>
#include <cstdint>

#include "platform/foundation/HostTime.h"

namespace tactivo::link {

// Link's clock is the host clock (CLOCK_MONOTONIC), so beat times and the
// render path's host times are on one time line.
struct HostClock {
    std::chrono::microseconds micros() const
    {
        return std::chrono::microseconds(static_cast<std::int64_t>(platform::HostTime::now() / 1000));
    }
};

using LinkInstance = ableton::BasicLink<HostClock>;

} // namespace tactivo::link
