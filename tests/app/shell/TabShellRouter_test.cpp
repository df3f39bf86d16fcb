/*
 * Checks the tab shell router's pictures and pages. Every picture it names must ship in the
 * resources at its size, drawn in the accent colour on a transparent ground. Tab icons must render
 * grey when off and in the tab controller's tint when on, heads-up cards must show the picture,
 * the saved tab must sit at the root of its stack, and a rebuild must update the drawing kit's
 * dark-appearance flag. The store fixture turns on all optional tabs, gives the router a manual
 * clock for heads-up timing, and builds the main store before the tabs.
 */
#include "app/shell/TabShellRouter.h"

#include "app/documents/SavedScreenView.h"
#include "app/screens/common/Look.h"
#include "app/shell/AppStoreAssembly.h"
#include "app/shell/HUDPresenter.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/ManualRunner.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AppearanceService.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tactivo {
namespace {

QImage resourceImage(const std::string& fileName)
{
    // A missing or unreadable file gives a null image, which the caller asserts against.
    return QImage(QString::fromStdString((platform::Folders::resources() / fileName).string()));
}

// How many pixels of the image are (nearly) this colour and opaque.
int pixelsOf(const QImage& image, const QColor& color)
{
    int count = 0;
    // Converting to ARGB32 gives pixelColor a single known format, whatever format the file was
    // read in.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor pixel = pixels.pixelColor(x, y);
            // A pixel counts when alpha is above 250 and each channel is within 7 of the target.
            // An opaque (140, 145, 150) therefore counts as the grey (142, 142, 147).
            if (pixel.alpha() > 250 && std::abs(pixel.red() - color.red()) < 8 &&
                std::abs(pixel.green() - color.green()) < 8 && std::abs(pixel.blue() - color.blue()) < 8)
                ++count;
        }
    }
    return count;
}

TEST(TabShellRouterTest, EveryPictureTheProgramNamesShipsWithItDrawnAtItsSize)
{
    struct Case {
        std::string fileName;
        int side;
    };
    // Two fixed pictures, plus one 80-pixel picture for each tab.
    std::vector<Case> cases{{"tab_Metronome2.png", 80}, {"tactivo_icon.png", 256}};
    for (const auto& tab : TabShellRouter::tabs())
        cases.push_back({std::string(tab.image) + ".png", 80});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const QImage image = resourceImage(c.fileName);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(c.side, c.side));
        // More than a twentieth of the pixels must be in the accent; for an 80-pixel side that
        // means over 320.
        EXPECT_GT(pixelsOf(image, Look::accentBlueColor()), c.side * c.side / 20) << "drawn in the accent";
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "on a clear ground, corner to corner";
    }
    ASSERT_TRUE(AppRouter::hudImage());
    EXPECT_EQ(AppRouter::hudImage()->size(), QSize(80, 80));
}

class TabShellRouterStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UserDefaults::resetForTesting();
        for (const char* key : {"showGridTab", "showWheelTab", "showInspectorTab"})
            sharedDefaults()->set(key, platform::PropertyList(true));
        sharedDefaults()->synchronize();
        AppRouter::Services services;
        // Heads-up steps are posted to the manual runner with their delay, so tests run them with
        // clock.runPending instead of waiting.
        services.hudScheduler = [this](double delay, std::function<void()> step) {
            clock.post(std::move(step), delay);
        };
        router = std::make_shared<TabShellRouter>(services);
        // The manual drain mode means subdivision events are only processed when drained
        // explicitly.
        parts.subdivisionManager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
        parts.router = router;
        store = makeMainStore(parts);
        router->rebuildTabs(parts.subdivisionManager);
    }
    void TearDown() override { platform::UserDefaults::resetForTesting(); }

    platform::ManualRunner clock;
    AppStoreAssembly parts;
    std::shared_ptr<TabShellRouter> router;
    std::shared_ptr<TactivoStore> store;
};

TEST_F(TabShellRouterStoreTest, EveryTabShowsItsPictureInGreyAndTheSelectedOneInTheTint)
{
    auto controller = router->tabController();
    auto* tabs = qobject_cast<QTabWidget*>(controller->view());
    ASSERT_NE(tabs, nullptr);
    // Six tabs, because SetUp turns on all three optional tabs.
    ASSERT_EQ(tabs->count(), 6);
    const QColor grey(142, 142, 147);
    for (int index = 0; index < tabs->count(); ++index) {
        SCOPED_TRACE(TabShellRouter::tabs()[std::size_t(index)].image);
        const QIcon icon = tabs->tabIcon(index);
        ASSERT_FALSE(icon.isNull());
        // QIcon::On is the pixmap drawn for the selected tab and Off for the unselected one.
        const QImage selected = icon.pixmap(tabs->iconSize(), QIcon::Normal, QIcon::On).toImage();
        const QImage unselected = icon.pixmap(tabs->iconSize(), QIcon::Normal, QIcon::Off).toImage();
        EXPECT_GT(pixelsOf(selected, controller->tintColor()), 10);
        EXPECT_EQ(pixelsOf(selected, grey), 0);
        EXPECT_GT(pixelsOf(unselected, grey), 10);
        EXPECT_EQ(pixelsOf(unselected, controller->tintColor()), 0);
    }
    EXPECT_GE(tabs->iconSize().width(), 24) << "large enough to read";
}

TEST_F(TabShellRouterStoreTest, TheHeadsUpCardsShowTheMetronomePicture)
{
    router->tabController()->view()->resize(480, 800);
    router->tabController()->view()->show();
    const RouteTypes routes[] = {RouteTypes::countoffDisplay(0, 1, 0), RouteTypes::exportingProgressDisplay(),
                                 RouteTypes::timerEndedDisplay()};
    for (const RouteTypes& route : routes) {
        SCOPED_TRACE(route.description());
        router->handleHUDRoute(route);
        // Runs the posted heads-up steps so the card is shown without real waiting.
        clock.runPending();
        ASSERT_NE(router->hudPresenter().hudVC(), nullptr);
        const QImage card = router->hudPresenter().hudVC()->view()->grab().toImage();
        // The outline is a one-pixel accent line; the picture fills far more.
        EXPECT_GT(pixelsOf(card.copy(card.rect().adjusted(4, 4, -4, -4)), Look::accentBlueColor()), 100);
        // Hiding with no delay and running the posted steps clears the card before the next route.
        router->hudPresenter().hide(0);
        clock.runPending();
    }
}

TEST_F(TabShellRouterStoreTest, TheSavedTabShowsTheSavedMetronomesAtTheRootOfItsStack)
{
    auto page = std::dynamic_pointer_cast<SavedScreenView>(router->page(TabShellRouter::Tab::saved));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->screenType(), ScreenTypes::metronomes);
    ASSERT_NE(page->navigationController(), nullptr);
    EXPECT_EQ(page->navigationController()->viewControllers().front(), page);
}

TEST_F(TabShellRouterStoreTest, ARebuildTellsTheDrawingKitWhichAppearanceIsInForce)
{
    // The sequencer display picks its highlight colours from the kit's flag.
    for (const bool dark : {true, false}) {
        ::setenv("TACTIVO_APPEARANCE", dark ? "dark" : "light", 1);
        platform::AppearanceService::shared().refresh();
        router->rebuildTabs(parts.subdivisionManager);
        EXPECT_EQ(Look::isDarkAppearance(), dark);
    }
    ::unsetenv("TACTIVO_APPEARANCE");
    // Refreshing after the variable is unset keeps the forced appearance from reaching later
    // tests.
    platform::AppearanceService::shared().refresh();
}

} // namespace
} // namespace tactivo
