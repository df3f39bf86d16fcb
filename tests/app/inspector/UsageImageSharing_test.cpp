/*
 * Tests how usage cards are drawn as PNG pictures and handed to the share sheet. The fixture seeds
 * the usage database and records the actions passed to its dispatch function, so a test can look
 * at the newest Route to see whether a share sheet or an error alert was asked for. Cards are
 * drawn through snapshotPNG, whose callback runs only once the main queue is pumped. The decoded
 * pixels are then checked for size, transparency and the scheme's card grey. The file tests check
 * where shareUsageImage writes, with what permissions, how it replaces an earlier picture, and
 * when it shows the export-error alert.
 */
#include "app/inspector/UsageImageSharing.h"

#include "app/inspector/ShareableTodayImage.h"
#include "app/inspector/ShareableWeekImage.h"
#include "app/inspector/UsageScreenViewModel.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/Folders.h"
#include "platform/ui/AppearanceService.h"
#include "tests/app/effects/UsageTestSupport.h"
#include "tests/support/MainQueueRunner.h"

#include <QImage>

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <sys/stat.h>

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using testing::march11;
using testing::march8;

constexpr std::int64_t secondsPerDay = 86400;

// Seeded statistics at noon on 11 March 2026 in New York; the share's
// dispatches recorded.
class UsageSharing : public testing::UsageDatabaseTest {
protected:
    void SetUp() override
    {
        UsageDatabaseTest::SetUp();
        UsageInterface::setupDatabase();
        // Keeps the dispatched actions in order so lastRoute can look at the newest one.
        dispatch = [this](const TactivoActions& action) { actions.push_back(action); };
    }
    void TearDown() override
    {
        ::unsetenv("TACTIVO_APPEARANCE");
        // Makes the service reread the appearance once the variable is cleared, so an appearance
        // set by one test does not carry into the next.
        platform::AppearanceService::shared().refresh();
        UsageDatabaseTest::TearDown();
    }

    // The card drawn as the share draws it, decoded again.
    QImage snapshot(std::shared_ptr<QWidget> card)
    {
        std::optional<QByteArray> png;
        int calls = 0;
        // Asks for a 300 by 240 picture; the callback counts its calls and keeps whatever optional
        // PNG bytes arrive.
        UsageImageSharing::snapshotPNG(std::move(card), 300, 240, [&](std::optional<QByteArray> data) {
            ++calls;
            png = std::move(data);
        });
        EXPECT_EQ(calls, 0) << "drawn on a later turn of the main queue";
        mainQueue->runPending();
        EXPECT_EQ(calls, 1);
        // Missing bytes give a null QImage, which then fails the callers' size checks.
        if (!png)
            return {};
        return QImage::fromData(*png, "PNG");
    }

    // Each card gets a fresh view model, which reads the database when built, so rows inserted
    // earlier in a test are on the card.
    std::shared_ptr<ShareableWeekImage> weekCard(ShareableWrapper::ColorScheme scheme)
    {
        return std::make_shared<ShareableWeekImage>(std::make_shared<UsageScreenViewModel>(), scheme);
    }
    std::shared_ptr<ShareableTodayImage> todayCard(ShareableWrapper::ColorScheme scheme)
    {
        return std::make_shared<ShareableTodayImage>(std::make_shared<UsageScreenViewModel>(), scheme);
    }

    // Null when nothing was dispatched or the newest action is not a Route; the pointer points
    // into actions and holds only until actions changes.
    const RouteTypes* lastRoute() const
    {
        if (actions.empty() || !actions.back().as<TactivoActions::Route>())
            return nullptr;
        return &actions.back().as<TactivoActions::Route>()->type;
    }

    bool lastIsExportError() const
    {
        const RouteTypes* route = lastRoute();
        const auto* alert = route ? route->as<RouteTypes::ShowAlert>() : nullptr;
        return alert && alert->title == "Error" && alert->message == "There was an error exporting the image";
    }

    // The fixed name the share writes to, inside the program's own temporary folder rather than
    // the system one.
    static fs::path sharedFile() { return platform::Folders::temporaryDirectory() / "TactivoUsage.png"; }

    static std::string contents(const fs::path& path) { return readBytes(path); }

    tactivo::testing::MainQueueRunner mainQueue;
    std::vector<TactivoActions> actions;
    DispatchFunction dispatch;
};

