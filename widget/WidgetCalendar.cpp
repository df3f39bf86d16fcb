/*
 * Wraps ICU to give the widget a locale- and zone-aware calendar, a replaceable clock and date
 * formatting. Each WidgetCalendar holds a shared, immutable State with a prototype calendar. Every
 * date operation clones that prototype, so operations change only their own copy. ICU failures
 * come back as nullopt or as an empty formatted string. current() returns the calendar set for
 * testing when there is one, else builds a fresh default calendar on each call.
 */
#include "widget/WidgetCalendar.h"

#include <cmath>
#include <limits>
#include <mutex>

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace tactivo::glintpad {

namespace {

using TimePoint = WidgetCalendar::TimePoint;

// Beyond this the clock's nanosecond count would overflow.
constexpr double latestMilliseconds = 9.0e12;

UDate milliseconds(TimePoint moment)
{
    // ICU counts time as double milliseconds since 1970, so fractions of a millisecond are kept.
    return std::chrono::duration<double, std::milli>(moment.time_since_epoch()).count();
}

std::optional<TimePoint> timePointFromMilliseconds(UDate value)
{
    // 9.0e12 ms is 9.0e18 ns, just under the int64 maximum of about 9.22e18. Larger or non-finite
    // ICU results are refused instead of overflowing the duration cast.
    if (!std::isfinite(value) || std::fabs(value) > latestMilliseconds)
        return std::nullopt;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double, std::milli>(value)));
}

icu::UnicodeString unicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// The mutex guards only the test override. current() copies the override out under the lock, and
// the copy is cheap because copies share State.
std::mutex currentMutex;
std::optional<WidgetCalendar> currentForTesting;

} // namespace

struct WidgetCalendar::State {
    icu::Locale locale;
    std::unique_ptr<icu::Calendar> prototype;
    Clock now;

    // A calendar of its own for one operation; null when ICU failed.
    std::unique_ptr<icu::Calendar> calendar() const
    {
        // A null prototype is left when ICU could not build a calendar; it makes every date
        // operation return nullopt.
        return std::unique_ptr<icu::Calendar>(prototype ? prototype->clone() : nullptr);
    }
};

struct WidgetCalendar::Formatter::State {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

WidgetCalendar::WidgetCalendar() : WidgetCalendar(icu::Locale::getDefault().getName(), std::string_view(), {})
{ }

WidgetCalendar::WidgetCalendar(std::string_view localeName, std::string_view timeZoneID, Clock now)
{
    auto state = std::make_shared<State>();
    state->locale = icu::Locale(std::string(localeName).c_str());
    // ICU answers an unknown identifier with its unknown zone, which behaves like GMT, instead of
    // with an error.
    std::unique_ptr<icu::TimeZone> zone(timeZoneID.empty() ? icu::TimeZone::createDefault()
                                                           : icu::TimeZone::createTimeZone(unicode(timeZoneID)));
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone, hence the release.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone.release(), state->locale, status));
    if (U_SUCCESS(status) && calendar) {
        // A day whose midnight repeats (clocks set back) starts at the first one.
        calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        state->prototype = std::move(calendar);
    }
    // An empty clock falls back to the system clock, so now() never calls an empty function.
    state->now = now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); });
    state_ = std::move(state);
}

WidgetCalendar WidgetCalendar::current()
{
    {
        std::lock_guard lock(currentMutex);
        if (currentForTesting)
            return *currentForTesting;
    }
    return WidgetCalendar();
}

void WidgetCalendar::setCurrentForTesting(std::optional<WidgetCalendar> calendar)
{
    std::lock_guard lock(currentMutex);
    currentForTesting = std::move(calendar);
}

WidgetCalendar::TimePoint WidgetCalendar::now() const
{
    return state_->now();
}

std::optional<TimePoint> WidgetCalendar::startOfDay(TimePoint moment) const
{
    auto calendar = state_->calendar();
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(milliseconds(moment), status);
    // The era is kept as well as the year, because ICU years count upward within each era and
    // would otherwise lose dates before year 1.
    const int32_t era = calendar->get(UCAL_ERA, status);
    const int32_t year = calendar->get(UCAL_YEAR, status);
    const int32_t month = calendar->get(UCAL_MONTH, status);
    const int32_t day = calendar->get(UCAL_DATE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // clear() zeroes the time-of-day fields, so getTime gives that day's local midnight; when
    // midnight repeats, the first option set at construction picks the earlier one.
    calendar->clear();
    calendar->set(UCAL_ERA, era);
    calendar->set(year, month, day);
    const UDate start = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return timePointFromMilliseconds(start);
}

std::optional<std::int64_t> WidgetCalendar::daysBetween(TimePoint from, TimePoint to) const
{
    auto calendar = state_->calendar();
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(milliseconds(from), status);
    // fieldDifference moves the calendar while it counts, which is why it works on a clone. It
    // counts only whole days: from 23:00 Monday to 01:00 Tuesday it gives 0, because adding one
    // day would pass the target.
    const int32_t days = calendar->fieldDifference(milliseconds(to), UCAL_DATE, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return days;
}

std::optional<TimePoint> WidgetCalendar::addingDays(TimePoint moment, std::int64_t days) const
{
    // ICU's add takes an int32, so larger counts are refused instead of truncated.
    if (days < std::numeric_limits<int32_t>::min() || days > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    auto calendar = state_->calendar();
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(milliseconds(moment), status);
    // Adding to the date field keeps the wall-clock time across a daylight-saving change, so the
    // step can be 23 or 25 hours long.
    calendar->add(UCAL_DATE, static_cast<int32_t>(days), status);
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return timePointFromMilliseconds(result);
}

WidgetCalendar::Formatter WidgetCalendar::formatter(std::string_view dateTemplate) const
{
    Formatter result;
    auto state = std::make_shared<Formatter::State>();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(state_->locale, status));
    // Without a calendar the formatter stays empty, and it then formats every date as an empty
    // string.
    if (U_FAILURE(status) || !generator || !state_->prototype)
        return result;
    // The generator applies the locale's order and separators to the skeleton: in en_US, "Md"
    // becomes M/d, so 1 March prints as 3/1.
    const icu::UnicodeString pattern = generator->getBestPattern(unicode(dateTemplate), status);
    if (U_FAILURE(status))
        return result;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, state_->locale, status);
    if (U_FAILURE(status))
        return result;
    // The format gets a clone of the prototype, so dates print in the configured zone and calendar
    // and not in ICU's defaults.
    format->adoptCalendar(state_->prototype->clone());
    state->format = std::move(format);
    result.state_ = std::move(state);
    return result;
}

std::string WidgetCalendar::Formatter::operator()(TimePoint moment) const
{
    std::string text;
    if (!state_ || !state_->format)
        return text;
    icu::UnicodeString formatted;
    state_->format->format(milliseconds(moment), formatted);
    formatted.toUTF8String(text);
    return text;
}

} // namespace tactivo::glintpad
