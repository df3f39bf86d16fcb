/*
 * Drives UsageGraphView as an offscreen widget of 600 x 200. Each test feeds data points through
 * apply with the largest value and an average, then grabs the widget into an image and reads
 * pixels in the chart content's coordinates. Clicks are a press and a release sent to the chart
 * content, and the selection shows in the caption label; teardown resets the text size setting.
 * Together the tests pin down the bar layout: 40 points wide with gaps of 2, a 12-point reserve
 * above the tallest bar, and bars at least 1 point high. They also cover the colours, the average
 * line, and how the selection survives reloads, text sizes and sideways scrolling.
 */
#include "app/inspector/UsageGraphView.h"

#include "app/inspector/TextSizeCategory.h"
#include "tests/platform/ui/UserEvents.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tactivo {
namespace {

UsageDataPoint day(std::int64_t id, std::string label, float minutes, std::int64_t sessions)
{
    UsageDataPoint point;
    point.id = id;
    point.dateString = std::move(label);
    // Each point gets a distinct time derived from its id, so points with different ids never
    // share a date.
    point.date = std::chrono::system_clock::time_point(std::chrono::seconds(id));
    point.metronomeTime = minutes;
    point.sessions = sessions;
    return point;
}

float largestOf(const std::vector<UsageDataPoint>& points)
{
    // Starting at -1 means an empty list yields -1, the same value show uses for an empty mean.
    float largest = -1.0f;
    for (const auto& point : points)
        largest = std::max(largest, point.metronomeTime);
    return largest;
}

// The graph as the page frames it (200 high), shown offscreen; probes read
// the drawn pixels in the bars' coordinates.
class UsageGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph.resize(600, 200);
        graph.show();
        // Lets the show and resize take effect before a test applies data.
        QApplication::processEvents();
    }
    void TearDown() override { TextSizeSetting::set(std::nullopt); }

    void show(std::vector<UsageDataPoint> points, std::optional<float> average = std::nullopt)
    {
        const float largest = largestOf(points);
        float mean = 0;
        for (const auto& point : points)
            mean += point.metronomeTime;
        // The default average is the plain mean, for example (10 + 20 + 5) / 3 for three days, and
        // -1 when there are no points; a test can pass its own value instead.
        mean = points.empty() ? -1.0f : mean / static_cast<float>(points.size());
        graph.apply(std::move(points), largest, average.value_or(mean));
        QApplication::processEvents();
        // The probes read this snapshot only, so a test that clicks afterwards must grab again
        // before reading.
        image = graph.grab().toImage();
    }

    QColor at(double x, double y) const
    {
        // The chart content can sit inside a scroll area, so bar coordinates are mapped to the
        // graph to index the grabbed image; toPoint rounds fractional coordinates.
        const QPoint inGraph = graph.chartContent()->mapTo(&graph, QPointF(x, y).toPoint());
        return image.pixelColor(inGraph);
    }

    // The first row from the top, between x0 and x1 of the bars, that
    // differs from the background there.
    int firstInkRow(double x0, double x1, int below) const
    {
        // The background is taken from row 0 at x0, so the top row in that column must be free of
        // ink.
        const QColor background = at(x0, 0);
        for (int y = 0; y < below; ++y)
            for (double x = x0; x < x1; ++x)
                if (at(x, y) != background)
                    return y;
        // Returns -1 when no row above below differs from the background.
        return -1;
    }

    void click(QWidget* target, QPointF position)
    {
        const QPointF global = target->mapToGlobal(position);
        // The press carries the left button as held and the release carries none, as a real click
        // does.
        QMouseEvent press(QEvent::MouseButtonPress, position, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, position, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        QApplication::processEvents();
    }

    // Anywhere in the bar's column, above the bar too.
    void clickBar(std::size_t index)
    {
        // Half the chart height can lie above a short bar, which tests that a click anywhere in a
        // bar's column selects it.
        click(graph.chartContent(), QPointF(graph.barRect(index).center().x(), graph.chartHeight() / 2));
    }

    UsageGraphView graph;
    QImage image;
};

TEST_F(UsageGraph, OnePointFillsTheChartBelowTheTextReserve)
{
    show({day(1, "3/11", 30.0f, 1)});
    const double height = graph.chartHeight();
    ASSERT_GT(height, 100.0);
    const QRectF bar = graph.barRect(0);
    // The bar reaches the chart height minus the 12-point text reserve.
    EXPECT_EQ(bar.height(), height - 12.0);
    EXPECT_EQ(bar.width(), 40.0);
    EXPECT_EQ(at(2, bar.top() + 2), UsageGraphView::largestColor());
    EXPECT_EQ(at(2, height - 2), UsageGraphView::largestColor());
    EXPECT_NE(at(2, bar.top() - 2), UsageGraphView::largestColor());
    // x 44 lies past the 40-point bar and its 2-point gap, where a second bar would start.
    EXPECT_NE(at(44, height - 2), UsageGraphView::largestColor()); // nothing right of it
    EXPECT_EQ(graph.findChild<QLabel*>("average")->text(), "Avg: 30.0");
}

