/*
 * Drives the statistics page through the program's real store, router and navigation stack against
 * a seeded database. SetUp puts one navigation controller in the tab bar, pushes the page and
 * processes events so the page is laid out. Tests then click controls, read labels by object name
 * and check which controller the router has on top. After a sheet or alert is dismissed, deferred
 * deletions and the main queue are run so the dismissal and any drawing finish. TearDown releases
 * the page and its owners, then runs deferred deletions before the database fixture tears down.
 */
#include "app/inspector/UsageScreenView.h"

#include "app/inspector/ShareableTodayImage.h"
#include "app/inspector/ShareableWeekImage.h"
#include "app/inspector/UsageGraphView.h"
#include "app/inspector/UsageImageSharing.h"
#include "app/inspector/UsageScreenViewModel.h"
#include "app/shell/AppRouter.h"
#include "app/shell/AppStoreAssembly.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/AppearanceService.h"
#include "platform/ui/TabBarController.h"
#include "tests/app/effects/UsageTestSupport.h"
#include "tests/platform/ui/UserEvents.h"
#include "tests/support/MainQueueRunner.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

using platform::AlertController;
using testing::march11;
using testing::march7;
using testing::march9;

constexpr std::int64_t dayLength = 86400;

// The statistics page inside the program's real store and router: every
// control is clicked with mouse events, alerts and sheets open as in the
// program, and the usage database is a real one.
class UsagePage : public testing::UsageDatabaseTest {
protected:
    void SetUp() override
    {
        UsageDatabaseTest::SetUp();
        UsageInterface::setupDatabase();
        // A week of practice with a day off.
        insertRow(march7 - 2 * dayLength, 750, 2);
        insertRow(march7, 1200, 1);
        insertRow(march9, 2400, 3);
        insertRow(march11, 900, 1);

        router = std::make_shared<AppRouter>();
        router->tabController()->view()->resize(420, 720);
        router->tabController()->view()->show();
        // The navigation controller is the only tab, and the page is pushed onto it below.
        router->tabController()->setViewControllers({navigation}, false);
        AppStoreAssembly parts;
        parts.subdivisionManager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
        parts.router = router;
        store = makeMainStore(parts);
        // The router goes into the parts the store is built from, and is then given the finished
        // store.
        router->setMainStore(store);

        page = std::make_shared<UsageScreenView>(store->dispatchFunction(), std::make_shared<UsageScreenViewModel>());
        navigation->pushViewController(page, false);
        QApplication::processEvents();
    }

    void TearDown() override
    {
        page.reset();
        navigation.reset();
        router.reset();
        store.reset();
        // Deletes the widgets released above that were scheduled for deletion, before the database
        // fixture tears down.
        platform::user::runDeferredDeletions();
        UsageDatabaseTest::TearDown();
    }

    template <typename Widget = QWidget> Widget* find(const char* name)
    {
        auto* found = page->view()->findChild<Widget*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* name) { return find<QLabel>(name)->text(); }
    void click(QWidget* target)
    {
        platform::user::click(target);
        QApplication::processEvents();
    }
    std::shared_ptr<AlertController> alertOnTop()
    {
        // Null when the controller on top is not an alert.
        return std::dynamic_pointer_cast<AlertController>(router->topMostController());
    }
    static QPushButton* button(QWidget* dialog, const QString& title)
    {
        // The first push button in the dialog with that text, or null.
        for (auto* candidate : dialog->findChildren<QPushButton*>())
            if (candidate->text() == title)
                return candidate;
        return nullptr;
    }
    // Shares one card through the sheet and closes the share sheet again.
    std::filesystem::path shareThroughTheSheet(const QString& choice)
    {
        click(find<QPushButton>("share"));
        auto sheet = alertOnTop();
        // A missing alert or activity sheet returns an empty path, which the caller treats as a
        // failed share.
        if (!sheet)
            return {};
        click(button(sheet->view(), choice));
        // Lets the dismissed alert be deleted, then draws the picture on the main queue, after
        // which the activity sheet is on top.
        platform::user::runDeferredDeletions();
        mainQueue->runPending();
        auto shared = std::dynamic_pointer_cast<platform::ActivityViewController>(router->topMostController());
        if (!shared)
            return {};
        // The offered file is taken before Cancel closes the sheet.
        const auto item = shared->item();
        click(button(shared->view(), "Cancel"));
        platform::user::runDeferredDeletions();
        return item;
    }

    tactivo::testing::MainQueueRunner mainQueue;
    std::shared_ptr<AppRouter> router;
    std::shared_ptr<platform::NavigationController> navigation =
        std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
    std::shared_ptr<TactivoStore> store;
    std::shared_ptr<UsageScreenView> page;
};

