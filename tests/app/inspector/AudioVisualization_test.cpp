#include "app/inspector/AudioVisualization.h"

#include "app/inspector/InspectorLook.h"
#include "tests/app/inspector/TimelineProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace tactivo {
namespace {

using namespace timeline_probe;

AudioEvent level(double position, float value)
{
    return AudioEvent{position, 100.0, value};
}

// 400 points over samples 0...4000 and 102 high: the centre line is at
// 25.5, so a segment of length 1 covers pixel row 25 exactly.
class AudioLayer : public ::testing::Test {
protected:
    void SetUp() override { useAppearance("light"); }

    QImage draw(std::vector<AudioEvent> events, double start = 0.0, double last = 4000.0)
    {
        const TimelineEvents<AudioEvent> list(std::move(events));
        return paintOnWhite(400, 102, [&](QPainter& painter) {
            AudioVisualization::paint(painter, QSizeF(400, 102), list, start, last);
        });
    }
};

TEST_F(AudioLayer, ASilentBucketStillDrawsASegmentOnePointLong)
{
    const QImage image = draw({level(1005.0, 0.0f)});
    EXPECT_EQ(image.pixelColor(100, 25), QColor(0, 0, 0));
    EXPECT_TRUE(isWhite(image.pixelColor(100, 24)));
    EXPECT_TRUE(isWhite(image.pixelColor(100, 26)));
}

TEST_F(AudioLayer, ALevelReachesItsShareOfAQuarterOfTheHeightEachWay)
{
    // Half height 25.5 x 0.5 = 12.75: from 12.75 to 38.25.
    const QImage image = draw({level(2005.0, 0.5f)});
    EXPECT_EQ(image.pixelColor(200, 13), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(200, 37), QColor(0, 0, 0));
    EXPECT_TRUE(isWhite(image.pixelColor(200, 11)));
    EXPECT_TRUE(isWhite(image.pixelColor(200, 39)));
    EXPECT_FALSE(hasInk(image, 0, 51, 400, 102)) << "the lower half stays free";
}

TEST_F(AudioLayer, InclusionIsByPositionAlone)
{
    // A long bucket that starts before the range is not drawn; one at the
    // range's first sample is.
    EXPECT_FALSE(hasInk(draw({level(-10.0, 1.0f), level(4001.0, 1.0f)}), 0, 0, 400, 102));
    EXPECT_TRUE(hasInk(draw({level(0.0, 1.0f)}), 0, 0, 1, 102));
}

TEST_F(AudioLayer, ARangeOfNoLengthDrawsNothing)
{
    EXPECT_FALSE(hasInk(draw({level(1000.0, 1.0f)}, 1000.0, 1000.0), 0, 0, 400, 102));
}

// What a device pixel column shows: the ink rows of one column (first and
// last non-white row, -1 when none) and whether the rows between them are
// solid black.
struct ColumnInk {
    int first = -1;
    int last = -1;
    bool solid = false;
};

ColumnInk inkOf(const QImage& image, int column)
{
    ColumnInk ink;
    for (int y = 0; y < image.height(); ++y)
        if (!isWhite(image.pixelColor(column, y))) {
            if (ink.first < 0)
                ink.first = y;
            ink.last = y;
        }
    if (ink.first < 0)
        return ink;
    ink.solid = true;
    for (int y = ink.first + 1; y < ink.last; ++y)
        ink.solid = ink.solid && image.pixelColor(column, y) == QColor(0, 0, 0);
    return ink;
}

struct ColumnCase {
    const char* name;
    double devicePixelRatio;
    double lastSample; // over 400 points from sample 0, 102 points high
    std::vector<AudioEvent> levels;
    // Device column, then the largest half height of the segments covering
    // it in device pixels (0 for none).
    std::vector<std::pair<int, double>> columns;
};

TEST_F(AudioLayer, AColumnShowsTheExtentOfTheSegmentsCoveringIt)
{
    const ColumnCase cases[] = {
        // Ten samples a point: three samples share column 100, two column 200,
        // and the largest of each is what shows, in solid black.
        {"several samples a column",
         1.0,
         4000.0,
         {level(1001.0, 0.2f), level(1003.0, 0.8f), level(1007.0, 0.4f), level(2002.0, 0.1f), level(2005.0, 0.5f)},
         {{99, 0.0}, {100, 0.8 * 25.5}, {101, 0.0}, {199, 0.0}, {200, 0.5 * 25.5}, {201, 0.0}}},
        // One sample a point at twice the pixels: a segment 1.0 wide covers
        // two device columns.
        {"a sample over two columns",
         2.0,
         400.0,
         {level(100.5, 0.5f)},
         {{199, 0.0}, {200, 0.5 * 51.0}, {201, 0.5 * 51.0}, {202, 0.0}}},
        // Two samples 0.3 apart overlap in one device column, where the
        // larger shows; each keeps its own on the other side.
        {"overlapping samples",
         2.0,
         400.0,
         {level(100.5, 0.2f), level(100.8, 0.6f)},
         {{199, 0.0}, {200, 0.2 * 51.0}, {201, 0.6 * 51.0}, {202, 0.6 * 51.0}, {203, 0.0}}},
    };
    for (const ColumnCase& test : cases) {
        SCOPED_TRACE(test.name);
        const double ratio = test.devicePixelRatio;
        QImage image(static_cast<int>(400 * ratio), static_cast<int>(102 * ratio), QImage::Format_ARGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            AudioVisualization::paint(painter, QSizeF(400, 102), TimelineEvents<AudioEvent>(test.levels), 0.0,
                                      test.lastSample);
        }
        const double centre = 25.5 * ratio;
        for (const auto& [column, half] : test.columns) {
            SCOPED_TRACE(column);
            const ColumnInk ink = inkOf(image, column);
            if (half == 0.0) {
                EXPECT_EQ(ink.first, -1);
                continue;
            }
            EXPECT_EQ(ink.first, static_cast<int>(std::floor(centre - half)));
            EXPECT_EQ(ink.last, static_cast<int>(std::ceil(centre + half)) - 1);
            EXPECT_TRUE(ink.solid);
        }
    }
}

TEST_F(AudioLayer, AnExposedPartDrawsItsOwnColumnsOnly)
{
    const TimelineEvents<AudioEvent> list({level(1005.0, 0.5f), level(2005.0, 0.5f)});
    const QImage whole = paintOnWhite(
        400, 102, [&](QPainter& painter) { AudioVisualization::paint(painter, QSizeF(400, 102), list, 0.0, 4000.0); });
    const QImage part = paintOnWhite(400, 102, [&](QPainter& painter) {
        AudioVisualization::paint(painter, QSizeF(400, 102), list, 0.0, 4000.0, QRectF(150, 0, 100, 102));
    });
    EXPECT_FALSE(hasInk(part, 0, 0, 150, 102));
    EXPECT_FALSE(hasInk(part, 250, 0, 400, 102));
    EXPECT_EQ(part.copy(150, 0, 100, 102), whole.copy(150, 0, 100, 102));
}

TEST_F(AudioLayer, TheDarkAppearanceDrawsInWhite)
{
    useAppearance("dark");
    QImage image(400, 102, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        AudioVisualization::paint(painter, QSizeF(400, 102), TimelineEvents<AudioEvent>({level(1005.0, 0.0f)}), 0.0,
                                  4000.0);
    }
    EXPECT_EQ(image.pixelColor(100, 25), QColor(255, 255, 255));
    useAppearance("light");
}

} // namespace
} // namespace tactivo
