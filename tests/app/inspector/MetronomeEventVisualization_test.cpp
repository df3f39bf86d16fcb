#include "app/inspector/MetronomeEventVisualization.h"

#include "app/inspector/InspectorLook.h"
#include "tests/app/inspector/TimelineProbe.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace tactivo {
namespace {

using namespace timeline_probe;
using Beat = MetronomeEventType::Beat;
using Peak = MetronomeEventType::Peak;

MetronomeEvent beat(double position, std::int64_t numberInMeasure, std::int64_t measureNumber, double length = 0.0)
{
    return MetronomeEvent(MetronomeEventType::beat(numberInMeasure, numberInMeasure, measureNumber, false), position,
                          length);
}

MetronomeEvent click(double position, double length, std::int64_t index, std::int64_t total,
                     std::int64_t color = -1, std::string id = "layer")
{
    return MetronomeEvent(MetronomeEventType::subdivision(std::move(id), index, total, color), position, length);
}

MetronomeEvent peak(double position, double beatLength, double previous, double next)
{
    return MetronomeEvent(MetronomeEventType::peak(beatLength, previous, next), position, 0.0);
}

// 400 points over samples 0...4000: x = position / 10, so a position ending
// in 5 puts a 1.0-wide line exactly over one pixel column.
class MetronomeLayer : public ::testing::Test {
protected:
    void SetUp() override { useAppearance("light"); }

    QImage draw(std::vector<MetronomeEvent> events, int height = 100, double start = 0.0, double last = 4000.0)
    {
        const TimelineEvents<MetronomeEvent> list(std::move(events));
        return paintOnWhite(400, height, [&](QPainter& painter) {
            MetronomeEventVisualization::paint(painter, QSizeF(400, height), list, start, last);
        });
    }
};

TEST_F(MetronomeLayer, BeatLinesAreThinAndSecondaryExceptTheFirstOfABar)
{
    const QImage image = draw({beat(1005.0, 3, 0), beat(2000.0, 0, 11)});
    // A later beat: one column, the secondary colour.
    EXPECT_TRUE(near(image.pixelColor(100, 5), overWhite(InspectorLook::secondaryColor())));
    EXPECT_TRUE(near(image.pixelColor(100, 95), overWhite(InspectorLook::secondaryColor())));
    EXPECT_TRUE(isWhite(image.pixelColor(99, 5)));
    EXPECT_TRUE(isWhite(image.pixelColor(101, 5)));
    // The first beat of a bar: 2.0 wide in the accent colour.
    EXPECT_TRUE(near(image.pixelColor(199, 5), QColor(26, 73, 152)));
    EXPECT_TRUE(near(image.pixelColor(200, 5), QColor(26, 73, 152)));
    EXPECT_TRUE(isWhite(image.pixelColor(198, 5)));
    EXPECT_TRUE(isWhite(image.pixelColor(201, 5)));
}

TEST_F(MetronomeLayer, BeatLabelsNameTheBeatOrTheBarAndSitRightOfTheLineAtMid)
{
    EXPECT_EQ(MetronomeEventVisualization::beatLabel(Beat{3, 3, 0, false}), "4");
    EXPECT_EQ(MetronomeEventVisualization::beatLabel(Beat{1, 1, 5, false}), "2");
    EXPECT_EQ(MetronomeEventVisualization::beatLabel(Beat{0, 0, 11, false}), "12:1");
    EXPECT_EQ(MetronomeEventVisualization::beatLabel(Beat{0, 0, 3, false}), "4:1");

    // "12:1" is centred 20 points right of its line, at mid height.
    const QImage image = draw({beat(2000.0, 0, 11)});
    EXPECT_TRUE(hasInk(image, 212, 44, 228, 56));
    EXPECT_FALSE(hasInk(image, 170, 40, 198, 60)) << "nothing left of the line";
    EXPECT_FALSE(hasInk(image, 205, 5, 240, 35)) << "nothing above the label";
}

TEST_F(MetronomeLayer, LanesOfFourSubdivisionsAtTwoHeights)
{
    struct Case {
        int height;
        double laneTop, laneHeight;
    };
    // 100 high: mid / 4 = 12.5 < 30, lanes from mid. 400 high: lanes of 30
    // centred in the lower half, from 200 + (200 - 120) / 2 = 240.
    for (const Case& test : {Case{100, 50.0, 12.5}, Case{400, 240.0, 30.0}}) {
        SCOPED_TRACE(test.height);
        for (std::int64_t i = 0; i < 4; ++i) {
            const auto lane = MetronomeEventVisualization::subdivisionLane(test.height / 2.0, i, 4);
            EXPECT_DOUBLE_EQ(lane.top, test.laneTop + test.laneHeight * static_cast<double>(i));
            EXPECT_DOUBLE_EQ(lane.height, test.laneHeight);
        }
        // Lane 1: the rectangle spans lane top + 1 to lane bottom - 1.
        const double top = test.laneTop + test.laneHeight;
        const QImage image = draw({click(1005.0, 1000.0, 1, 4, 0x00FF00)}, test.height);
        const int inside = static_cast<int>(top + test.laneHeight / 2.0);
        EXPECT_TRUE(near(image.pixelColor(100, inside), QColor(0, 255, 0)));
        EXPECT_TRUE(near(image.pixelColor(200, inside), QColor(0, 255, 0))) << "right edge: 1000 samples on";
        EXPECT_TRUE(isWhite(image.pixelColor(150, inside))) << "an outline, not filled";
        EXPECT_TRUE(isWhite(image.pixelColor(100, static_cast<int>(top) - 2)));
        EXPECT_TRUE(isWhite(image.pixelColor(100, static_cast<int>(top + test.laneHeight) + 2)));
    }
}

TEST_F(MetronomeLayer, ClickColoursArePackedOrSecondaryAndDownbeatsAreNotDrawn)
{
    const QImage image = draw({click(1005.0, 500.0, 0, 1, 0xFF0000), click(2005.0, 500.0, 0, 1, -1),
                               click(3005.0, 500.0, 0, 1, 0x0000FF, "downbeat")});
    EXPECT_EQ(image.pixelColor(100, 75), QColor(255, 0, 0));
    EXPECT_TRUE(near(image.pixelColor(200, 75), overWhite(InspectorLook::secondaryColor())));
    EXPECT_FALSE(hasInk(image, 290, 50, 360, 100));
}

TEST_F(MetronomeLayer, PeakLabels)
{
    struct Case {
        double position;
        Peak peak;
        const char* label;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {1100.0, {1000.0, 1000.0, 2000.0}, "10%"},  // late after the previous beat
        {1970.0, {1000.0, 1000.0, 2000.0}, "-3%"},  // just before the next one
        {1500.0, {1000.0, 1000.0, 2000.0}, "-50%"}, // a tie takes the next beat's
        {1129.0, {1000.0, 1000.0, 2000.0}, "12%"},  // 12.9 truncates toward zero
        {1996.5, {1000.0, 1000.0, 2000.0}, "0%"},   // -0.35 too
        {1100.0, {1000.0, -1.0, 2000.0}, ""},       // no previous beat
        {1100.0, {0.0, 1000.0, 2000.0}, ""},        // no beat length
        {1100.0, {nan, 1000.0, 2000.0}, ""},
        {1100.0, {1e-300, 1000.0, 2000.0}, ""}, // not a finite percentage
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.position);
        EXPECT_EQ(MetronomeEventVisualization::peakLabel(test.position, test.peak).toStdString(), test.label);
    }
}

