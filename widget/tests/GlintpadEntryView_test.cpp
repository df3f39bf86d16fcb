/*
 * Tests how GlintpadEntryView lays out and draws its bar chart in a fixed 332 × 120 area, and how
 * it paints the whole widget. The ChartDrawing fixture fixes the clock at 12:00 on 6 March 2024
 * and captures console lines. Chart draws one view into an image and answers pixel questions: how
 * tall a bar is in solid bar colour, whether text ink lies in a band of a column, and whether
 * anything was drawn. The parameterised cases check bar heights, dates, minute labels and label
 * offsets from chartLayout against the pixels. Single tests cover placeholders, larger text, an
 * empty series, ratio lines, titles and backgrounds, and numbers under a German C locale.
 */
#include "widget/GlintpadEntryView.h"

#include "widget/tests/WidgetTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

namespace tactivo::glintpad {
namespace {

using namespace testing;

// One area shared by chartLayout and Chart, so layout rectangles map straight onto image pixels.
constexpr double chartHeight = 120;
constexpr double chartWidth = 332;

// Builds one point per value, all on the same date, with ids counting up from 100 and labels
// "d<id>"; for example, three values give d100, d101 and d102.
std::vector<UsageDataPoint> days(std::vector<float> seconds)
{
    std::vector<UsageDataPoint> points;
    std::int64_t id = 100;
    for (float value : seconds)
        points.push_back(UsageDataPoint{id, "d" + std::to_string(id), utc("2024-03-04T00:00:00Z"), value, 1});
    for (auto& point : points)
        point.id = id++, point.dateString = "d" + std::to_string(point.id);
    return points;
}

// The chart alone, drawn in a known area, and what the pixels show.
class Chart {
public:
    Chart(const GlintpadEntryView& view) : view_(view), image_(int(chartWidth), int(chartHeight), QImage::Format_RGB32)
    {
        // The image is filled with the background first, so any other colour afterwards is
        // something paintChart drew.
        image_.fill(view.backgroundColor());
        QPainter painter(&image_);
        view.paintChart(painter, QRectF(0, 0, chartWidth, chartHeight));
    }

    // Rows of solid bar colour from the bottom up, in the middle of a column.
    int barPixels(const GlintpadEntryView::Column& column) const
    {
        // Counts upward from the bottom row along the bar's centre line and stops at the first
        // pixel that is not exactly the bar colour. A blended top edge therefore ends the count,
        // hence the one-point tolerance in the tests.
        const int x = int(column.bar.center().x());
        int count = 0;
        for (int y = image_.height() - 1; y >= 0 && image_.pixelColor(x, y) == GlintpadEntryView::barColor; --y)
            ++count;
        return count;
    }
    // Text drawn within the rows [top, bottom) of a column.
    bool inkBetween(const GlintpadEntryView::Column& column, double top, double bottom) const
    {
        // The rows are clamped to the image, and the bar's outermost pixel columns are skipped.
        // Ink means any colour that is neither the background nor the bar colour.
        for (int y = std::max(0, int(std::floor(top))); y < std::min(image_.height(), int(std::ceil(bottom))); ++y)
            for (int x = int(column.bar.left()) + 1; x < int(column.bar.right()); ++x) {
                const QColor color = image_.pixelColor(x, y);
                if (color != view_.backgroundColor() && color != GlintpadEntryView::barColor)
                    return true;
            }
        return false;
    }
    bool anyInk() const
    {
        for (int y = 0; y < image_.height(); ++y)
            for (int x = 0; x < image_.width(); ++x)
                if (image_.pixelColor(x, y) != view_.backgroundColor())
                    return true;
        return false;
    }

private:
    // A reference, so the view must outlive this Chart.
    const GlintpadEntryView& view_;
    QImage image_;
};

class ChartDrawing : public ::testing::Test {
protected:
    // All points and placeholders are judged against this fixed now; the console capture collects
    // the ratio lines the drawing prints.
    FakeCalendar calendar{utc("2024-03-06T12:00:00Z")};
    ConsoleLines console;