TEST_F(UsageSharing, TheCardIsATransparent300By240PictureWithTheCardGrey)
{
    // 2700 s, 45 minutes today, so the today card has a figure to draw.
    insertRow(march11, 2700, 1);
    struct Case {
        ShareableWrapper::ColorScheme scheme;
        int grey;
    };
    for (const Case& c :
         {Case{ShareableWrapper::ColorScheme::light, 242}, Case{ShareableWrapper::ColorScheme::dark, 51}}) {
        auto card = todayCard(c.scheme);
        const QImage today = snapshot(card);
        // The card's shape inside the picture, used to aim the pixel probes.
        const QRectF shape = card->cardRect();
        ASSERT_EQ(today.size(), QSize(300, 240));
        // The today card is shorter than the picture and centred in it.
        ASSERT_GT(shape.top(), 20.0);
        EXPECT_EQ(today.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(today.pixelColor(150, 5).alpha(), 0);
        EXPECT_EQ(today.pixelColor(299, 239).alpha(), 0);
        EXPECT_EQ(today.pixelColor(0, static_cast<int>(shape.top()) + 1).alpha(), 0); // the rounded corner
        // Four points in from the right and up from the bottom lies inside the card but clear of
        // its rounded corners, so it shows the plain background grey.
        EXPECT_EQ(today.pixelColor(296, static_cast<int>(shape.bottom()) - 4), QColor(c.grey, c.grey, c.grey));

        const QImage week = snapshot(weekCard(c.scheme));
        ASSERT_EQ(week.size(), QSize(300, 240));
        EXPECT_EQ(week.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(week.pixelColor(299, 239).alpha(), 0);
        // The week card reaches the picture's left edge, so x 1 at mid-height is already on the
        // card.
        EXPECT_EQ(week.pixelColor(1, 120), QColor(c.grey, c.grey, c.grey));
    }
}

TEST_F(UsageSharing, TheWeekCardsDateLine)
{
    // With no rows the card uses a fixed label and has no bars.
    EXPECT_EQ(weekCard(ShareableWrapper::ColorScheme::light)->dateString(), "One week");
    EXPECT_TRUE(weekCard(ShareableWrapper::ColorScheme::light)->barRects().empty());

    insertRow(march11, 60, 1);
    EXPECT_EQ(weekCard(ShareableWrapper::ColorScheme::light)->dateString(), "3/11 - 3/11");

    // Ten days of series: the card keeps the last seven, ending today.
    insertRow(march11 - 9 * secondsPerDay + 3600, 120, 1);
    // march11 less nine days is 3/2, so the series runs 3/2 to 3/11 with filled days between, and
    // the last seven start at 3/5.
    auto card = weekCard(ShareableWrapper::ColorScheme::light);
    EXPECT_EQ(card->dateString(), "3/5 - 3/11");
    EXPECT_EQ(card->week().size(), 7u);
}

TEST_F(UsageSharing, WeekBarsScaleToTheWeeksLargestAndZeroWeeksStayOnePointHigh)
{
    // Two zero rows give the four points 3/8 to 3/11, all at 0 minutes.
    insertRow(march8, 0, 1);
    insertRow(march11, 0, 1);
    auto zeros = weekCard(ShareableWrapper::ColorScheme::light);
    // Bars are laid out from the widget's size, so the card is sized like the picture before
    // barRects is read.
    zeros->resize(300, 240);
    for (const QRectF& bar : zeros->barRects())
        EXPECT_EQ(bar.height(), 1.0);

    UsageInterface::shared().addUsage(600); // 10 minutes today
    auto card = weekCard(ShareableWrapper::ColorScheme::light);
    card->resize(300, 240);
    const auto bars = card->barRects();
    ASSERT_EQ(bars.size(), 4u);
    // The chart spans from the body's top to the shared baseline; today's bar, the week's largest,
    // fills it less 20.
    const double chart = bars[3].bottom() - (card->bodyRect().top());
    EXPECT_NEAR(bars[3].height(), chart - 20.0, 1e-9);
    // 3/8 still has 0 minutes, so it keeps the 1-point minimum on the same baseline.
    EXPECT_EQ(bars[0].height(), 1.0);
    EXPECT_EQ(bars[0].bottom(), bars[3].bottom());
}

TEST_F(UsageSharing, TheTodayCardShowsRoundedMinutesAndTodaysMediumDate)
{
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // 3570 s is 59.5 minutes, rounding to 60 and so to one hour; 3510 s is 58.5 and rounds down to
    // the even 58.
    for (const Case& c : {Case{0, "0 min"}, Case{3570, "1hr 0 min"}, Case{3510, "58 min"}, Case{7500, "2hr 5 min"}}) {
        UsageInterface::shared().resetStats();
        if (c.seconds > 0)
            insertRow(march11, c.seconds, 1);
        EXPECT_EQ(todayCard(ShareableWrapper::ColorScheme::light)->timeText(), c.text) << c.seconds;
    }

    // Locale and zone are process-wide ICU defaults, so both are saved and put back before any
    // check runs.
    const icu::Locale previousLocale = icu::Locale::getDefault();
    std::unique_ptr<icu::TimeZone> previousZone(icu::TimeZone::createDefault());
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // adoptDefault takes ownership of the zone it is given, which is why the saved zone is handed
    // back with release below.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    const std::string english = ShareableTodayImage::mediumDateToday();
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    const std::string german = ShareableTodayImage::mediumDateToday();
    icu::Locale::setDefault(previousLocale, status);
    icu::TimeZone::adoptDefault(previousZone.release());
    EXPECT_EQ(english, "Mar 11, 2026");
    EXPECT_EQ(german, "11.03.2026");
}

// The picture goes to the program's private temporary folder, through a
// file of its own, never under a fixed name in the shared /tmp.
TEST_F(UsageSharing, TheFileIsPrivateAndTheShareSheetOffersIt)
{
    const QByteArray png("\x89PNG first", 10);
    // Writes the bytes to the shared file and dispatches a Route presenting the activity sheet on
    // it.
    UsageImageSharing::shareUsageImage(png, dispatch);
    const RouteTypes* route = lastRoute();
    ASSERT_NE(route, nullptr);
    const auto* sheet = route->as<RouteTypes::PresentActivityViewController>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->url, sharedFile());
    EXPECT_FALSE(sheet->senderView.has_value());
    EXPECT_EQ(sheet->url.filename(), "TactivoUsage.png");
    EXPECT_NE(sheet->url.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(contents(sheet->url), png.toStdString());

    // lstat looks at the name itself, so a link there would fail S_ISREG rather than report its
    // target.
    struct stat file { };
    ASSERT_EQ(::lstat(sheet->url.c_str(), &file), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    // Only the owner may read and write the picture; the mask drops the file-type bits.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    struct stat folder { };
    ASSERT_EQ(::stat(sheet->url.parent_path().c_str(), &folder), 0);
    // The folder is owner-only as well.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    // A second share replaces the picture under the same name and leaves
    // nothing else behind.
    const QByteArray second("\x89PNG second", 11);
    UsageImageSharing::shareUsageImage(second, dispatch);
    EXPECT_EQ(contents(sharedFile()), second.toStdString());
    std::size_t entries = 0;
    // Counts each entry whose name contains TactivoUsage, so a leftover copy from the write would
    // push the count past one.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(sharedFile().parent_path()))
        entries += entry.path().filename().string().find("TactivoUsage") != std::string::npos;
    EXPECT_EQ(entries, 1u);
}

TEST_F(UsageSharing, ALinkPlantedAtTheNameIsNeverWrittenThrough)
{
    // The target sits outside the share folder and holds known text.
    const fs::path victim = folder / "victim";
    writeBytes(victim, "keep me");
    fs::remove(sharedFile());
    fs::create_symlink(victim, sharedFile());

    UsageImageSharing::shareUsageImage(QByteArray("\x89PNG", 4), dispatch);
    // The target keeps its text and the name now holds a regular file with the new bytes: the link
    // was replaced, not followed.
    EXPECT_EQ(contents(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(sharedFile()));
    EXPECT_EQ(contents(sharedFile()), std::string("\x89PNG", 4));
    ASSERT_NE(lastRoute(), nullptr);
    EXPECT_TRUE(lastRoute()->as<RouteTypes::PresentActivityViewController>());
}

TEST_F(UsageSharing, AFailedWriteOrNoPictureShowsTheErrorAlert)
{
    // No picture at all gives the export-error alert.
    UsageImageSharing::shareUsageImage(std::nullopt, dispatch);
    EXPECT_TRUE(lastIsExportError());

    // A folder in the way: the rename cannot replace it.
    fs::remove(sharedFile());
    fs::create_directories(sharedFile() / "inside");
    actions.clear();
    UsageImageSharing::shareUsageImage(QByteArray("\x89PNG", 4), dispatch);
    // Exactly one action, the alert, and no share sheet after it.
    EXPECT_EQ(actions.size(), 1u);
    EXPECT_TRUE(lastIsExportError());
    // The blocking folder must be the only entry left in the share folder.
    for (const auto& entry : fs::directory_iterator(sharedFile().parent_path()))
        EXPECT_EQ(entry.path(), sharedFile()) << "a partial file was left behind";
    // Removed so it cannot block the shares of later tests.
    fs::remove_all(sharedFile());
}

TEST_F(UsageSharing, ShareUsageCardDrawsTheProgramsAppearanceAndOffersThePicture)
{
    insertRow(march11, 1800, 2);
    for (const char* appearance : {"light", "dark"}) {
        ::setenv("TACTIVO_APPEARANCE", appearance, 1);
        // Sets the program's appearance through the environment and makes the service reread it;
        // shareUsageCard draws the card in that appearance.
        platform::AppearanceService::shared().refresh();
        actions.clear();
        UsageImageSharing::shareUsageCard(UsageShareCard::pastWeek, dispatch);
        // Nothing is dispatched until the card is drawn on a later turn of the main queue.
        EXPECT_TRUE(actions.empty());
        mainQueue->runPending();
        ASSERT_NE(lastRoute(), nullptr) << appearance;
        const auto* sheet = lastRoute()->as<RouteTypes::PresentActivityViewController>();
        ASSERT_NE(sheet, nullptr);
        const QImage image(QString::fromStdString(sheet->url.string()), "PNG");
        ASSERT_EQ(image.size(), QSize(300, 240));
        const int grey = std::string(appearance) == "dark" ? 51 : 242;
        EXPECT_EQ(image.pixelColor(1, 120), QColor(grey, grey, grey)) << appearance;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

} // namespace
} // namespace tactivo