TEST_F(UsagePage, ShowsTheTotalsAndTheWeeksGraph)
{
    // 5250 s in all is 87.5 minutes, rounded to the even 88, hence 1h 28m; today's 900 s is 15m.
    EXPECT_EQ(text("totalTime"), "1h 28m");
    EXPECT_EQ(text("timeToday"), "15m");
    EXPECT_TRUE(page->graph()->isVisible());
    EXPECT_EQ(page->graph()->dataPoints().size(), 7u);
    // The reset test expects the placeholder stack to keep this same 200 height.
    EXPECT_EQ(page->graph()->height(), 200);
    // 87.5 minutes over the seven days 3/5 to 3/11 gives 12.5.
    EXPECT_EQ(text("average"), "Avg: 12.5");
}

TEST_F(UsagePage, ClickingBarsNamesTheirDays)
{
    auto* bars = page->graph()->chartContent();
    struct Case {
        std::size_t bar;
        const char* caption;
    };
    // Bar 1 is the filled 3/6; bar 2 has one session and so no plural.
    for (const Case& c : {Case{0, "3/5 : 12.5 minutes in 2 sessions"}, Case{1, "3/6 : 0.0 minutes in 0 sessions"},
                          Case{2, "3/7 : 20.0 minutes in 1 session"}, Case{4, "3/9 : 40.0 minutes in 3 sessions"}}) {
        const QRectF bar = page->graph()->barRect(c.bar);
        // Presses at the bar's centre x and half the chart's height, in chart coordinates, with
        // the matching global point.
        const QPointF at(bar.center().x(), bars->height() / 2.0);
        const QPointF global = bars->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bars, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bars, &release);
        EXPECT_EQ(text("caption"), c.caption);
    }
}

TEST_F(UsagePage, TheShareSheetKeepsItsOrderAndCancelDoesNothing)
{
    click(find<QPushButton>("share"));
    auto sheet = alertOnTop();
    ASSERT_TRUE(sheet);
    // The page's flag stays set while the sheet is open.
    EXPECT_TRUE(page->showShareActionSheet());
    EXPECT_EQ(sheet->preferredStyle(), AlertController::Style::actionSheet);
    EXPECT_EQ(sheet->title(), "Share");
    EXPECT_EQ(sheet->message(), "Share your usage with others");
    std::vector<QString> titles;
    for (const auto& action : sheet->actions())
        titles.push_back(action.title);
    EXPECT_EQ(titles, (std::vector<QString>{"Today's usage", "Past week", "Cancel"}));
    // The buttons stand in that order, top to bottom.
    EXPECT_LT(sheet->buttonAt(0)->y(), sheet->buttonAt(1)->y());
    EXPECT_LT(sheet->buttonAt(1)->y(), sheet->buttonAt(2)->y());

    click(sheet->buttonAt(2));
    platform::user::runDeferredDeletions();
    mainQueue->runPending();
    // Cancel clears the flag and leaves the page on top with nothing shared.
    EXPECT_FALSE(page->showShareActionSheet());
    EXPECT_EQ(router->topMostController(), page);
}

TEST_F(UsagePage, BothSharesOfferTheirPictureInTheShareSheet)
{
    for (const QString& choice : {QStringLiteral("Today's usage"), QStringLiteral("Past week")}) {
        const auto item = shareThroughTheSheet(choice);
        // An empty path means the alert or the activity sheet never appeared.
        ASSERT_FALSE(item.empty()) << choice.toStdString();
        EXPECT_EQ(item.filename(), "TactivoUsage.png");
        // Both choices write a 300 by 240 picture under the same name.
        EXPECT_EQ(QImage(QString::fromStdString(item.string()), "PNG").size(), QSize(300, 240));
        EXPECT_FALSE(page->showShareActionSheet());
        EXPECT_EQ(router->topMostController(), page);
    }
}

TEST_F(UsagePage, ResetAsksFirstThenEmptiesThePage)
{
    click(find<QPushButton>("resetStatistics"));
    auto confirmation = alertOnTop();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->title(), "Reset stats?");
    EXPECT_EQ(confirmation->message(), "Are you sure you want to reset all of your usage statistics?");
    click(button(confirmation->view(), "Cancel"));
    platform::user::runDeferredDeletions();
    // Cancel leaves all four rows and the totals as they were.
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_EQ(text("totalTime"), "1h 28m");

    click(find<QPushButton>("resetStatistics"));
    confirmation = alertOnTop();
    ASSERT_TRUE(confirmation);
    click(button(confirmation->view(), "Reset"));
    platform::user::runDeferredDeletions();
    EXPECT_TRUE(rows().empty());
    // With no rows both totals read 0m, the placeholder takes the graph's place, and the stack
    // holding them keeps the graph's 200 height.
    EXPECT_EQ(text("totalTime"), "0m");
    EXPECT_EQ(text("timeToday"), "0m");
    EXPECT_TRUE(page->view()->findChild<QLabel*>("noData")->isVisible());
    EXPECT_FALSE(page->graph()->isVisible());
    EXPECT_EQ(page->view()->findChild<QStackedWidget*>()->height(), 200);
}

