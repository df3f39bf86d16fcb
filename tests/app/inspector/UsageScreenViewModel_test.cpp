/*
 * Tests the usage view model against a seeded database: the series of day points, the totals in
 * seconds, the largest day and the average in minutes. A model reads the database when it is
 * built. Later changes reach it through the usage interface's change signal, after which each
 * figure publishes on its own in a fixed order. -1 marks the largest day and the average when
 * there are no points, and the totals when the database cannot be read.
 */
#include "app/inspector/UsageScreenViewModel.h"

#include "tests/app/effects/UsageTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace tactivo {
namespace {

using testing::march10;
using testing::march11;
using testing::march7;
using testing::march8;
using testing::march9;

// Seeded databases read by the model, "now" at noon on 11 March 2026 in
// New York, US English labels.
class UsageModel : public testing::UsageDatabaseTest {
protected:
    void SetUp() override
    {
        UsageDatabaseTest::SetUp();
        UsageInterface::setupDatabase();
    }

    // Pulls just the minute values out of the series, in order.
    static std::vector<float> minutes(const UsageScreenViewModel& model)
    {
        std::vector<float> result;
        for (const UsageDataPoint& point : model.dataPoints.get())
            result.push_back(point.metronomeTime);
        return result;
    }
};

TEST_F(UsageModel, AnEmptyTableHasNoFigures)
{
    UsageScreenViewModel model;
    EXPECT_TRUE(model.dataPoints.get().empty());
    EXPECT_EQ(model.totalTime.get(), 0.0);
    EXPECT_EQ(model.timeToday.get(), 0.0);
    // -1 marks an empty series, apart from the 0 an all-zero series gives.
    EXPECT_EQ(model.largestAmount.get(), -1.0f);
    EXPECT_EQ(model.average.get(), -1.0f);
}

TEST_F(UsageModel, TodayOnly)
{
    insertRow(march11, 1800, 3);
    UsageScreenViewModel model;
    ASSERT_EQ(model.dataPoints.get().size(), 1u);
    const UsageDataPoint today = model.dataPoints.get().front();
    // 1800 s becomes 30 minutes in the point, while the totals stay in seconds.
    EXPECT_EQ(today.metronomeTime, 30.0f);
    EXPECT_EQ(today.sessions, 3);
    EXPECT_EQ(today.dateString, "3/11");
    EXPECT_EQ(model.largestAmount.get(), 30.0f);
    EXPECT_EQ(model.average.get(), 30.0f);
    EXPECT_EQ(model.timeToday.get(), 1800.0);
    EXPECT_EQ(model.totalTime.get(), 1800.0);
}

// Filled days are points of 0 minutes, so the average runs over every day
// through today.
TEST_F(UsageModel, AnOldDayIsFollowedByFilledDaysThroughToday)
{
    insertRow(march8, 720, 1);
    UsageScreenViewModel model;
    // 720 s is 12 minutes on 3/8, followed by zero points for 3/9, 3/10 and 3/11, so the average
    // is 12 / 4 = 3.
    EXPECT_EQ(minutes(model), (std::vector<float>{12, 0, 0, 0}));
    std::vector<std::string> labels;
    for (const UsageDataPoint& point : model.dataPoints.get())
        labels.push_back(point.dateString);
    EXPECT_EQ(labels, (std::vector<std::string>{"3/8", "3/9", "3/10", "3/11"}));
    // The last filled day has march11, the value today's rows are inserted with, as its id.
    EXPECT_EQ(model.dataPoints.get().back().id, march11);
    EXPECT_EQ(model.largestAmount.get(), 12.0f);
    EXPECT_EQ(model.average.get(), 3.0f);
    EXPECT_EQ(model.timeToday.get(), 0.0);
    EXPECT_EQ(model.totalTime.get(), 720.0);
}

TEST_F(UsageModel, AllZeroDaysHaveALargestAmountOfZero)
{
    insertRow(march9, 0, 1);
    insertRow(march11, 0, 1);
    UsageScreenViewModel model;
    // 3/10 is filled between the two rows.
    EXPECT_EQ(minutes(model), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(model.largestAmount.get(), 0.0f);
    EXPECT_EQ(model.average.get(), 0.0f);
}

// The mean is a single-precision sum divided in single precision.
TEST_F(UsageModel, TheAverageIsSummedInSinglePrecision)
{
    const std::vector<std::int64_t> seconds{4403, 18652, 2068, 8359, 3864};
    const std::vector<std::int64_t> days{march7, march8, march9, march10, march11};
    float sum = 0.0f;
    double wideSum = 0.0;
    for (std::size_t i = 0; i < days.size(); ++i) {
        insertRow(days[i], seconds[i], 1);
        sum += static_cast<float>(seconds[i]) / 60.0f;
        wideSum += static_cast<double>(static_cast<float>(seconds[i]) / 60.0f);
    }
    // Each day's float minutes are summed in float and the sum is divided by 5 in float.
    const float expected = sum / 5.0f;
    // Summed in double, the same minutes round to another value, so a model using a wider sum
    // fails this test.
    ASSERT_NE(expected, static_cast<float>(wideSum / 5.0)) << "the case must tell the two sums apart";
    UsageScreenViewModel model;
    EXPECT_EQ(model.average.get(), expected);
}

TEST_F(UsageModel, ADatabaseThatCannotBeReadShowsNoTotalsRatherThanNone)
{
    {
        // 4096 arbitrary bytes leave a file that does not read as a database.
        std::ofstream damaged(databasePath, std::ios::binary | std::ios::trunc);
        damaged << std::string(4096, 'x');
    }
    UsageScreenViewModel model;
    // -1 keeps an unreadable database apart from an empty one, whose totals are 0.
    EXPECT_EQ(model.totalTime.get(), -1.0);
    EXPECT_EQ(model.timeToday.get(), -1.0);
}

TEST_F(UsageModel, AResetReachesTheModelThroughTheChangeSignal)
{
    insertRow(march10, 600, 2);
    insertRow(march11, 60, 1);
    UsageScreenViewModel model;
    ASSERT_EQ(model.dataPoints.get().size(), 2u);
    // The model hears the reset at once, with no queue run before the checks.
    UsageInterface::shared().resetStats();
    EXPECT_TRUE(model.dataPoints.get().empty());
    EXPECT_EQ(model.totalTime.get(), 0.0);
    EXPECT_EQ(model.timeToday.get(), 0.0);
    EXPECT_EQ(model.largestAmount.get(), -1.0f);
    EXPECT_EQ(model.average.get(), -1.0f);
}

TEST_F(UsageModel, ARecordedRunReloadsAndEachFigurePublishesOnItsOwn)
{
    UsageScreenViewModel model;
    std::vector<std::string> order;
    std::vector<double> totalSeenWithPoints;
    std::vector<platform::Subscription> subscriptions;
    subscriptions.push_back(model.dataPoints.subscribe([&](const auto& points) {
        order.push_back("dataPoints");
        // The totals have not been read yet when the series publishes.
        totalSeenWithPoints.push_back(points.empty() ? -2.0 : model.totalTime.get());
    }));
    subscriptions.push_back(model.totalTime.subscribe([&](double) { order.push_back("totalTime"); }));
    subscriptions.push_back(model.timeToday.subscribe([&](double) { order.push_back("timeToday"); }));
    subscriptions.push_back(model.largestAmount.subscribe([&](float) { order.push_back("largestAmount"); }));
    subscriptions.push_back(model.average.subscribe([&](float) { order.push_back("average"); }));
    // Drops whatever was recorded while subscribing, so only the run's publications are compared.
    order.clear();
    totalSeenWithPoints.clear();

    UsageInterface::shared().addUsage(90);
    EXPECT_EQ(order, (std::vector<std::string>{"dataPoints", "totalTime", "timeToday", "largestAmount", "average"}));
    // The series published while totalTime still held its old 0; -2 would mark an empty series.
    EXPECT_EQ(totalSeenWithPoints, (std::vector<double>{0.0}));
    EXPECT_EQ(model.timeToday.get(), 90.0);
    // 90 s is 1.5 minutes, the only day and so the largest.
    EXPECT_EQ(model.largestAmount.get(), 1.5f);
}

TEST_F(UsageModel, AModelGoneStopsListening)
{
    auto model = std::make_unique<UsageScreenViewModel>();
    // Passes as long as adding usage after the model is gone does not crash.
    model.reset();
    UsageInterface::shared().addUsage(60);
    SUCCEED();
}

} // namespace
} // namespace tactivo
