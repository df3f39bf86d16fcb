/*
 * Checks the colours, fonts, appearance flag and note images that Look supplies. Each dynamic
 * colour must resolve to a fixed light value and a fixed dark value, and the value drawn must
 * follow the appearance set through TACTIVO_APPEARANCE and refreshed on the shared
 * AppearanceService. noteValueImage must map a numerator/denominator ratio to one TactivoStyleKit
 * glyph. A named preset must load a PNG from the TACTIVO_RESOURCES folder, and any name that
 * points outside that folder must be refused. Environment variables are process-wide, so each test
 * that sets one unsets it, and refreshes the service, before it ends.
 */
#include "app/screens/common/Look.h"

#include "app/screens/common/TactivoStyleKit.h"
#include "platform/ui/AppearanceService.h"
#include "tests/support/TemporaryFolder.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

// Shorthand for a grey of the given whiteness, so the table below stays one entry per line.
Color grey(double white)
{
    return Color::grey(white);
}

TEST(LookTest, DynamicColoursResolveForEachAppearance)
{
    // One row per dynamic colour: its name for failure messages, the colour under test, and the
    // values expected for the light and the dark appearance.
    struct Case {
        const char* name;
        const DynamicColor& color;
        Color light;
        Color dark;
    };
    const Color accent = Color::rgb255(26, 73, 152);
    const Color pale = Color::rgb255(230, 232, 230);
    const Case cases[] = {
        {"mutedGrey", Look::mutedGreyDynamic(), Color::rgb255(149, 148, 144), grey(0.2)},
        {"panelBackground", Look::panelBackgroundDynamic(), pale, grey(0.0)},
        {"currentPageDot", Look::currentPageDotDynamic(), grey(1.0), grey(2.0 / 3.0)},
        {"pageDot", Look::pageDotDynamic(), grey(0.0), grey(1.0 / 3.0)},
        {"tabTint", Look::tabTintDynamic(), accent, grey(1.0)},
        {"knob", Look::knobDynamic(), accent, grey(2.0 / 3.0)},
        {"labelText", Look::labelTextDynamic(), grey(0.0), grey(2.0 / 3.0)},
        {"linkBlue", Look::linkBlueDynamic(), accent, Color::rgb255(10, 132, 255)},
        {"arrowGrey", Look::arrowGreyDynamic(), grey(0.71), grey(2.0 / 3.0)},
        {"infoButton", Look::infoButtonDynamic(), grey(0.2), grey(1.0)},
        {"gridRowBackground", Look::gridRowBackgroundDynamic(), pale, grey(0.2)},
        {"sliderBackground", Look::sliderBackgroundDynamic(), grey(1.0), grey(0.0)},
    };
    // resolved(false) asks for the light value and resolved(true) for the dark one. No global
    // appearance state is involved, so this table holds whatever appearance is in force.
    for (const Case& test : cases) {
        EXPECT_EQ(test.color.resolved(false), test.light) << test.name;
        EXPECT_EQ(test.color.resolved(true), test.dark) << test.name;
    }
}

TEST(LookTest, TheAppearanceInForceChoosesTheValueDrawn)
{
    // The environment variable alone is not enough: refresh() must run after each setenv so the
    // shared service reads it again before toQColor is called.
    for (const char* appearance : {"light", "dark"}) {
        ::setenv("TACTIVO_APPEARANCE", appearance, 1);
        platform::AppearanceService::shared().refresh();
        const bool dark = std::string(appearance) == "dark";
        // tabTint is light accent 26,73,152 and dark white, so the drawn QColor shows which
        // appearance the service picked.
        EXPECT_EQ(Look::tabTintDynamic().toQColor(), dark ? QColor(Qt::white) : QColor(26, 73, 152)) << appearance;
    }
    ::unsetenv("TACTIVO_APPEARANCE");
    platform::AppearanceService::shared().refresh();
}

TEST(LookTest, FixedColoursAndFontsAreTheProgramsOwn)
{
    EXPECT_EQ(Look::accentBlueColor(), QColor(26, 73, 152));
    EXPECT_EQ(Look::warmGrey().toQColor(), QColor(149, 148, 144));
    EXPECT_EQ(Look::paleGrey().toQColor(), QColor(230, 232, 230));
    EXPECT_EQ(Look::smallSystemFont().pixelSize(), 14);
    EXPECT_EQ(Look::largeSystemFont().pixelSize(), 24);
    // Two calls must return the same address, so accentBlue hands out a single object made on
    // first use rather than a new one per call.
    EXPECT_EQ(&Look::accentBlue(), &Look::accentBlue()) << "made once";
}

TEST(LookTest, TheDarkAppearanceFlagStartsFalseAndFollowsItsSetter)
{
    // The flag must read false at the start. The test sets it back to false at the end so that any
    // later test sees that starting value too.
    EXPECT_FALSE(Look::isDarkAppearance());
    Look::setDarkAppearance(true);
    EXPECT_TRUE(Look::isDarkAppearance());
    Look::setDarkAppearance(false);
}

