/*
 * Tests the about screen: its version label, its two link buttons, which links it lets through,
 * and how its icon scales with the page width. Each test builds the screen over a
 * RecordingDispatch and checks the descriptions of the actions it recorded. view() is called
 * before any widget is read, so the page exists first.
 */
#include "app/settings/AboutScreenView.h"

#include "app/settings/BuildVersion.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoActions.h"
#include "tests/app/editors/RecordingDispatch.h"
#include "tests/platform/ui/UserEvents.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

namespace user = platform::user;

// Builds the description that a dispatched open-URL route would carry, so it can be compared with
// what the recorder captured.
std::string openURL(const char* address)
{
    return TactivoActions::route(RouteTypes::openURL(address)).description();
}

TEST(AboutScreenView, ShowsTheVersionRightAfterAV)
{
    testing::RecordingDispatch recorder;
    AboutScreenView about(recorder.function());
    about.view();
    // The label must be exactly "v" followed by shortVersion: a shortVersion of 2.1 gives "v2.1",
    // with no space in between.
    EXPECT_EQ(about.versionLabel()->text(), QStringLiteral("v") + QString::fromLatin1(shortVersion));
    EXPECT_FALSE(about.versionLabel()->text().contains(' '));
}

TEST(AboutScreenView, EachLinkAsksTheRouterOnce)
{
    testing::RecordingDispatch recorder;
    AboutScreenView about(recorder.function());
    about.view()->resize(375, 700);
    EXPECT_EQ(about.webButton()->text(), "tactivo.quorbel.org");
    user::click(about.webButton());
    // One click must record exactly one action, routed to the screen's own web address. The
    // recorder is cleared before the mail click so that check stands on its own.
    EXPECT_EQ(recorder.descriptions, std::vector<std::string>{openURL(AboutScreenView::webAddress())});
    recorder.descriptions.clear();
    user::click(about.mailButton());
    EXPECT_EQ(recorder.descriptions, std::vector<std::string>{openURL(AboutScreenView::mailAddress())});
}

TEST(AboutScreenView, OnlyWebAndMailAddressesLeaveThePage)
{
    testing::RecordingDispatch recorder;
    // A file path, a custom scheme, a script scheme, free text and an empty string must all be
    // dropped without a dispatch. Only the http address afterwards gets through, so the count goes
    // from 0 to 1.
    for (const char* address : {"file:///etc/passwd", "tactivo://open", "javascript:alert(1)", "not an address", ""})
        AboutScreenView::openLink(recorder.function(), QString::fromLatin1(address));
    EXPECT_TRUE(recorder.descriptions.empty());
    AboutScreenView::openLink(recorder.function(), QStringLiteral("http://example.org/a"));
    EXPECT_EQ(recorder.descriptions.size(), 1u);
}

TEST(AboutScreenView, TheIconShrinksWithThePageButNeverPast200)
{
    testing::RecordingDispatch recorder;
    AboutScreenView about(recorder.function());
    // At 600 the 200 cap applies. At 375 the icon must still be at most 200. At 160 it must fit
    // within 160 - 40 = 120. At every width the pixmap stays square.
    for (int width : {600, 375, 160}) {
        SCOPED_TRACE(width);
        about.view()->resize(width, 700);
        about.view()->show();
        QLabel* icon = about.iconLabel();
        ASSERT_FALSE(icon->pixmap().isNull());
        EXPECT_LE(icon->pixmap().width(), 200);
        EXPECT_LE(icon->pixmap().width(), about.view()->width() - 40);
        EXPECT_EQ(icon->pixmap().width(), icon->pixmap().height());
    }
}

} // namespace
} // namespace tactivo
