#pragma once

#include "app/store/Middleware.h"
#include "app/store/TactivoActions.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tactivo {

// Times every run of the metronome, from the engine's report that it really
// started to its report that it stopped, and records the seconds in the
// usage database when the user has "track_usage" on.
class UsageMiddleware : public std::enable_shared_from_this<UsageMiddleware> {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // Create through make_shared: the handler holds the object. The clock is
    // the wall clock unless a test gives one.
    explicit UsageMiddleware(Clock now = {});

    // Neither dispatch nor getState is kept.
    std::function<DispatchFunction(DispatchFunction next)> middleware(DispatchFunction dispatch, GetState getState);

    // When the run being timed started; absent when none is.
    std::optional<TimePoint> startDate;

    // The program is ending: a run still playing ends with it and is
    // recorded as a stop would record it (the engine's own report of the
    // stop would reach a main queue that no longer runs).
    void programWillEnd();

private:
    void handle(const TactivoActions& action);
    void recordStop();

    Clock now_;
    bool playing_ = false;
};

} // namespace tactivo
