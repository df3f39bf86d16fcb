/*
 * Tests the engine's notification names and the helpers that post each notification with its user
 * info. The fixture registers one synchronous observer per name on its own center and records
 * every delivery in order. Each test can then inspect seen right after posting.
 */
#include "app/store/EngineNotifications.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tactivo {
namespace {

class EngineNotificationsTest : public ::testing::Test {
protected:
    // Records every notification of the four names, in order.
    void SetUp() override
    {
        // Synchronous delivery fills seen before the post call returns. The tokens are kept for
        // the fixture's lifetime so the observers stay registered.
        for (const char* name : {EngineNotifications::beatChanged, EngineNotifications::subdivisionHighlight,
                                 EngineNotifications::subdivisionPassed, EngineNotifications::metronomeEnding})
            tokens.push_back(center.addObserver(name, platform::Delivery::synchronous,
                                                [this](const platform::Notification& note) { seen.push_back(note); }));
    }

    platform::NotificationCenter center;
    std::vector<platform::ObserverToken> tokens;
    std::vector<platform::Notification> seen;
};

TEST_F(EngineNotificationsTest, NamesAreTheProgramWideTexts)
{
    EXPECT_STREQ(EngineNotifications::beatChanged, "com.quorbel.Tactivo.beatChanged");
    EXPECT_STREQ(EngineNotifications::subdivisionHighlight, "com.quorbel.Tactivo.subdivisionHighlight");
    EXPECT_STREQ(EngineNotifications::subdivisionPassed, "com.quorbel.Tactivo.subdivisionPassed");
    EXPECT_STREQ(EngineNotifications::metronomeEnding, "com.quorbel.Tactivo.metronomeEnding");
}

TEST_F(EngineNotificationsTest, BeatChangedCarriesTheMetronomeState)
{
    MetronomeState state;
    state.curBeatInMeasure = 3;
    EngineNotifications::postBeatChanged(center, state);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "com.quorbel.Tactivo.beatChanged");
    ASSERT_NE(seen[0].value<MetronomeState>("metronomeState"), nullptr);
    EXPECT_EQ(seen[0].value<MetronomeState>("metronomeState")->curBeatInMeasure, 3);
    // The state is the only entry in the user info.
    EXPECT_EQ(seen[0].userInfo.size(), 1u);
}

TEST_F(EngineNotificationsTest, HighlightDelayIsADoubleEvenWhenWhole)
{
    EngineNotifications::postSubdivisionHighlight(center, "S1", 1.0);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_NE(seen[0].value<std::string>("subdivisionID"), nullptr);
    EXPECT_EQ(*seen[0].value<std::string>("subdivisionID"), "S1");
    ASSERT_NE(seen[0].value<double>("delay"), nullptr);
    EXPECT_EQ(*seen[0].value<double>("delay"), 1.0);
    EXPECT_EQ(seen[0].value<int>("delay"), nullptr);
    EXPECT_EQ(seen[0].value<float>("delay"), nullptr);
    EXPECT_EQ(seen[0].value<const char*>("subdivisionID"), nullptr);
}

TEST_F(EngineNotificationsTest, SubdivisionPassedCarriesTheWholeEvent)
{
    EngineNotifications::postSubdivisionPassed(center, MetronomeNotificationEvent::subdivisionPassed("S2", 0.25, 7));
    ASSERT_EQ(seen.size(), 1u);
    // The whole event travels under "event", and as<> returns null unless it holds the
    // subdivisionPassed case.
    const auto* event = seen[0].value<MetronomeNotificationEvent>("event");
    ASSERT_NE(event, nullptr);
    const auto* passed = event->as<MetronomeNotificationEvent::SubdivisionPassed>();
    ASSERT_NE(passed, nullptr);
    EXPECT_EQ(passed->subdivisionID, "S2");
    EXPECT_EQ(passed->delay, 0.25);
    EXPECT_EQ(passed->positionInCycle, 7);
}

TEST_F(EngineNotificationsTest, MetronomeEndingCarriesNothing)
{
    EngineNotifications::postMetronomeEnding(center);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "com.quorbel.Tactivo.metronomeEnding");
    EXPECT_TRUE(seen[0].userInfo.empty());
}

} // namespace
} // namespace tactivo