TEST(LookTest, NoteValueImageChoosesTheGlyphForEachRatio)
{
    using Kit = TactivoStyleKit;
    const QRectF frame(0, 0, 300, 200);
    struct Case {
        int numerator;
        int denominator;
        QImage expected;
    };
    // Each ratio names exactly one glyph drawn in the 300 by 200 design frame. For example 3/2
    // must give the quarter triplet and 1/4 the whole note. Each glyph is compared by pixels
    // against the kit's own image, and every built-in glyph carries an inset of 3.
    const Case cases[] = {
        {1, 1, Kit::imageOfQuarterNote(frame)},    {2, 1, Kit::imageOfEighthNote(frame)},
        {4, 1, Kit::imageOfSixteenthNote(frame)},  {3, 1, Kit::imageOfEighthTriplet(frame)},
        {3, 2, Kit::imageOfQuarterTriplet(frame)}, {1, 2, Kit::imageOfHalfNote(frame)},
        {1, 3, Kit::imageOfDottedHalf(frame)},     {1, 4, Kit::imageOfWholeNote(frame)},
        {2, 3, Kit::imageOfDottedQuarter(frame)},  {4, 3, Kit::imageOfDottedEighth(frame)},
    };
    for (const Case& test : cases) {
        const auto choice = Look::noteValueImage(test.numerator, test.denominator, std::nullopt);
        ASSERT_TRUE(choice.image) << test.numerator << "/" << test.denominator;
        EXPECT_EQ(*choice.image, test.expected) << test.numerator << "/" << test.denominator;
        EXPECT_EQ(choice.inset, 3.0);
    }
    // These cover a ratio with no glyph (3/3, 5/1), a zero denominator (0/0) and a negative
    // numerator (-1/1). Each must give no image at all, and the inset -1 marks that nothing was
    // chosen.
    for (auto [numerator, denominator] : {std::pair{3, 3}, std::pair{5, 1}, std::pair{0, 0}, std::pair{-1, 1}}) {
        const auto none = Look::noteValueImage(numerator, denominator, std::nullopt);
        EXPECT_FALSE(none.image);
        EXPECT_EQ(none.inset, -1.0);
    }
}

TEST(LookTest, APresetImageLoadsFromTheResourcesAndAMissingOneFallsBack)
{
    testing::TemporaryFolder resources;
    QImage preset(12, 12, QImage::Format_ARGB32);
    preset.fill(Qt::red);
    // A 12 by 12 red PNG saved as clave.png in a temporary folder stands in as the preset file.
    // TACTIVO_RESOURCES is then pointed at that folder.
    ASSERT_TRUE(preset.save(QString::fromStdString((resources / "clave.png").string())));
    ::setenv("TACTIVO_RESOURCES", resources.path().c_str(), 1);

    // 3/3 has no built-in glyph, so an image here can only come from the preset file. A preset
    // image carries inset 10 rather than the glyphs' 3.
    const auto loaded = Look::noteValueImage(3, 3, "clave");
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.image->size(), QSize(12, 12));
    EXPECT_EQ(loaded.inset, 10.0);

    // When the preset file cannot be found, the ratio decides the image: 3/2 falls back to the
    // quarter triplet with the glyph inset of 3.
    const auto missing = Look::noteValueImage(3, 2, "not-there");
    ASSERT_TRUE(missing.image);
    EXPECT_EQ(*missing.image, TactivoStyleKit::imageOfQuarterTriplet(QRectF(0, 0, 300, 200)));
    EXPECT_EQ(missing.inset, 3.0);

    // A preset file names the image: it cannot reach outside the resources.
    testing::TemporaryFolder outside;
    ASSERT_TRUE(preset.save(QString::fromStdString((outside / "secret.png").string())));
    // The name climbs out of the resources folder with ../ into a sibling folder holding a real
    // PNG. The lookup must still refuse it, and so must the absolute path to that same file on the
    // next line.
    const std::string escaping = "../" + outside.path().filename().string() + "/secret.png";
    EXPECT_EQ(Look::noteValueImage(3, 3, escaping).inset, -1.0);
    EXPECT_EQ(Look::noteValueImage(3, 3, (outside / "secret.png").string()).inset, -1.0);
    // A name with a backslash is a path elsewhere: refused even where it is a plain file name.
    ASSERT_TRUE(preset.save(QString::fromStdString((resources / "sub\\clave.png").string())));
    // The file sub\clave.png really exists in the resources folder, since a POSIX file name may
    // contain a backslash, yet the name must still be refused.
    EXPECT_EQ(Look::noteValueImage(3, 3, "sub\\clave").inset, -1.0);
    ::unsetenv("TACTIVO_RESOURCES");
}

} // namespace
} // namespace tactivo
