// The plug-in's interface drawn offscreen, each tab in light and dark; with
// TACTIVO_SHOTS_DIR set, each picture is also written there to be looked at.
#include "auext/AudioUnitViewController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QLabel>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/editors/FormControls.h"
#include "app/screens/common/RequestedAppearance.h"
#include "app/editors/SettingsScreenCellSwitch.h"
#include "app/settings/LinkSettingsPage.h"
#include "auext/tests/FakeExtensionBridge.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/AppearanceService.h"
#include "platform/ui/TabBarController.h"
#include "tests/app/store/SettingsSandbox.h"

namespace tactivo {
namespace {

// What the program does for TACTIVO_APPEARANCE: a palette of that kind.
void useAppearance(bool dark)
{
    ::setenv("TACTIVO_APPEARANCE", dark ? "dark" : "light", 1);
    // The requested appearance is applied first, and then the shared appearance service is
    // refreshed after the palette change.
    applyRequestedAppearance();
    platform::AppearanceService::shared().refresh();
}

class PlugInScreensTest : public testing::SettingsSandbox {
protected:
    void TearDown() override
    {
        ::unsetenv("TACTIVO_APPEARANCE");
        // Restores the style's standard palette and refreshes the service, so the next test does
        // not start in this test's appearance.
        QApplication::setPalette(QApplication::style()->standardPalette());
        platform::AppearanceService::shared().refresh();
        // Waits for the global queue to drain before the sandbox is torn down, so nothing queued
        // by the screens is still pending.
        platform::DispatchQueue::global().waitUntilIdle();
        SettingsSandbox::TearDown();
    }
};

TEST_F(PlugInScreensTest, EachTabDrawsInLightAndDark)
{
    // When this is null, the pictures are checked but not saved.
    const char* shots = std::getenv("TACTIVO_SHOTS_DIR");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        useAppearance(dark);
        AudioUnitViewController::Options options;
        // A fake bridge, so the interface is built without an engine and its Link session stays
        // off.
        options.bridge = std::make_shared<testing::FakeExtensionBridge>();
        auto controller = AudioUnitViewController::make(std::move(options));
        controller->createAudioUnit({});
        QWidget* view = controller->view();
        // A fixed size gives every picture the same dimensions.
        view->resize(480, 800);
        view->show();
        auto tabs = controller->router().tabController();
        ASSERT_TRUE(tabs);
        ASSERT_EQ(tabs->viewControllers().size(), 3u);
        // The project's Link page over the bridge's session.
        EXPECT_TRUE(std::dynamic_pointer_cast<LinkSettingsPage>(tabs->viewControllers()[2]));
        // The tab tint depends on the appearance: white in dark mode, a fixed colour in light
        // mode.
        EXPECT_EQ(tabs->tintColor(), dark ? QColor(Qt::white) : QColor(26, 73, 152));

        const char* names[] = {"metronome", "saved", "link"};
        for (int index = 0; index < 3; ++index) {
            tabs->setSelectedIndex(index);
            // Lets the tab change be drawn before the view is grabbed.
            QApplication::processEvents();
            const QImage image = view->grab().toImage();
            ASSERT_FALSE(image.isNull());
            // The page's background follows the appearance.
            const QColor corner = image.pixelColor(image.width() / 2, image.height() / 2);
            if (names[index] == std::string("link")) {
                if (dark)
                    EXPECT_LT(corner.lightness(), 80) << corner.name().toStdString();
                else
                    EXPECT_GT(corner.lightness(), 180) << corner.name().toStdString();
            }
            if (shots) {
                // The file name is made from the tab name and the appearance, for example
                // "h18-link-dark.png".
                const auto file = std::filesystem::path(shots) /
                                  ("h18-" + std::string(names[index]) + (dark ? "-dark.png" : "-light.png"));
                EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
            }
        }
        view->hide();
    }
}

} // namespace
} // namespace tactivo