TEST_F(UsageGraph, SeveralPointsScaleToTheLargest)
{
    show({day(1, "3/9", 10.0f, 1), day(2, "3/10", 20.0f, 1), day(3, "3/11", 5.0f, 1)});
    // Bars scale against the largest value: 10 of 20 gives 0.5 of the reach and 5 gives 0.25.
    const double reach = graph.chartHeight() - 12.0;
    const std::vector<double> shares{0.5, 1.0, 0.25};
    for (std::size_t index = 0; index < shares.size(); ++index) {
        const QRectF bar = graph.barRect(index);
        EXPECT_DOUBLE_EQ(bar.height(), reach * shares[index]) << index;
        // Each bar starts 42 points after the last one: 40 wide plus a gap of 2.
        EXPECT_EQ(bar.left(), index * 42.0);
        const QColor expected = index == 1 ? UsageGraphView::largestColor() : UsageGraphView::plainColor();
        EXPECT_EQ(at(bar.left() + 2, bar.top() + 2), expected) << index;
        EXPECT_NE(at(bar.left() + 2, bar.top() - 2), expected) << index;
    }
    // A day of 0 minutes is a bar 1 point high.
    show({day(1, "3/10", 0.0f, 0), day(2, "3/11", 8.0f, 1)});
    // A day of 0 minutes still gets a 1-point bar instead of vanishing.
    EXPECT_EQ(graph.barRect(0).height(), 1.0);
}

TEST_F(UsageGraph, AllZeroDaysDrawBarsOnePointHigh)
{
    show({day(1, "3/10", 0.0f, 1), day(2, "3/11", 0.0f, 1)});
    EXPECT_EQ(graph.barRect(0).height(), 1.0);
    EXPECT_EQ(graph.barRect(1).height(), 1.0);
}

// The line sits at the height a bar of the average would have; it needs two
// points.
TEST_F(UsageGraph, TheAverageLineNeedsTwoPoints)
{
    const double probeX = 500; // right of every bar
    show({day(1, "3/11", 30.0f, 1)});
    const double height = graph.chartHeight();
    // With a single point the average equals the largest, so its line would lie at the bar top;
    // the two rows checked here must stay background.
    const double singleY = height - UsageGraphView::barHeight(30.0f, 30.0f, height);
    const QColor background = at(probeX, 5);
    EXPECT_EQ(at(probeX, std::floor(singleY)), background);
    EXPECT_EQ(at(probeX, std::floor(singleY) - 1), background);

    // An explicit average of 20 against a largest of 30 puts the line two thirds of the way up the
    // reach.
    show({day(1, "3/10", 10.0f, 1), day(2, "3/11", 30.0f, 1)}, 20.0f);
    const double y = height - UsageGraphView::barHeight(20.0f, 30.0f, height);
    // A one-point line may fall on either neighbouring row.
    const QColor line =
        at(probeX, std::floor(y)) != background ? at(probeX, std::floor(y)) : at(probeX, std::floor(y) - 1);
    EXPECT_NE(line, background);
    // The line is drawn in a bluish colour: more blue than red.
    EXPECT_GT(line.blue(), line.red());
    // Rows 4 above and below are background, so the line is thin.
    EXPECT_EQ(at(probeX, y - 4), background);
    EXPECT_EQ(at(probeX, y + 4), background);
}

TEST_F(UsageGraph, TiedLargestDaysAreBothHighlightedAndASelectedLargestIsDarkGrey)
{
    show({day(1, "3/9", 20.0f, 1), day(2, "3/10", 20.0f, 2), day(3, "3/11", 5.0f, 1)});
    auto colourOf = [this](std::size_t index) {
        const QRectF bar = graph.barRect(index);
        return at(bar.left() + 2, bar.bottom() - 2);
    };
    EXPECT_EQ(colourOf(0), UsageGraphView::largestColor());
    EXPECT_EQ(colourOf(1), UsageGraphView::largestColor());
    EXPECT_EQ(colourOf(2), UsageGraphView::plainColor());

    // The click changes the drawing, so the image is grabbed again before it is read.
    clickBar(1);
    image = graph.grab().toImage();
    EXPECT_EQ(colourOf(0), UsageGraphView::largestColor());
    EXPECT_EQ(colourOf(1), UsageGraphView::selectedColor());
    EXPECT_EQ(UsageGraphView::selectedColor(), QColor(85, 85, 85));
    EXPECT_EQ(UsageGraphView::plainColor(), QColor(170, 170, 170));
    EXPECT_EQ(UsageGraphView::largestColor(), QColor(153, 191, 242));
}