    GlintpadEntryView view(std::vector<UsageDataPoint> points, WidgetFamily family = WidgetFamily::medium,
                           SizeCategory size = SizeCategory::standard, ColorScheme scheme = ColorScheme::light)
    {
        // The entry is dated at the fixture's now, with the given points.
        return GlintpadEntryView(SimpleEntry{calendar.now(), std::move(points)}, family, scheme, size);
    }
};

// heights holds the expected bar heights in points before the 4-point minimum that the test
// applies. dateLabels and minutes hold the texts of the displayed columns, oldest first.
struct BarCase {
    const char* name;
    WidgetFamily family;
    SizeCategory size;
    std::vector<UsageDataPoint> points;
    std::vector<double> heights;
    std::vector<std::string> dateLabels;
    std::vector<std::string> minutes;
};

std::vector<BarCase> barCases()
{
    const auto samples = Provider::previewSamples(utc("2024-03-06T12:00:00Z"));
    const UsageDataPoint oneDay{42, "3/6", utc("2024-03-06T00:00:00Z"), 600, 2};
    // The preview's seven: baseline 0.8 × 732, spread 4200 − 585.6; the 732
    // day's 3.6 points rise to the minimum.
    auto ratio = [](float value, float baseline, float largest) {
        // The expected height is the value's share of the spread above the baseline, times 0.9 of
        // the bar area. Example: 1290 over baseline 600 and largest 4200 gives 690 / 3600 × 0.9 ×
        // 100 ≈ 17.25 points.
        return double(value - baseline) / double(largest - baseline) * 0.9;
    };
    // The bar area is 100 points with standard text and 94 with extra large, and the largest value
    // always reaches 90 % of it. The medium family shows seven columns and the small family three,
    // padding with "-" placeholders of 0.0 minutes at the 4-point minimum. For AllZero, the last
    // three of four days are shown, all at the minimum. For AllEqual, the 5-second days have
    // baseline 4 and spread 1, so each reaches 90, and 5 s shows as 0.1 minutes.
    return {
        {"MediumPreview",
         WidgetFamily::medium,
         SizeCategory::standard,
         samples,
         {4, ratio(1818, 585.6f, 4200) * 100, ratio(900, 585.6f, 4200) * 100, ratio(2586, 585.6f, 4200) * 100,
          ratio(1290, 585.6f, 4200) * 100, 90, ratio(750, 585.6f, 4200) * 100},
         {"3/1", "3/1", "3/2", "3/3", "3/4", "3/5", "3/6"},
         {"12.2", "30.3", "15.0", "43.1", "21.5", "70.0", "12.5"}},
        {"SmallPreview",
         WidgetFamily::small,
         SizeCategory::standard,
         samples,
         {ratio(1290, 600, 4200) * 100, 90, 4},
         {"3/4", "3/5", "3/6"},
         {"21.5", "70.0", "12.5"}},
        {"LargerTextLeavesSixPointsLess",
         WidgetFamily::small,
         SizeCategory::extraLarge,
         samples,
         {ratio(1290, 600, 4200) * 94, 0.9 * 94, 4},
         {"3/4", "3/5", "3/6"},
         {"21.5", "70.0", "12.5"}},
        {"SmallPlaceholdersBeforeOneDay",
         WidgetFamily::small,
         SizeCategory::standard,
         {oneDay},
         {4, 4, 90},
         {"-", "-", "3/6"},
         {"0.0", "0.0", "10.0"}},
        {"MediumPlaceholdersBeforeOneDay",
         WidgetFamily::medium,
         SizeCategory::standard,
         {oneDay},
         {4, 4, 4, 4, 4, 4, 90},
         {"-", "-", "-", "-", "-", "-", "3/6"},
         {"0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "10.0"}},
        {"AllZero",
         WidgetFamily::small,
         SizeCategory::standard,
         days({0, 0, 0, 0}),
         {4, 4, 4},
         {"d101", "d102", "d103"},
         {"0.0", "0.0", "0.0"}},
        {"AllEqual",
         WidgetFamily::small,
         SizeCategory::standard,
         days({5, 5, 5}),
         {90, 90, 90},
         {"d100", "d101", "d102"},
         {"0.1", "0.1", "0.1"}},
        // Baseline 0.8, largest 1.5: the spread of 0.7 becomes 1.
        {"DifferencesUnderOneSecond",
         WidgetFamily::small,
         SizeCategory::standard,
         days({1, 1.2f, 1.5f}),
         {double(1.0f - 0.8f) * 90, double(1.2f - 0.8f) * 90, double(1.5f - 0.8f) * 90},
         {"d100", "d101", "d102"},
         {"0.0", "0.0", "0.0"}},
    };
}

// Joins the drawing fixture with the bar cases as parameters.
class Bars : public ChartDrawing, public ::testing::WithParamInterface<BarCase> { };

TEST_P(Bars, HeightsAndLabelsAtAKnownChartHeight)
{
    const BarCase& c = GetParam();
    const GlintpadEntryView chartView = view(c.points, c.family, c.size);
    const auto columns = chartView.chartLayout(QRectF(0, 0, chartWidth, chartHeight));
    // Whatever chartLayout printed is dropped here, so the count at the end is the drawing's
    // alone.
    console.clear();
    const Chart chart(chartView);

    ASSERT_EQ(columns.size(), c.heights.size());
    // The minutes label sits 14 points above its bar, or 20 with extra large text: the same 6
    // points the bar area loses.
    const double offset = c.size == SizeCategory::extraLarge ? 20 : 14;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& column = columns[i];
        // Bars never go below 4 points, even at the baseline or for placeholders.
        EXPECT_NEAR(column.bar.height(), std::max(c.heights[i], 4.0), 1e-4);
        EXPECT_EQ(column.bar.bottom(), chartHeight);
        EXPECT_NEAR(chart.barPixels(column), column.bar.height(), 1.0);
        EXPECT_EQ(column.point.dateString, c.dateLabels[i]);
        EXPECT_EQ(column.minutes.toStdString(), c.minutes[i]);
        EXPECT_EQ(column.minutesLabel.top(), column.bar.top() - offset);
        // The minutes stand above the bar, the date at the column's top.
        EXPECT_TRUE(chart.inkBetween(column, column.bar.top() - offset, column.bar.top()));
        // Every column shows its date somewhere in the top 12 rows.
        EXPECT_TRUE(chart.inkBetween(column, 0, 12));
    }
    // One ratio line per bar for the drawing.
    EXPECT_EQ(console.lines().size(), columns.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, Bars, ::testing::ValuesIn(barCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChartDrawing, PlaceholdersAreDatedNowWithFallingIds)
{
    const auto points =
        view({UsageDataPoint{42, "3/6", utc("2024-03-06T00:00:00Z"), 600, 2}}, WidgetFamily::small).displayedPoints();
    ASSERT_EQ(points.size(), 3u);
    // Placeholders count their ids down from 0 and take the entry's date, not a day before.
    EXPECT_EQ(points[0], (UsageDataPoint{0, "-", calendar.now(), 0, 0}));
    EXPECT_EQ(points[1], (UsageDataPoint{-1, "-", calendar.now(), 0, 0}));
    EXPECT_EQ(points[2].id, 42);
}

TEST_F(ChartDrawing, TheMinutesLabelsRiseWithTheLargerText)
{
    const auto samples = Provider::previewSamples(calendar.now());
    const GlintpadEntryView standard = view(samples, WidgetFamily::small, SizeCategory::standard);
    const GlintpadEntryView larger = view(samples, WidgetFamily::small, SizeCategory::extraLarge);
    // Column 1 of the small preview is 3/5, the tallest bar, labelled 70.0.
    const auto standardColumn = standard.chartLayout(QRectF(0, 0, chartWidth, chartHeight))[1];
    const auto largerColumn = larger.chartLayout(QRectF(0, 0, chartWidth, chartHeight))[1];
    // The 70.0 over the tallest bar: right above it, or 6 points higher.
    // (The two rows right above a bar may hold its blended edge.)
    EXPECT_TRUE(Chart(standard).inkBetween(standardColumn, standardColumn.bar.top() - 7, standardColumn.bar.top() - 2));
    // With extra large text, the band right above the bar stays empty and the label sits 7 to 20
    // points up.
    EXPECT_FALSE(Chart(larger).inkBetween(largerColumn, largerColumn.bar.top() - 7, largerColumn.bar.top() - 2));
    EXPECT_TRUE(Chart(larger).inkBetween(largerColumn, largerColumn.bar.top() - 20, largerColumn.bar.top() - 7));
}

TEST_F(ChartDrawing, AnEmptySeriesShowsOnlyTheTitleOverTheBackground)
{
    // No points means no columns, no ink in the chart area and no ratio lines.
    const GlintpadEntryView empty = view({});
    EXPECT_TRUE(empty.displayedPoints().empty());
    EXPECT_FALSE(Chart(empty).anyInk());
    EXPECT_EQ(console.text(), "");
}

TEST_F(ChartDrawing, TheRatioLinesAreTheUnscaledRatios)
{
    // Each drawn bar prints its ratio before the 0.9 factor and the height scaling.
    const Chart chart(view(Provider::previewSamples(calendar.now()), WidgetFamily::small));
    // 3/4, 3/5, 3/6 over baseline 600 and spread 3600.
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 3u);
    // 1290 − 600 = 690 over the spread 3600.
    EXPECT_DOUBLE_EQ(std::stod(lines[0]), 690.0 / 3600.0);
    // The largest value gives exactly 1, printed with its ".0".
    EXPECT_EQ(lines[1], "1.0");
    EXPECT_DOUBLE_EQ(std::stod(lines[2]), 150.0 / 3600.0);
}

struct WholeWidgetCase {
    WidgetFamily family;
    ColorScheme scheme;
    const char* title;
    QColor background;
};

TEST_F(ChartDrawing, TitlesAndBackgroundsOfTheWholeWidget)
{
    // Small titles leave out "(minutes)"; light backgrounds are a light grey, dark ones black.
    const WholeWidgetCase cases[] = {
        {WidgetFamily::small, ColorScheme::light, "Metronome usage", QColor(230, 232, 230)},
        {WidgetFamily::small, ColorScheme::dark, "Metronome usage", QColor(0, 0, 0)},
        {WidgetFamily::medium, ColorScheme::light, "Metronome usage (minutes)", QColor(230, 232, 230)},
        {WidgetFamily::medium, ColorScheme::dark, "Metronome usage (minutes)", QColor(0, 0, 0)},
        {WidgetFamily::large, ColorScheme::light, "Metronome usage (minutes)", QColor(230, 232, 230)},
        {WidgetFamily::extraLarge, ColorScheme::dark, "Metronome usage (minutes)", QColor(0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const GlintpadEntryView widget = view({}, c.family, SizeCategory::standard, c.scheme);
        EXPECT_EQ(widget.title().toStdString(), c.title);
        const QSize size = WidgetConfiguration::size(c.family);
        QImage image(size, QImage::Format_RGB32);
        // The magenta fill shows whether paint covers the image corner to corner.
        image.fill(Qt::magenta);
        QPainter painter(&image);
        widget.paint(painter, QSizeF(size));
        painter.end();
        EXPECT_EQ(image.pixelColor(0, 0), c.background);
        EXPECT_EQ(image.pixelColor(size.width() - 1, size.height() - 1), c.background);
        // The title's ink, centred in its row; the wider title reaches further out.
        const QRectF title = widget.titleRect(QSizeF(size));
        // The leftmost and rightmost non-background pixels in the title's rows give the title's
        // ink width.
        int left = size.width(), right = 0;
        for (int y = int(title.top()); y < int(title.bottom()); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (image.pixelColor(x, y) != c.background)
                    left = std::min(left, x), right = std::max(right, x);
        ASSERT_LT(left, right);
        // The ink's centre lies within 3 pixels of the widget's centre.
        EXPECT_NEAR((left + right) / 2.0, size.width() / 2.0, 3);
        // The shorter small-family title must be over 80 pixels wide, the longer one over 130,
        // each less than 50 beyond that.
        const int expectedWidth = c.family == WidgetFamily::small ? 80 : 130;
        EXPECT_GT(right - left, expectedWidth);
        EXPECT_LT(right - left, expectedWidth + 50);
    }
}

// A Qt program runs in the user's C locale; the chart's numbers never follow it.
TEST_F(ChartDrawing, NumbersUseAPointUnderAGermanLocale)
{
    const std::string folder = (std::filesystem::temp_directory_path() / "glintpad-locale-XXXXXX").string();
    std::string pattern = folder;
    // The locale is compiled into a fresh temporary directory, and glibc is pointed there through
    // LOCPATH.
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    const std::string command = "localedef -i de_DE -f UTF-8 " + pattern + "/de_DE.UTF-8 >/dev/null 2>&1";
    // An existing file also counts, as localedef can return non-zero after writing usable output.
    const bool made = std::system(command.c_str()) == 0 || std::filesystem::exists(pattern + "/de_DE.UTF-8");
    ::setenv("LOCPATH", pattern.c_str(), 1);
    // The checks only count if setlocale really switched to German.
    const bool german = made && std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (german) {
        char check[16];
        std::snprintf(check, sizeof check, "%0.1f", 12.5);
        EXPECT_STREQ(check, "12,5"); // the locale is really in force
    }
    // A second calendar, at the same now, with the German locale for date labels.
    FakeCalendar germanCalendar(calendar.now(), "UTC", "de_DE");
    const auto samples = Provider::previewSamples(calendar.now());
    // The last three samples, the same ones the small family shows; the third is relabelled in
    // German order.
    std::vector<UsageDataPoint> points(samples.begin() + 4, samples.end());
    points[2].dateString = WidgetCalendar::current().formatter("Md")(utc("2024-03-06T00:00:00Z"));
    const GlintpadEntryView chartView = view(points, WidgetFamily::small);
    // The layout is taken while the German locale is in force.
    const auto columns = chartView.chartLayout(QRectF(0, 0, chartWidth, chartHeight));

    // The locale and LOCPATH are restored before any assertion, because a failing ASSERT returns
    // early and would leave them set for later tests.
    std::setlocale(LC_ALL, "C.UTF-8");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(pattern);
    if (!german)
        GTEST_SKIP() << "no German locale could be made here";

    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].minutes.toStdString(), "21.5");
    EXPECT_EQ(columns[2].minutes.toStdString(), "12.5");
    EXPECT_EQ(columns[2].point.dateString, "6.3.");
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 3u);
    // 690 / 3600 in its shortest round-trip digits, with a point rather than a comma.
    EXPECT_EQ(lines[0], "0.19166666666666668");
    EXPECT_EQ(lines[1], "1.0");
}

} // namespace
} // namespace tactivo::glintpad
