#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tactivo {

// The user's calendar, time zone, locale and clock, for the day arithmetic of
// the practice statistics. Copies share one immutable set-up; every operation
// works on its own calendar, so a value may be used from any thread.
class UsageCalendar {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // ICU's default locale and time zone (from the environment), system clock.
    UsageCalendar();
    // An explicit ICU locale ("en_US") and time-zone identifier
    // ("America/New_York"), and optionally a clock.
    UsageCalendar(std::string_view localeName, std::string_view timeZoneID, Clock now = {});

    // What the statistics use: the one set for testing, else a default one.
    static UsageCalendar current();
    static void setCurrentForTesting(std::optional<UsageCalendar> calendar);

    TimePoint now() const;

    // The start of the local calendar day holding `moment`; absent when the
    // calendar cannot compute it.
    std::optional<TimePoint> startOfDay(TimePoint moment) const;
    // That start in whole seconds since 1970 (toward zero), falling back to
    // the moment itself.
    std::int64_t dayKey(TimePoint moment) const;
    std::int64_t todayKey() const { return dayKey(now()); }

    // Whole calendar days from `from` to `to`.
    std::optional<std::int64_t> daysBetween(TimePoint from, TimePoint to) const;
    // `moment` moved by `days` calendar days (the same wall-clock time).
    std::optional<TimePoint> addingDays(TimePoint moment, std::int64_t days) const;

    // Formats dates with the locale's pattern for a skeleton such as "Md".
    class Formatter {
    public:
        std::string operator()(TimePoint moment) const;

    private:
        friend class UsageCalendar;
        struct State;
        std::shared_ptr<const State> state_;
    };
    Formatter formatter(std::string_view dateTemplate) const;

    static TimePoint timePoint(std::int64_t secondsSince1970);

private:
    struct State;
    std::shared_ptr<const State> state_;
};

} // namespace tactivo
