/*
 * Does day-level date arithmetic for system_clock time points with ICU calendars: it finds the
 * start of a day, gives a key per day, counts whole days between moments, adds days, and formats
 * dates for a locale. Copies of a UsageCalendar share one state that holds the locale, a prototype
 * calendar in the chosen time zone, and a clock. Each operation works on a fresh clone of the
 * prototype, so no call changes the shared calendar. If ICU fails to build the calendar, the
 * prototype stays null and the day operations return nullopt. current() returns the test calendar
 * when one is set, and otherwise a calendar for the default locale and zone.
 */
#include "app/effects/UsageCalendar.h"

#include <cmath>
#include <limits>
#include <mutex>

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace tactivo {

namespace {

using TimePoint = UsageCalendar::TimePoint;

// Beyond this the system clock's nanosecond count would overflow.
constexpr double latestMilliseconds = 9.0e12;

// ICU's UDate is milliseconds since 1970 as a double; any sub-millisecond part survives as a
// fraction.
UDate milliseconds(TimePoint moment)
{
    return std::chrono::duration<double, std::milli>(moment.time_since_epoch()).count();
}

// Turns NaN, infinities and values beyond ±9e12 ms into nullopt. At nanosecond resolution, 9e12 ms
// is 9e18 ns, just under the int64 limit of about 9.22e18.
std::optional<TimePoint> timePointFromMilliseconds(UDate value)
{
    if (!std::isfinite(value) || std::fabs(value) > latestMilliseconds)
        return std::nullopt;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double, std::milli>(value)));
}

// Guards currentForTesting, so a test can replace it while other threads call current().
std::mutex currentMutex;
std::optional<UsageCalendar> currentForTesting;

} // namespace

struct UsageCalendar::State {
    icu::Locale locale;
    std::unique_ptr<icu::Calendar> prototype;
    Clock now;

    // A calendar of its own for one operation; null when ICU failed.
    std::unique_ptr<icu::Calendar> calendar() const
    {
        // Each caller owns its clone, so setting fields for one operation never leaks into
        // another.
        return std::unique_ptr<icu::Calendar>(prototype ? prototype->clone() : nullptr);
    }
};

struct UsageCalendar::Formatter::State {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

UsageCalendar::UsageCalendar() : UsageCalendar(icu::Locale::getDefault().getName(), std::string_view(), {})
{ }

UsageCalendar::UsageCalendar(std::string_view localeName, std::string_view timeZoneID, Clock now)
{
    // Built in full before being published in state_; copies of this calendar share it.
    auto state = std::make_shared<State>();
    state->locale = icu::Locale(std::string(localeName).c_str());
    std::unique_ptr<icu::TimeZone> zone;
    if (timeZoneID.empty())
        zone.reset(icu::TimeZone::createDefault());
    else
        zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
            icu::StringPiece(timeZoneID.data(), static_cast<int32_t>(timeZoneID.size())))));
    UErrorCode status = U_ZERO_ERROR;
    // createInstance takes ownership of the zone, which is why it is released from the unique_ptr.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone.release(), state->locale, status));
    if (U_SUCCESS(status) && calendar) {
        // A day that starts twice (clocks set back at midnight) starts at the
        // first of the two.
        calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        // On failure the prototype stays null, and every later day operation returns nullopt.
        state->prototype = std::move(calendar);
    }
    // An empty clock falls back to the system clock, while tests pass a fixed one.
    state->now = now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); });
    state_ = std::move(state);
}

UsageCalendar UsageCalendar::current()
{
    {
        std::lock_guard lock(currentMutex);
        // Returns a copy that shares the test calendar's state.
        if (currentForTesting)
            return *currentForTesting;
    }
    // Builds a new state on each call, reading the default locale and zone again.
    return UsageCalendar();
}

void UsageCalendar::setCurrentForTesting(std::optional<UsageCalendar> calendar)
{
    std::lock_guard lock(currentMutex);
    currentForTesting = std::move(calendar);
}

UsageCalendar::TimePoint UsageCalendar::now() const
{
    return state_->now();
}

