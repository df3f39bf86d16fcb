/*
 * Drives a UsageMiddleware through the engine's start and stop reports on a clock the test sets,
 * and checks three things: the rows it writes to the usage table, the widget reloads it asks for,
 * and the actions it passes down the chain. The middleware's clock reads clockSeconds, and started
 * and stopped also move the calendar's now, so a run's length and the day it is counted on come
 * from the same moment. The fixture keeps only a weak pointer to the middleware, because the
 * dispatch chain it builds is what owns it.
 */
#include "app/effects/UsageMiddleware.h"

#include "app/store/SharedDefaults.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/effects/UsageTestSupport.h"
#include "tests/support/MainQueueRunner.h"

#include <cmath>
#include <functional>
#include <vector>

namespace tactivo {
namespace {

using testing::march10;
using testing::march11;

class UsageMiddlewareTest : public testing::UsageDatabaseTest {
protected:
    void SetUp() override
    {
        UsageDatabaseTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        platform::UserDefaults::resetForTesting();
        UsageInterface::setupDatabase();
        setTracking(true);
        freshMiddleware();
    }

    void freshMiddleware()
    {
        passedOn.clear();
        startDateWhenPassedOn.clear();
        // The clock rounds clockSeconds to whole milliseconds, so a stop at morning + 95.7 reads
        // as a time 95700 ms after the start, and the middleware sees the fraction.
        auto middleware = std::make_shared<UsageMiddleware>([this] {
            return std::chrono::system_clock::time_point(
                std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(clockSeconds * 1000))));
        });
        timer = middleware;
        // The middleware gets a do-nothing dispatch and a state getter that returns null. The next
        // step records each action's kind and whether a start time was held when the action
        // reached it.
        handler = middleware->middleware([](const TactivoActions&) {},
                                         [] { return nullptr; })([this](const TactivoActions& action) {
            passedOn.push_back(action.kind());
            // The run is timed after the rest of the chain has seen the action.
            startDateWhenPassedOn.push_back(timer.lock() ? timer.lock()->startDate.has_value() : false);
        });
    }

    void TearDown() override
    {
        platform::UserDefaults::resetForTesting();
        UsageDatabaseTest::TearDown();
    }

    void setTracking(bool on) { sharedDefaults()->set("track_usage", on); }

    // The engine's reports at wall-clock times (seconds since 1970).
    void started(double at)
    {
        // clockSeconds keeps its fraction for the middleware's clock. The calendar's now is
        // truncated to whole seconds and decides which day the run lands on.
        clockSeconds = at;
        setNow(static_cast<std::int64_t>(at));
        handler(TactivoActions::metronomeStarted());
    }
    void stopped(double at)
    {
        clockSeconds = at;
        setNow(static_cast<std::int64_t>(at));
        handler(TactivoActions::metronomeStopped());
    }

    testing::MainQueueRunner mainQueue;
    double clockSeconds = 0;
    std::weak_ptr<UsageMiddleware> timer;
    DispatchFunction handler;
    std::vector<TactivoActions::Kind> passedOn;
    std::vector<bool> startDateWhenPassedOn;
};

const double morning = march11 + 9 * 3600;

TEST_F(UsageMiddlewareTest, ARunIsRecordedInWholeSecondsForToday)
{
    started(morning);
    stopped(morning + 95.7);

    // 95.7 s is recorded as 95. Both day fields hold the midnight of the stop's day, and the row
    // counts one session.
    EXPECT_EQ(rows(), (std::vector<Row>{{1, 95, march11, march11, 1}}));
    EXPECT_EQ(widgets->count(), 1);
    EXPECT_EQ(passedOn, (std::vector<TactivoActions::Kind>{TactivoActions::Kind::metronomeStarted,
                                                           TactivoActions::Kind::metronomeStopped}));
    // The start is passed on before a start time exists, and the stop is passed on before the
    // start time is cleared.
    EXPECT_EQ(startDateWhenPassedOn, (std::vector<bool>{false, true}));
    ASSERT_FALSE(timer.expired()); // the handler keeps the middleware
    EXPECT_FALSE(timer.lock()->startDate);

    stopped(morning + 200); // a second stop has no run to record
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].sessions, 1);
}

