/*
 * Tests the Link settings page. The factory returns an empty, plain page when given no settings
 * controller. The page mirrors and writes the controller's switches. peersText formats the peer
 * line. The Link instance is created but never enabled.
 */
#include "app/settings/LinkSettingsPage.h"

#include "app/editors/FormControls.h"
#include "core/link/ABLLink.h"
#include "core/link/ABLLinkSettingsViewController.h"
#include "tests/platform/ui/UserEvents.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

TEST(LinkSettingsPage, WithoutASettingsPageTheLinkPageIsEmpty)
{
    // A null settings controller still yields a page, but not a LinkSettingsPage, and its view has
    // no children.
    auto page = makeAbletonViewControllerRepresented(nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(dynamic_cast<LinkSettingsPage*>(page.get()), nullptr);
    EXPECT_TRUE(page->view()->children().isEmpty());
}

TEST(LinkSettingsPage, ShowsTheSessionsSwitchesAndPeers)
{
    // Switches kept in memory; Link stays off, so nothing reaches the network.
    ABLLinkRef link = ABLLinkNewWithSettings(120, nullptr);
    auto settings = std::make_shared<ABLLinkSettingsViewController>(link);
    // Set before the page is built, so the switch must start out checked from the controller's
    // state.
    settings->setStartStopSyncEnabled(true);
    {
        // The page lives in this block, so it is destroyed before ABLLinkDelete frees the link.
        auto controller = makeAbletonViewControllerRepresented(settings);
        auto* page = dynamic_cast<LinkSettingsPage*>(controller.get());
        ASSERT_NE(page, nullptr);
        page->view();
        EXPECT_FALSE(page->enableSwitch()->isChecked());
        EXPECT_TRUE(page->startStopSyncSwitch()->isChecked());
        EXPECT_EQ(page->peersLabel()->text(), "Link is off");
        // The click writes to the controller at once. The switch's own checked state is read only
        // after queued events have run.
        platform::user::click(page->startStopSyncSwitch());
        EXPECT_FALSE(settings->isStartStopSyncEnabled());
        QApplication::processEvents();
        EXPECT_FALSE(page->startStopSyncSwitch()->isChecked());
    }
    ABLLinkDelete(link);
}

TEST(LinkSettingsPage, PeerLine)
{
    // When Link is off the count is ignored. Otherwise 0, 1 and 2 peers give three wordings, with
    // the singular used only for 1.
    EXPECT_EQ(LinkSettingsPage::peersText(false, 3), "Link is off");
    EXPECT_EQ(LinkSettingsPage::peersText(true, 0), "No peers connected");
    EXPECT_EQ(LinkSettingsPage::peersText(true, 1), "Connected to 1 app");
    EXPECT_EQ(LinkSettingsPage::peersText(true, 2), "Connected to 2 apps");
}

} // namespace
} // namespace tactivo