std::optional<UsageCalendar::TimePoint> UsageCalendar::startOfDay(TimePoint moment) const
{
    auto calendar = state_->calendar();
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // status is checked once, after the four gets. ICU calls do nothing once status holds a
    // failure, so an early error carries through to that check.
    calendar->setTime(milliseconds(moment), status);
    const int32_t era = calendar->get(UCAL_ERA, status);
    const int32_t year = calendar->get(UCAL_YEAR, status);
    const int32_t month = calendar->get(UCAL_MONTH, status);
    const int32_t day = calendar->get(UCAL_DATE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Only the date's own fields, so the time of day is the day's start.
    calendar->clear();
    // The era is kept so the year is rebuilt in the same era; without it, set would use the
    // default era.
    calendar->set(UCAL_ERA, era);
    calendar->set(year, month, day);
    const UDate start = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return timePointFromMilliseconds(start);
}

std::int64_t UsageCalendar::dayKey(TimePoint moment) const
{
    // With no calendar the key comes from the raw moment, so moments on one day then get different
    // keys.
    const TimePoint start = startOfDay(moment).value_or(moment);
    // Seconds since 1970 of the local day's start, so two moments give equal keys exactly when
    // they fall on the same calendar day.
    return std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count();
}

std::optional<std::int64_t> UsageCalendar::daysBetween(TimePoint from, TimePoint to) const
{
    auto calendar = state_->calendar();
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(milliseconds(from), status);
    // Counts only whole days. For example, 10:00 Monday to 09:00 Tuesday gives 0, because adding
    // one day would pass `to`. The result is negative when `to` comes first.
    const int32_t days = calendar->fieldDifference(milliseconds(to), UCAL_DATE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return days;
}

std::optional<UsageCalendar::TimePoint> UsageCalendar::addingDays(TimePoint moment, std::int64_t days) const
{
    // ICU's add takes an int32, so a wider count returns nullopt instead of being truncated.
    if (days < std::numeric_limits<int32_t>::min() || days > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    auto calendar = state_->calendar();
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(milliseconds(moment), status);
    // Adds calendar days, so the wall-clock time stays the same across a daylight-saving change,
    // which adding 86400 seconds would not do.
    calendar->add(UCAL_DATE, static_cast<int32_t>(days), status);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return timePointFromMilliseconds(result);
}

UsageCalendar::Formatter UsageCalendar::formatter(std::string_view dateTemplate) const
{
    // A default Formatter has no state and formats to an empty string; it is returned on every
    // failure.
    Formatter result;
    auto state = std::make_shared<Formatter::State>();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(state_->locale, status));
    if (U_FAILURE(status) || !generator || !state_->prototype)
        return result;
    // Picks the locale's own order for the template's fields; for example, "yMMMd" gives "MMM d,
    // y" in en_US.
    const icu::UnicodeString pattern = generator->getBestPattern(
        icu::UnicodeString::fromUTF8(icu::StringPiece(dateTemplate.data(), static_cast<int32_t>(dateTemplate.size()))),
        status);
    if (U_FAILURE(status))
        return result;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, state_->locale, status);
    if (U_FAILURE(status))
        return result;
    // The formatter owns its own clone, so it formats in this calendar's time zone and calendar
    // system.
    format->adoptCalendar(state_->prototype->clone());
    state->format = std::move(format);
    result.state_ = std::move(state);
    return result;
}

std::string UsageCalendar::Formatter::operator()(TimePoint moment) const
{
    std::string text;
    // A formatter that failed to build gives an empty string.
    if (!state_ || !state_->format)
        return text;
    icu::UnicodeString formatted;
    state_->format->format(milliseconds(moment), formatted);
    formatted.toUTF8String(text);
    return text;
}

UsageCalendar::TimePoint UsageCalendar::timePoint(std::int64_t secondsSince1970)
{
    // Whole seconds since 1970, with no range check.
    return TimePoint(std::chrono::seconds(secondsSince1970));
}

} // namespace tactivo