TEST_F(UsageMiddlewareTest, AStopWithoutAStartRecordsNothing)
{
    stopped(morning);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(widgets->count(), 0);
}

TEST_F(UsageMiddlewareTest, ASecondStartRestartsTheTiming)
{
    started(morning);
    started(morning + 100);
    stopped(morning + 130);
    // Only the second start counts: 130 - 100 = 30 seconds.
    EXPECT_EQ(rows(), (std::vector<Row>{{1, 30, march11, march11, 1}}));
}

TEST_F(UsageMiddlewareTest, WithTrackingOffNothingIsRecordedAndTheStartIsKept)
{
    setTracking(false);
    started(morning);
    stopped(morning + 60);
    EXPECT_TRUE(rows().empty());
    // The stop with tracking off neither writes a row nor clears the start, which is still 9:00
    // that morning.
    EXPECT_EQ(timer.lock()->startDate, std::chrono::system_clock::time_point(std::chrono::seconds(march11 + 9 * 3600)));

    setTracking(true);
    stopped(morning + 90); // the kept start still counts
    EXPECT_EQ(rows(), (std::vector<Row>{{1, 90, march11, march11, 1}}));
}

TEST_F(UsageMiddlewareTest, WithoutASettingsStoreNothingIsRecorded)
{
    started(morning);
    platform::UserDefaults::resetForTesting();
    platform::UserDefaults::setSuiteAvailableForTesting(false);
    stopped(morning + 60);
    EXPECT_TRUE(rows().empty());
    // Without a settings store, the stop neither records a row nor clears the start.
    EXPECT_TRUE(timer.lock()->startDate);
}

TEST_F(UsageMiddlewareTest, ARunAcrossMidnightCountsOnTheDayItStopped)
{
    started(march11 - 600);
    stopped(march11 + 600);
    // 600 s before midnight plus 600 s after gives 1200 s, all counted on the stop's day.
    EXPECT_EQ(rows(), (std::vector<Row>{{1, 1200, march11, march11, 1}}));
}

TEST_F(UsageMiddlewareTest, AClockSetBackStillRecordsTheLengthOfTheRun)
{
    started(morning);
    stopped(morning - 45);
    // The clock moves 45 s backwards, and the row still holds 45, the size of the difference.
    EXPECT_EQ(rows(), (std::vector<Row>{{1, 45, march11, march11, 1}}));
}

TEST_F(UsageMiddlewareTest, TheProgramEndingRecordsOnlyARunStillPlaying)
{
    struct Case {
        const char* name;
        std::function<void()> before;
        std::vector<Row> expected;
    };
    // The last case shows that a start kept from a stop made with tracking off is not recorded at
    // program end, so a held start time alone does not count as still playing.
    const std::vector<Case> cases{
        {"playing", [this] { started(morning); }, {{1, 20, march11, march11, 1}}},
        {"never started", [] {}, {}},
        {"stopped and recorded",
         [this] {
             started(morning);
             stopped(morning + 5);
         },
         {{1, 5, march11, march11, 1}}},
        {"stopped with tracking off, then tracking on",
         [this] {
             setTracking(false);
             started(morning);
             stopped(morning + 5);
             setTracking(true);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty table, tracking on and a new middleware. It then ends the
        // program 20 s after the morning start, so only the playing case gains a 20-second row.
        sql("DELETE FROM TactivoStat");
        setTracking(true);
        freshMiddleware();
        c.before();
        clockSeconds = morning + 20;
        setNow(static_cast<std::int64_t>(clockSeconds));
        timer.lock()->programWillEnd();
        EXPECT_EQ(rows(), c.expected);
    }
}

} // namespace
} // namespace tactivo
