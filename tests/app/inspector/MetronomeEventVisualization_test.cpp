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

MetronomeEvent click(double position, double length, std::int64_t index, std::int64_t total, std::int64_t color = -1,
                     std::string id = "layer")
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
        {1100.0, {nan, 1000.0, 2000.0}, ""},        {1100.0, {1e-300, 1000.0, 2000.0}, ""}, // not a finite percentage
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

// Paints a window in the middle of a long take found by search, and the same
// take with a placeholder whose position is not a number (it draws nothing,
// but makes every event a candidate: a full scan).
struct SearchAndScan {
    QImage searched;
    QImage scanned;
    std::size_t candidates = 0;
};

SearchAndScan paintBothWays(std::vector<MetronomeEvent> events, double start, double last)
{
    std::vector<MetronomeEvent> withPlaceholder = events;
    withPlaceholder.push_back(
        MetronomeEvent(MetronomeEventType::placeholder(), std::numeric_limits<double>::quiet_NaN(), 0.0));
    const TimelineEvents<MetronomeEvent> searched(std::move(events));
    const TimelineEvents<MetronomeEvent> scanned(std::move(withPlaceholder));
    auto paintWindow = [&](const TimelineEvents<MetronomeEvent>& list) {
        return paintOnWhite(400, 100, [&](QPainter& painter) {
            MetronomeEventVisualization::paint(painter, QSizeF(400, 100), list, start, last);
        });
    };
    const auto range = searched.candidates(start - searched.longest(), last);
    return {paintWindow(searched), paintWindow(scanned), range.second - range.first};
}

TEST_F(MetronomeLayer, ASearchedTakeLooksTheSameAsAScannedOne)
{
    // Beats in order, and each beat's clicks of three layers interleaved as
    // an engine cycle hands them over (layer by layer), so the positions are
    // not in order.
    std::vector<MetronomeEvent> take;
    for (int i = 0; i < 20000; ++i) {
        const double position = i * 500.0;
        take.push_back(beat(position, i % 4, i / 4));
        for (int layer = 0; layer < 3; ++layer)
            for (int step = 0; step < 4; ++step)
                take.push_back(click(position + step * 125.0 + 5.0, 60.0, layer, 3, 0x3366CC + layer * 0x200000));
    }
    ASSERT_FALSE(TimelineEvents<MetronomeEvent>(take).ordered());
    const SearchAndScan interleaved = paintBothWays(take, 5000000.0, 5004000.0);
    EXPECT_LT(interleaved.candidates, 200u) << "searched, not scanned";
    EXPECT_TRUE(interleaved.searched == interleaved.scanned);

    // One long click from far before the window reaches into it.
    take.insert(take.begin() + 13, click(2500.0, 5000845.0, 2, 3, 0xFF0000));
    const SearchAndScan withLongClick = paintBothWays(take, 5000000.0, 5004000.0);
    EXPECT_TRUE(withLongClick.searched == withLongClick.scanned);
    EXPECT_EQ(withLongClick.searched.pixelColor(334, 90), QColor(255, 0, 0)) << "the long click's right edge";
}

} // namespace
} // namespace tactivo