TEST_F(UsageGraph, TheLargeTextSizesLiftTheValuesSixPointsHigher)
{
    const std::vector<UsageDataPoint> points{day(1, "3/10", 10.0f, 1), day(2, "3/11", 30.0f, 1)};
    auto valueTop = [&](std::optional<TextSizeCategory> category) {
        TextSizeSetting::set(category);
        // An average of 0 puts the line at the bottom, so it cannot be mistaken for the value text
        // above bar 0.
        show(points, 0.0f); // the average line at the bottom, out of the way
        const QRectF bar = graph.barRect(0);
        // Bar 0 holds 10 of 30 minutes, so it is short and its value text has free rows above it
        // to scan.
        return firstInkRow(bar.left(), bar.right(), static_cast<int>(bar.top()));
    };
    const int standard = valueTop(std::nullopt);
    // The text's ink starts a little below the top of its line.
    const double barTop = graph.barRect(0).top();
    // The value's ink starts between 14 and 9 points above the bar top in the standard size.
    EXPECT_GE(standard, barTop - 14);
    EXPECT_LE(standard, barTop - 14 + 5);
    // Only some large categories lift the value by 6 points; the accessibility size and small
    // leave it where the standard size puts it.
    EXPECT_EQ(valueTop(TextSizeCategory::extraLarge), standard - 6);
    EXPECT_EQ(valueTop(TextSizeCategory::extraExtraExtraLarge), standard - 6);
    EXPECT_EQ(valueTop(TextSizeCategory::accessibilityExtraExtraExtraLarge), standard);
    EXPECT_EQ(valueTop(TextSizeCategory::small), standard);
}

TEST_F(UsageGraph, ClicksSelectADayAndTheCaptionNamesIt)
{
    const std::vector<UsageDataPoint> points{day(1, "3/9", 12.5f, 2), day(2, "3/10", 3.0f, 1), day(3, "3/11", 0.0f, 0)};
    show(points);
    auto* caption = graph.findChild<QLabel*>("caption");
    // With nothing selected the caption holds two spaces.
    EXPECT_EQ(caption->text(), "  ");
    struct Case {
        std::size_t bar;
        const char* text;
    };
    // Bar 2 is clicked twice, so clicking the selected bar again keeps it selected; a count of 1
    // takes the singular "session", and minutes always show one decimal.
    for (const Case& c : {Case{0, "3/9 : 12.5 minutes in 2 sessions"}, Case{1, "3/10 : 3.0 minutes in 1 session"},
                          Case{2, "3/11 : 0.0 minutes in 0 sessions"}, Case{2, "3/11 : 0.0 minutes in 0 sessions"}}) {
        clickBar(c.bar);
        EXPECT_EQ(caption->text(), c.text);
    }
    // The gap between two bars is no bar.
    click(graph.chartContent(), QPointF(41, graph.chartHeight() - 2));
    EXPECT_EQ(caption->text(), "3/11 : 0.0 minutes in 0 sessions");
}

TEST_F(UsageGraph, TheSelectionOutlivesReloadsEvenWhenItsDayChanged)
{
    std::vector<UsageDataPoint> points{day(1, "3/10", 4.0f, 1), day(2, "3/11", 1.0f, 1)};
    show(points);
    clickBar(1);
    auto* caption = graph.findChild<QLabel*>("caption");
    EXPECT_EQ(caption->text(), "3/11 : 1.0 minutes in 1 session");

    // A run recorded today changes the day: the caption clears, the selection stays.
    std::vector<UsageDataPoint> later = points;
    // The same id with new minutes and sessions stands for a day that changed since it was
    // selected.
    later[1].metronomeTime = 2.0f;
    later[1].sessions = 2;
    show(later);
    // The caption clears because the selected day's data no longer matches, while
    // selectedDataPoint still returns the day as it was when it was clicked.
    EXPECT_EQ(caption->text(), "  ");
    ASSERT_TRUE(graph.selectedDataPoint());
    EXPECT_EQ(*graph.selectedDataPoint(), points[1]);
    // Showing the original data again makes the kept selection match, and the caption returns.
    show(points);
    EXPECT_EQ(caption->text(), "3/11 : 1.0 minutes in 1 session");
}

TEST_F(UsageGraph, ALongSeriesScrollsSideways)
{
    std::vector<UsageDataPoint> points;
    for (int index = 0; index < 30; ++index)
        points.push_back(day(index + 1, std::to_string(index), static_cast<float>(index), 1));
    show(points);
    // 30 bars of 40 plus 29 gaps of 2 give 1258 points, far wider than the 600-point graph, so a
    // horizontal scroll bar appears.
    EXPECT_EQ(graph.chartContent()->width(), 30 * 40 + 29 * 2);
    auto* bar = graph.chartArea()->horizontalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->maximum(), 0);
}

} // namespace
} // namespace tactivo