TEST_F(MetronomeLayer, APeakIsARedLineWithItsLabelOnABackgroundNearTheTop)
{
    const QImage image = draw({peak(1005.0, 1000.0, 1000.0, 2000.0), peak(3005.0, 1000.0, -1.0, 4000.0)});
    EXPECT_TRUE(near(image.pixelColor(100, 60), overWhite(InspectorLook::red(0.8))));
    EXPECT_TRUE(near(image.pixelColor(300, 60), overWhite(InspectorLook::red(0.8)))) << "the line without a label";
    // "0%" centred 14 points right of the line, 12 from the top.
    EXPECT_TRUE(hasInk(image, 108, 6, 120, 18));
    EXPECT_FALSE(hasInk(image, 308, 6, 320, 18));
    EXPECT_FALSE(hasInk(image, 108, 30, 120, 50));
}

TEST_F(MetronomeLayer, InclusionIsByOverlapAndANegativeLengthIsNotDrawn)
{
    // From 500 before the start to 500 into the range: its right edge shows.
    const QImage overlapping = draw({click(-500.0, 1005.0, 0, 1, 0xFF0000)});
    EXPECT_EQ(overlapping.pixelColor(50, 75), QColor(255, 0, 0));
    // Ends before the start, or starts after the end.
    EXPECT_FALSE(hasInk(draw({click(-500.0, 400.0, 0, 1, 0xFF0000), beat(4100.0, 1, 0)}), 0, 0, 400, 100));
    EXPECT_FALSE(hasInk(draw({beat(1005.0, 1, 0, -10.0)}), 0, 0, 400, 100));
}

TEST_F(MetronomeLayer, BoundsThatAreNotNumbersDrawNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(hasInk(draw({beat(0.0, 0, 0), beat(1000.0, 1, 0)}, 100, nan, nan), 0, 0, 400, 100));
}

TEST_F(MetronomeLayer, ASearchedTakeLooksTheSameAsAScannedOne)
{
    // A long take in position order, and the same events out of order (which
    // is scanned whole), seen through a window in the middle. One long click
    // from far before the window reaches into it.
    std::vector<MetronomeEvent> ordered;
    for (int i = 0; i < 20000; ++i) {
        const double position = i * 500.0;
        ordered.push_back(i % 4 == 0 ? beat(position, 0, i / 4) : beat(position, i % 4, i / 4));
        ordered.push_back(click(position + 125.0, 100.0, i % 3, 3, 0x3366CC));
    }
    ordered.insert(ordered.begin() + 10, click(2500.0, 5000755.0, 2, 3, 0xFF0000));
    std::vector<MetronomeEvent> shuffled = ordered;
    std::swap(shuffled[5], shuffled[30000]);

    const TimelineEvents<MetronomeEvent> searched(ordered);
    const TimelineEvents<MetronomeEvent> scanned(shuffled);
    ASSERT_TRUE(searched.ordered());
    ASSERT_FALSE(scanned.ordered());
    const auto candidates = searched.candidates(5000000.0 - searched.longest(), 5004000.0);
    EXPECT_LT(candidates.second - candidates.first, ordered.size());

    auto paintWindow = [](const TimelineEvents<MetronomeEvent>& list) {
        return paintOnWhite(400, 100, [&](QPainter& painter) {
            MetronomeEventVisualization::paint(painter, QSizeF(400, 100), list, 5000000.0, 5004000.0);
        });
    };
    const QImage fromSearch = paintWindow(searched);
    EXPECT_TRUE(fromSearch == paintWindow(scanned));
    EXPECT_EQ(fromSearch.pixelColor(325, 90), QColor(255, 0, 0)) << "the long click's right edge";
}

} // namespace
} // namespace tactivo
