#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tactivo::glintpad {

// The user's calendar, time zone, locale and clock (ICU: GCC 12 has no
// time-zone database in <chrono>). Copies share one immutable set-up; each
// operation works on its own clone of the calendar.
class WidgetCalendar {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // ICU's default locale and time zone (from the environment), system clock.
    WidgetCalendar();
    // An ICU locale ("en_US"), a time-zone identifier ("America/New_York";
    // empty for the default one) and optionally a clock.
    WidgetCalendar(std::string_view localeName, std::string_view timeZoneID, Clock now = {});

    // What the widget uses: the one set for testing, else a default one.
    static WidgetCalendar current();
    static void setCurrentForTesting(std::optional<WidgetCalendar> calendar);

    TimePoint now() const;

    // The date made of only the year, month and day of `moment`.
    std::optional<TimePoint> startOfDay(TimePoint moment) const;
    // Whole calendar days from `from` to `to`.
    std::optional<std::int64_t> daysBetween(TimePoint from, TimePoint to) const;
    // `moment` moved by `days` calendar days, at the same wall-clock time.
    std::optional<TimePoint> addingDays(TimePoint moment, std::int64_t days) const;

    // Formats dates with the locale's pattern for a skeleton such as "Md".
    class Formatter {
    public:
        std::string operator()(TimePoint moment) const;

    private:
        friend class WidgetCalendar;
        struct State;
        std::shared_ptr<const State> state_;
    };
    Formatter formatter(std::string_view dateTemplate) const;

private:
    struct State;
    std::shared_ptr<const State> state_;
};

} // namespace tactivo::glintpad
