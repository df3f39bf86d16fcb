/*
 * Checks that Color packs its components into a signed 64-bit ARGB value (alpha << 24, red << 16,
 * green << 8, blue) by truncating component × 255 with no clamping. It also checks that a
 * patterned colour yields no packed value, no lightened colour and an invalid QColor, and that
 * lightening caps at 1 but only drawing clamps below 0.
 */
#include "app/screens/common/Color.h"

#include <cmath>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

TEST(ColorTest, PacksComponentsAsTruncatedBytesWithoutClamping)
{
    struct Case {
        Color color;
        std::int64_t packed;
    };
    // Worked values: 0.5 × 255 = 127.5 truncates to 127, and 0.999 gives 254. A red of 1.2 gives
    // 306, which overflows into the alpha bits. A red of −0.1 gives −25.5, which truncates toward
    // zero to −25, and with alpha 0 the whole value is negative.
    const Case cases[] = {
        {Color::rgb255(26, 73, 152), (255LL << 24) + (26 << 16) + (73 << 8) + 152},
        {Color::grey(0.5, 0.5), (127LL << 24) + (127 << 16) + (127 << 8) + 127},
        {Color::rgb(0.999, 0, 0, 1), (255LL << 24) + (254 << 16)},
        // An extended-range red of 1.2 is 306, which runs into the alpha byte.
        {Color::rgb(1.2, 0, 0, 1), (255LL << 24) + (306LL << 16)},
        {Color::rgb(-0.1, 0, 0, 0), -(25LL << 16)},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.color.argbValue(), test.packed);
}

TEST(ColorTest, OutlandishComponentsPackWithoutUndefinedConversions)
{
    // From a stored colour value: NaN packs as 0, huge values stay finite.
    EXPECT_EQ(Color::rgb(std::nan(""), 0, 0, 0).argbValue(), 0);
    const auto huge = Color::rgb(1e300, 0, 0, 0).argbValue();
    ASSERT_TRUE(huge);
    EXPECT_GT(*huge, 0);
    // A NaN component draws as 0 in QColor as well as packing to 0.
    EXPECT_EQ(Color::rgb(std::nan(""), 0, 0, 1).toQColor().red(), 0);
}

TEST(ColorTest, APatternedColourHasNoComponentsToPackOrLighten)
{
    const Color pattern = Color::patterned();
    EXPECT_EQ(pattern.argbValue(), std::nullopt);
    EXPECT_EQ(pattern.lightened(10), std::nullopt);
    EXPECT_FALSE(pattern.toQColor().isValid());
}

TEST(ColorTest, LighteningCapsAtOneButHasNoLowerBoundUntilDrawn)
{
    // Lightening by 20 adds 0.2: 0.9 + 0.2 would be 1.1, so each channel is capped at 1, and alpha
    // stays 0.4.
    const auto white = Color::grey(0.9, 0.4).lightened(20);
    ASSERT_TRUE(white);
    EXPECT_EQ(white->components(), (Color::Components{1.0, 1.0, 1.0, 0.4}));

    const auto darker = Color::rgb(0.1, 0.5, 0.3).lightened(-50);
    ASSERT_TRUE(darker);
    // With −50 the components become 0.1 − 0.5 = −0.4, 0.5 − 0.5 = 0 and 0.3 − 0.5 = −0.2. Only
    // toQColor clamps the negatives to 0, and the default alpha of 1 draws as 255.
    EXPECT_DOUBLE_EQ(darker->components()->red, -0.4);
    EXPECT_DOUBLE_EQ(darker->components()->green, 0.0);
    const QColor drawn = darker->toQColor();
    EXPECT_EQ(drawn.red(), 0);
    EXPECT_EQ(drawn.blue(), 0);
    EXPECT_EQ(drawn.alpha(), 255);
}

} // namespace
} // namespace tactivo
