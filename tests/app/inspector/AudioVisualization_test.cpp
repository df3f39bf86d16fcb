#include "app/inspector/AudioVisualization.h"

#include "app/inspector/InspectorLook.h"
#include "tests/app/inspector/TimelineProbe.h"

#include <gtest/gtest.h>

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
