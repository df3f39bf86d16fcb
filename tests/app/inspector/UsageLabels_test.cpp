/*
 * Tests the usage page's text helpers: minute values with one decimal, the caption for a selected
 * day, the value-label offset for each text size, and the rounding of durations in their two
 * styles. The point helper builds a day from a label, minutes and a session count. The last test
 * runs the helpers under a German locale made for the test, to check that they still write a
 * decimal point.
 */
#include "app/effects/UsageDurationStyle.h"
#include "app/inspector/UsageLabels.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace tactivo {
namespace {

UsageDataPoint point(std::string day, float minutes, std::int64_t sessions)
{
    UsageDataPoint result;
    result.id = 7;
    result.dateString = std::move(day);
    result.metronomeTime = minutes;
    result.sessions = sessions;
    return result;
}

TEST(UsageLabels, OneDecimalRoundsTheStoredFloat)
{
    struct Case {
        float minutes;
        const char* text;
    };
    // The exact halves 0.25 and 0.75 go to the even digit, giving 0.2 and 0.8; 0.35f is stored
    // just below 0.35, so it gives 0.3, and 1/60 of a minute shows as 0.0.
    for (const Case& c :
         {Case{12.5f, "12.5"}, Case{0.0f, "0.0"}, Case{-1.0f, "-1.0"}, Case{30.0f, "30.0"}, Case{1.0f / 60.0f, "0.0"},
          Case{0.25f, "0.2"}, Case{0.35f, "0.3"}, Case{0.75f, "0.8"}, Case{1234.56f, "1234.6"}})
        EXPECT_EQ(UsageLabels::oneDecimal(c.minutes), c.text) << c.minutes;
}

TEST(UsageLabels, CaptionNamesTheSelectedDay)
{
    const UsageDataPoint twoSessions = point("3/9", 12.5f, 2);
    const UsageDataPoint oneSession = point("3/10", 0.5f, 1);
    const UsageDataPoint filled = point("3/11", 0.0f, 0);
    const std::vector<UsageDataPoint> points{twoSessions, oneSession, filled};
    EXPECT_EQ(UsageLabels::caption(twoSessions, points), "3/9 : 12.5 minutes in 2 sessions");
    EXPECT_EQ(UsageLabels::caption(oneSession, points), "3/10 : 0.5 minutes in 1 session");
    // A filled day has 0 sessions and takes the plural.
    EXPECT_EQ(UsageLabels::caption(filled, points), "3/11 : 0.0 minutes in 0 sessions");
    // Nothing selected, or a selection the series no longer holds: two blanks.
    EXPECT_EQ(UsageLabels::caption(std::nullopt, points), "  ");
    // A copy that differs only in its session count is not found in the series, so it counts as a
    // stale selection.
    UsageDataPoint changed = twoSessions;
    changed.sessions = 3;
    EXPECT_EQ(UsageLabels::caption(changed, points), "  ");
}

TEST(UsageLabels, OnlyTheThreeLargeTextSizesLiftTheValueFurther)
{
    // Walks each category from 0 through the last, expecting 20 for the three extra-large sizes
    // and 14 for the rest.
    for (int raw = 0; raw <= static_cast<int>(TextSizeCategory::accessibilityExtraExtraExtraLarge); ++raw) {
        const auto category = static_cast<TextSizeCategory>(raw);
        const bool large = category == TextSizeCategory::extraLarge || category == TextSizeCategory::extraExtraLarge ||
                           category == TextSizeCategory::extraExtraExtraLarge;
        EXPECT_EQ(UsageLabels::valueLabelOffset(category), large ? 20.0 : 14.0) << raw;
    }
    // With nothing set the current size is large, and setting nullopt returns to it.
    EXPECT_EQ(TextSizeSetting::current(), TextSizeCategory::large);
    TextSizeSetting::set(TextSizeCategory::extraExtraLarge);
    EXPECT_EQ(TextSizeSetting::current(), TextSizeCategory::extraExtraLarge);
    TextSizeSetting::set(std::nullopt);
    EXPECT_EQ(TextSizeSetting::current(), TextSizeCategory::large);
}

// Durations as the page (compact) and the today card (abbreviated) write
// them: half minutes round to even, never a plural.
TEST(UsageLabels, DurationsRoundHalfMinutesToEven)
{
    struct Case {
        double seconds;
        const char* compact;
        const char* abbreviated;
    };
    for (const Case& c : {Case{0, "0m", "0 min"}, Case{30, "0m", "0 min"},                    // 0.5 -> 0
                          Case{31, "1m", "1 min"}, Case{90, "2m", "2 min"},                   // 1.5 -> 2
                          Case{150, "2m", "2 min"},                                           // 2.5 -> 2
                          Case{151, "3m", "3 min"}, Case{210, "4m", "4 min"},                 // 3.5 -> 4
                          Case{3510, "58m", "58 min"},                                        // 58.5 -> 58
                          Case{3569, "59m", "59 min"}, Case{3570, "1h 0m", "1hr 0 min"},      // 59.5 -> 60
                          Case{3630, "1h 0m", "1hr 0 min"},                                   // 60.5 -> 60
                          Case{3631, "1h 1m", "1hr 1 min"}, Case{3690, "1h 2m", "1hr 2 min"}, // 61.5 -> 62
                          Case{7500, "2h 5m", "2hr 5 min"}}) {
        EXPECT_EQ(formatUsageDuration(c.seconds, UsageDurationStyle::compact), c.compact) << c.seconds;
        EXPECT_EQ(formatUsageDuration(c.seconds, UsageDurationStyle::abbreviated), c.abbreviated) << c.seconds;
    }
}

// The program runs in the user's locale; printf would write "12,5" there.
TEST(UsageLabels, NumbersKeepAPointUnderAGermanLocale)
{
    // mkdtemp fills in the XXXXXX in place, which is why the string's own buffer is passed.
    std::string folder = (std::filesystem::temp_directory_path() / "tactivo-locale-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(folder.data()));
    // localedef builds the German locale into the private folder, and LOCPATH makes setlocale look
    // there, so no installed locale is needed.
    const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    const bool made = std::system(command.c_str()) == 0;
    ::setenv("LOCPATH", folder.c_str(), 1);
    // False if either the build or the switch failed, in which case the test skips instead of
    // failing.
    const bool german = made && std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    std::string printed, value, caption;
    if (german) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 12.5);
        printed = text;
        value = UsageLabels::oneDecimal(12.5f);
        const UsageDataPoint day = point("9.3.", 12.5f, 2);
        caption = UsageLabels::caption(day, {day});
    }
    // Locale and LOCPATH are reset and the folder removed before any check, so a failed check
    // cannot leave them behind.
    std::setlocale(LC_ALL, "C.UTF-8");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
    if (!german)
        GTEST_SKIP() << "no German locale could be made here";
    EXPECT_EQ(printed, "12,5"); // the locale was really in force
    EXPECT_EQ(value, "12.5");
    EXPECT_EQ(caption, "9.3. : 12.5 minutes in 2 sessions");
}

} // namespace
} // namespace tactivo
