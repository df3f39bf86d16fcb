/*
 * Checks that every symbol the symbols namespace knows renders at the requested size in the
 * caller's colour with transparent corners and yields a non-null icon, and that an unknown name or
 * a zero-width size yields a null image.
 */
#include "app/editors/SymbolImages.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tactivo {
namespace {

TEST(SymbolImages, EachSymbolStrokesInTheCallersColourAndLeavesItsCornersClear)
{
    // A point inside each symbol's stroke or fill, on its 24-unit grid.
    struct Case {
        std::string name;
        QPointF stroke;
    };
    // The table has nine cases, and the size assertion below ties it to symbols::names(), so
    // adding a symbol fails this test until it gets a case here.
    const std::vector<Case> cases = {
        {"plus", {12, 12}},
        {"chevron.left", {11.5, 8}},
        {"chevron.right", {12.5, 8}},
        {"checkmark", {14.75, 11.75}},
        {"minus.circle", {12, 12}},
        {"dial", {2.5, 12}},
        {"slider.horizontal.3", {15, 5.5}},
        {"speaker.3", {5, 12}},
        {"square.grid.4x3.fill", {3.3, 6.2}},
    };
    ASSERT_EQ(symbols::names().size(), cases.size());
    const QColor colour(200, 30, 40);
    constexpr int size = 48;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_TRUE(symbols::isKnown(test.name));
        const QImage image = symbols::image(test.name, colour, QSize(size, size));
        ASSERT_EQ(image.size(), QSize(size, size));
        // Scales the 24-unit grid point to pixels. At size 48 the factor is 2, so chevron.left's
        // (11.5, 8) becomes (23, 16).
        const QPoint at = (test.stroke * size / 24.0).toPoint();
        const QColor stroke = image.pixelColor(at);
        EXPECT_GE(stroke.alpha(), 250) << at.x() << "," << at.y();
        // Each channel may differ by up to 2 from the requested colour to allow for rounding in
        // the rendered pixel.
        EXPECT_NEAR(stroke.red(), colour.red(), 2);
        EXPECT_NEAR(stroke.green(), colour.green(), 2);
        EXPECT_NEAR(stroke.blue(), colour.blue(), 2);
        for (const QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
            EXPECT_EQ(image.pixelColor(corner).alpha(), 0);
        EXPECT_FALSE(symbols::icon(test.name, colour, QSize(size, size)).isNull());
    }
}

TEST(SymbolImages, AnUnknownNameDrawsNothing)
{
    EXPECT_FALSE(symbols::isKnown("chevron.up"));
    EXPECT_TRUE(symbols::image("chevron.up", Qt::black, QSize(24, 24)).isNull());
    // A known name still draws nothing when one side of the size is zero.
    EXPECT_TRUE(symbols::image("plus", Qt::black, QSize(0, 24)).isNull());
}

} // namespace
} // namespace tactivo