TEST_F(UsagePage, ARunEndingWhileThePageShowsUpdatesIt)
{
    // 300 s more today makes 1200 s, 20m; the total 5550 s is 92.5 minutes, rounded to the even
    // 92, hence 1h 32m, and the page updates with no event processing.
    UsageInterface::shared().addUsage(300);
    EXPECT_EQ(text("timeToday"), "20m");
    EXPECT_EQ(text("totalTime"), "1h 32m");
    EXPECT_EQ(page->graph()->dataPoints().back().metronomeTime, 20.0f);
}

// TACTIVO_USAGE_RENDER_DIR=<folder> saves the page with a selected bar and
// both cards, in the appearance TACTIVO_APPEARANCE asks for, to look at.
TEST_F(UsagePage, RendersThePageAndBothCardsToLookAt)
{
    const char* folder = std::getenv("TACTIVO_USAGE_RENDER_DIR");
    const char* requested = std::getenv("TACTIVO_APPEARANCE");
    // Only the exact value dark selects the dark appearance.
    const bool dark = requested && std::string(requested) == "dark";
    platform::AppearanceService::shared().refresh();
    // The service must agree with the variable, so the cards are drawn in the same appearance as
    // the page.
    ASSERT_EQ(platform::AppearanceService::shared().isDark(), dark);
    // Saved so the palette set for dark is put back once the cards are drawn.
    const QPalette previous = QApplication::palette();
    if (dark) {
        // What the program sets for TACTIVO_APPEARANCE=dark.
        QPalette palette;
        const QColor window(0x1c, 0x1c, 0x1e), base(0x2c, 0x2c, 0x2e), text(0xf2, 0xf2, 0xf7);
        for (auto role : {QPalette::Window, QPalette::AlternateBase})
            palette.setColor(role, window);
        for (auto role : {QPalette::Base, QPalette::Button})
            palette.setColor(role, base);
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(role, text);
        palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
        QApplication::setPalette(palette);
    }
    auto* bars = page->graph()->chartContent();
    // Selects bar 4, 3/9, so the grabbed page shows a caption.
    const QPointF at(page->graph()->barRect(4).center().x(), bars->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, bars->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bars, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, bars->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(bars, &release);
    QApplication::processEvents();
    const QImage shown = router->tabController()->view()->grab().toImage();

    const auto scheme = dark ? ShareableWrapper::ColorScheme::dark : ShareableWrapper::ColorScheme::light;
    std::vector<QImage> cards;
    for (int which = 0; which < 2; ++which) {
        auto model = std::make_shared<UsageScreenViewModel>();
        std::shared_ptr<QWidget> card;
        if (which == 0)
            card = std::make_shared<ShareableTodayImage>(model, scheme);
        else
            card = std::make_shared<ShareableWeekImage>(model, scheme);
        // Both callbacks run only when the main queue is pumped below.
        UsageImageSharing::snapshotPNG(card, 300, 240, [&](std::optional<QByteArray> png) {
            cards.push_back(png ? QImage::fromData(*png, "PNG") : QImage());
        });
    }
    mainQueue->runPending();
    QApplication::setPalette(previous);

    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].size(), QSize(300, 240));
    EXPECT_EQ(cards[1].size(), QSize(300, 240));
    EXPECT_EQ(text("caption"), "3/9 : 40.0 minutes in 3 sessions");
    // Without the folder the test only checks; pictures are saved only when the variable is set.
    if (!folder)
        return;
    const std::string suffix = dark ? "dark" : "light";
    const std::filesystem::path out(folder);
    EXPECT_TRUE(shown.save(QString::fromStdString((out / ("usage-page-" + suffix + ".png")).string())));
    EXPECT_TRUE(cards[0].save(QString::fromStdString((out / ("usage-today-" + suffix + ".png")).string())));
    EXPECT_TRUE(cards[1].save(QString::fromStdString((out / ("usage-week-" + suffix + ".png")).string())));
}

TEST_F(UsagePage, BackLeavesThePage)
{
    auto* back = find<QPushButton>("back");
    ASSERT_TRUE(back->isVisible());
    // Once the fixture's pointer is dropped, the navigation stack is what keeps the page alive.
    std::weak_ptr<UsageScreenView> weakPage = page;
    page.reset();
    click(back);
    platform::user::runDeferredDeletions();
    EXPECT_TRUE(weakPage.expired());
    // Only the root controller remains after back.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

} // namespace
} // namespace tactivo
