/*
 * Checks that StripCanvas, which draws within an area handed to it along with a painter, gives the
 * same result as QPainter's own antialiased drawing. For each shape or polygon, the test paints it
 * twice onto a white image: once with plain painter calls and once through the canvas. It does
 * this at 1 and 2 device pixels a point, and for rectangles also with the origin shifted. No
 * channel of the two images may differ by more than 3. The comparison tests call finish() on the
 * canvas after drawing and before the painter ends, and the last test checks that nothing lands
 * outside the canvas area.
 */
#include "app/inspector/StripCanvas.h"

#include "tests/app/inspector/TimelineProbe.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace tactivo {
namespace {

using namespace timeline_probe;

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    // Starts at 0, so identical images give 0; only red, green and blue are compared, and b must
    // be at least as large as a.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            largest = std::max(
                {largest, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
        }
    return largest;
}

// On white, 60 x 40 points at `ratio` device pixels a point, shifted by
// `shift` points as a child widget's paint is.
QImage drawn(double ratio, QPointF shift, const std::function<void(QPainter&)>& paint)
{
    // The pixel size grows with ratio, for example 120 x 80 at 2.0, while setDevicePixelRatio
    // keeps drawing coordinates in the same 60 x 40 points.
    QImage image(static_cast<int>(60 * ratio), static_cast<int>(40 * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Both the expected and the canvas drawing go through this translation, so the canvas is
    // compared under a moved origin as well as at the identity.
    painter.translate(shift);
    paint(painter);
    painter.end();
    return image;
}

struct Shape {
    const char* name;
    QRectF rect;
    double penWidth; // 0: a fill
    QColor color;
};

TEST(StripCanvas, LooksLikeThePainterAntialiasedFillAndStroke)
{
    // Alpha 153 of 255 is 0.6, so these cases also test blending over white.
    const QColor translucent(60, 60, 67, 153);
    const Shape shapes[] = {
        {"a fill on whole pixels", QRectF(10, 5, 20, 10), 0.0, QColor(0, 0, 0)},
        {"a fill on fractions", QRectF(10.3, 5.6, 7.45, 12.2), 0.0, QColor(26, 73, 152)},
        {"a translucent fill", QRectF(3.5, 2.25, 30.1, 20.7), 0.0, translucent},
        {"a thin column", QRectF(20.25, 1.0, 0.5, 30.0), 0.0, QColor(0, 0, 0)},
        {"an outline on fractions", QRectF(10.3, 5.6, 17.45, 12.2), 1.0, QColor(255, 0, 0)},
        {"a translucent outline", QRectF(4.75, 20.5, 30.0, 10.0), 1.0, translucent},
        {"a wide outline", QRectF(8.0, 8.0, 20.0, 20.0), 3.0, QColor(0, 200, 0)},
        {"an outline narrower than its pen", QRectF(40.2, 3.0, 0.5, 20.0), 1.0, QColor(0, 0, 255)},
    };
    // Two ratios, two shifts and eight shapes make 32 comparisons.
    for (const double ratio : {1.0, 2.0})
        for (const QPointF shift : {QPointF(0, 0), QPointF(3, 2)})
            for (const Shape& shape : shapes) {
                SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(ratio) + " pixels a point, shifted " +
                             std::to_string(shift.x()));
                // An outline is the area its pen covers with miter joins,
                // filled (the painter's own stroke is pieced and a little
                // lighter in the corner pixels).
                const QImage expected = drawn(ratio, shift, [&](QPainter& painter) {
                    const double half = shape.penWidth / 2.0;
                    QPainterPath area;
                    // With odd-even filling, adding the inner rectangle cuts a hole, which leaves
                    // the ring the pen would cover.
                    area.setFillRule(Qt::OddEvenFill);
                    // The outer edge lies half a pen outside the rectangle: the wide outline at
                    // 8,8 size 20 with pen 3 spans 6.5 to 29.5.
                    area.addRect(shape.rect.adjusted(-half, -half, half, half));
                    const QRectF inside = shape.rect.adjusted(half, half, -half, -half);
                    // For the outline 0.5 wide with pen 1, inside is -0.5 wide, so no hole is cut
                    // and the pen's area is a solid bar 1.5 wide; fills have pen 0 and never get a
                    // hole.
                    if (shape.penWidth > 0.0 && inside.width() > 0.0 && inside.height() > 0.0)
                        area.addRect(inside);
                    painter.fillPath(area, shape.color);
                });
                const QImage canvasDrawn = drawn(ratio, shift, [&](QPainter& painter) {
                    StripCanvas canvas(painter, QRectF(0, 0, 50, 35));
                    if (shape.penWidth > 0.0)
                        canvas.strokeRect(shape.rect, shape.penWidth, shape.color);
                    else
                        canvas.fillRect(shape.rect, shape.color);
                    canvas.finish();
                });
                // The tolerance absorbs rounding differences in antialiased edge coverage.
                EXPECT_LE(largestDifference(canvasDrawn, expected), 3);
            }
}

TEST(StripCanvas, FillsAPolygonAsThePainterDoes)
{
    struct Polygon {
        const char* name;
        QPolygonF points;
    };
    const Polygon polygons[] = {
        {"a wedge", QPolygonF({QPointF(10.3, 0.0), QPointF(31.7, 8.25), QPointF(10.3, 16.5)})},
        {"a steep wedge", QPolygonF({QPointF(5.5, 2.0), QPointF(6.2, 18.0), QPointF(5.5, 34.0)})},
        {"a wedge pointing left", QPolygonF({QPointF(40.0, 3.3), QPointF(22.6, 10.0), QPointF(40.0, 16.7)})},
        {"a wedge from off the left edge", QPolygonF({QPointF(-30.0, 0.0), QPointF(12.4, 10.0), QPointF(-30.0, 20.0)})},
        {"a wedge past the right edge", QPolygonF({QPointF(44.5, 1.0), QPointF(90.0, 11.0), QPointF(44.5, 21.0)})},
        {"a quadrilateral",
         QPolygonF({QPointF(3.2, 25.1), QPointF(20.9, 21.4), QPointF(30.3, 33.7), QPointF(8.8, 34.2)})},
    };
    for (const double ratio : {1.0, 2.0})
        for (const Polygon& polygon : polygons) {
            SCOPED_TRACE(std::string(polygon.name) + " at " + std::to_string(ratio) + " pixels a point");
            // A half-transparent colour, so overlapping or doubled coverage would show as a darker
            // pixel.
            const QColor color(255, 59, 48, 128);
            const QImage expected = drawn(ratio, QPointF(2, 1), [&](QPainter& painter) {
                // The reference is clipped to the same 50 x 35 area the canvas gets, since several
                // polygons reach past the left or right edge.
                painter.setClipRect(QRectF(0, 0, 50, 35));
                painter.setPen(Qt::NoPen);
                painter.setBrush(color);
                painter.drawPolygon(polygon.points);
            });
            const QImage canvasDrawn = drawn(ratio, QPointF(2, 1), [&](QPainter& painter) {
                StripCanvas canvas(painter, QRectF(0, 0, 50, 35));
                canvas.fillPolygon(polygon.points, color);
                canvas.finish();
            });
            EXPECT_LE(largestDifference(canvasDrawn, expected), 3);
        }
}

TEST(StripCanvas, DrawsOnlyWithinItsArea)
{
    const QImage image = drawn(1.0, QPointF(0, 0), [](QPainter& painter) {
        // The canvas area is 10 x 10 points at 20,10, while both fills below cover the whole
        // image.
        StripCanvas canvas(painter, QRectF(20, 10, 10, 10));
        canvas.fillRect(QRectF(0, 0, 60, 40), QColor(0, 0, 0));
        // The fill through painter() is confined to the same area, which shows that the painter
        // the canvas hands back is still restricted to it.
        canvas.painter().fillRect(QRectF(0, 0, 60, 40), QColor(255, 0, 0));
    });
    // Red wins at the centre of the area because the painter's fill comes after the canvas' black.
    EXPECT_EQ(image.pixelColor(25, 15), QColor(255, 0, 0)) << "the painter's fill lies on the canvas' own";
    // These four strips surround the area on every side, and none may carry ink.
    EXPECT_FALSE(hasInk(image, 0, 0, 60, 10));
    EXPECT_FALSE(hasInk(image, 0, 20, 60, 40));
    EXPECT_FALSE(hasInk(image, 0, 0, 20, 40));
    EXPECT_FALSE(hasInk(image, 30, 0, 60, 40));
}

} // namespace
} // namespace tactivo
