/*
 * Pins the text formatNumber produces. Floats and doubles print the shortest digits that read back
 * to the same value, with ".0" after whole numbers, an exponent of at least two digits for very
 * small or large magnitudes, and "inf", "-inf" or "nan" for non-finite values. Integers of every
 * width print as plain decimal. Further checks show that changing the C and C++ global locales
 * leaves the output alone, and that printed floats parse back to the identical float.
 */
#include "platform/foundation/NumberFormatting.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <string>

using tactivo::platform::formatNumber;

namespace {

struct FloatCase {
    float value;
    const char* text;
};

struct DoubleCase {
    double value;
    const char* text;
};

TEST(NumberFormatting, FloatsPrintShortestWithPointOrExponent)
{
    // These cases fix where plain form gives way to exponent form: below 0.0001, and for whole
    // floats just past 16777216. The value 1.0f/3.0f shows that a float prints only the eight
    // digits it needs.
    const FloatCase cases[] = {
        {80.0f, "80.0"},
        {0.1f, "0.1"},
        {120.5f, "120.5"},
        {-3.0f, "-3.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f / 3.0f, "0.33333334"},
        {0.0001f, "0.0001"},
        {0.00001f, "1e-05"},
        {0.000012f, "1.2e-05"},
        {16777216.0f, "16777216.0"},
        {16777218.0f, "1.6777218e+07"},
        {1e10f, "1e+10"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value), c.text) << c.text;
}

TEST(NumberFormatting, DoublesPrintShortestWithPointOrExponent)
{
    // The values 0.1 + 0.2 and the widened 0.1f show that doubles keep every digit needed to read
    // back. For whole doubles, the switch to exponent comes just past 9007199254740992, and a
    // negative NaN prints without a sign.
    const DoubleCase cases[] = {
        {80.0, "80.0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {120.5, "120.5"},
        {48000.0, "48000.0"},
        {-0.5, "-0.5"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-0.00001, "-1e-05"},
        {1e15, "1000000000000000.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1e100, "1e+100"},
        {1e-100, "1e-100"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value), c.text) << c.text;
}

TEST(NumberFormatting, IntegersOfEveryWidth)
{
    // Each integer type, including int8_t and uint8_t, which a stream would print as characters,
    // comes out as decimal digits, right down to the int64 minimum.
    EXPECT_EQ(formatNumber(80), "80");
    EXPECT_EQ(formatNumber(std::int64_t{-42}), "-42");
    EXPECT_EQ(formatNumber(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(formatNumber(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(formatNumber(std::uint8_t{200}), "200");
    EXPECT_EQ(formatNumber(std::int8_t{-5}), "-5");
    EXPECT_EQ(formatNumber(static_cast<unsigned short>(7)), "7");
    EXPECT_EQ(formatNumber(9LL), "9");
    EXPECT_EQ(formatNumber(std::size_t{3}), "3");
}

// A numpunct facet with a decimal comma and three-digit grouping, so a formatter that used the
// global C++ locale would print 120,5 or 1.234.567.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(NumberFormatting, IgnoresTheLocale)
{
    // A locale with a decimal comma and grouping must not change console lines.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    const bool haveCommaLocale =
        std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr || std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
    EXPECT_EQ(formatNumber(120.5), "120.5");
    EXPECT_EQ(formatNumber(1.5e20f), "1.5e+20");
    EXPECT_EQ(formatNumber(1234567), "1234567");
    // Both global locales are restored so the change cannot leak into later tests in the same
    // process.
    std::locale::global(previous);
    if (haveCommaLocale)
        std::setlocale(LC_ALL, "C");
}

TEST(NumberFormatting, RoundTripsEveryPrintedFloat)
{
    // The printed text must read back to the very same float.
    for (float value : {0.1f, 1.0f / 3.0f, 123456.79f, 1e-3f, 7.0e-5f, 3.3e20f, 2.5e-38f})
        EXPECT_EQ(std::strtof(formatNumber(value).c_str(), nullptr), value) << formatNumber(value);
}

} // namespace
