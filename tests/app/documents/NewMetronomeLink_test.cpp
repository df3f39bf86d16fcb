/*
 * Tests the metronome row link. A tap or a context-menu entry reads the row's file asynchronously
 * and then dispatches actions, opens the info screen or shows an alert. The fixture writes two
 * files in the "Rock" folder that hold the same inside name, "Song", with different tempos, so
 * each test can tell which file was read and where a location derived from the inside name points.
 * Further tests check how the row's value sets its title, checkmark, cloud and opacity, and which
 * blue a current row is drawn in for each appearance.
 */
#include "app/documents/NewMetronomeLink.h"

#include "app/documents/MetronomeButtonContent.h"
#include "app/store/ControlType.h"
#include "app/store/RouteTypes.h"
#include "platform/ui/AppearanceService.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/documents/SavedTestSupport.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tactivo {
namespace {

using Kind = TactivoActions::Kind;
using testing::metronomesFolder;
using testing::namedMetronome;
using testing::writeMetronome;

class NewMetronomeLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing the folder lets each test start with just these two files.
        std::filesystem::remove_all(metronomesFolder());
        songFile = metronomesFolder() / "Rock" / "Song.metronome";
        // A copy made outside the program: its file name is not its name inside.
        copyFile = metronomesFolder() / "Rock" / "Copy of Song.metronome";
        writeMetronome(songFile, namedMetronome("Song", 100.0f));
        writeMetronome(copyFile, namedMetronome("Song", 133.0f));
    }

    // Builds a row whose title is the file's stem, with no highlight and the downloaded status.
    // Its info callback records the metronome and the location, then pushes a new screen onto the
    // navigation controller.
    std::unique_ptr<NewMetronomeLink> row(const std::filesystem::path& url, std::optional<std::string> folder = "Rock")
    {
        MetronomeRowValue value{url, url.stem().string(), std::move(folder), std::nullopt, DownloadStatus::downloaded};
        return std::make_unique<NewMetronomeLink>(
            value, recorder.dispatch(),
            [this](const Metronome& metronome, const std::optional<std::filesystem::path>& location) {
                shownInfo.push_back(metronome);
                shownInfoLocations.push_back(location);
                auto screen = std::make_shared<platform::ViewController>();
                navigation.pushViewController(screen, true);
                return screen;
            });
    }

    // Runs one context-menu entry and lets its read finish.
    void choose(NewMetronomeLink& link, const QString& entry)
    {
        // The caller owns the returned menu, so it is deleted here.
        QMenu* menu = link.makeContextMenu();
        for (QAction* action : menu->actions()) {
            // Triggers every action whose text matches the entry.
            if (action->text() == entry)
                action->trigger();
        }
        delete menu;
        // Runs the main queue until the file read finishes and its results are dispatched.
        testing::settle(main);
    }

    testing::MainQueueRunner main;
    testing::ActionRecorder recorder;
    std::vector<Metronome> shownInfo;
    std::vector<std::optional<std::filesystem::path>> shownInfoLocations;
    platform::NavigationController navigation{std::make_shared<platform::ViewController>()};
    std::filesystem::path songFile;
    std::filesystem::path copyFile;
};

TEST_F(NewMetronomeLinkTest, ATapMakesTheFileCurrentAtTheLocationItsOwnNameGivesInThreeActions)
{
    auto link = row(copyFile);
    link->click();
    // The file is read asynchronously, so nothing is dispatched until the main queue runs.
    EXPECT_TRUE(recorder.actions.empty()) << "nothing before the file is read";
    testing::settle(main);
    ASSERT_EQ(recorder.kinds(),
              (std::vector<Kind>{Kind::setCurrentMetronomeLocation, Kind::setMetronome, Kind::route}));
    // The inside name "Song" and the row's folder "Rock" give Rock/Song.metronome, not the file
    // that was tapped.
    EXPECT_EQ(recorder.actions[0].as<TactivoActions::SetCurrentMetronomeLocation>()->url, songFile)
        << "derived from the name inside, the folder of the row and the store in use";
    // A tempo of 133 shows that the contents came from the copy.
    EXPECT_FLOAT_EQ(recorder.actions[1].as<TactivoActions::SetMetronome>()->metronome.bpm(), 133.0f);
    EXPECT_EQ(recorder.actions[2].as<TactivoActions::Route>()->type.kind(), RouteTypes::Kind::metronomeMainScreen);

    // Every tap reads the file again: a change in between is what loads.
    writeMetronome(copyFile, namedMetronome("Song", 71.0f));
    link->click();
    link->click();
    testing::settle(main);
    // Three taps of three actions each make nine; indexes 4 and 7 are the set-metronome actions of
    // the second and third taps.
    ASSERT_EQ(recorder.actions.size(), 9u);
    EXPECT_FLOAT_EQ(recorder.actions[4].as<TactivoActions::SetMetronome>()->metronome.bpm(), 71.0f);
    EXPECT_FLOAT_EQ(recorder.actions[7].as<TactivoActions::SetMetronome>()->metronome.bpm(), 71.0f);
}

TEST_F(NewMetronomeLinkTest, ADamagedFileSaysSoForEveryGestureAndDoesNothingElse)
{
    // Three contents that cannot be read: truncated XML, an empty file, and a plist whose root is
    // an array.
    const std::pair<const char*, std::string> damaged[]{
        {"cut short", "<?xml version=\"1.0\"?><plist><dict><key>bpm</key><string>fast"},
        {"empty", ""},
        {"not a metronome", "<?xml version=\"1.0\"?><plist><array/></plist>"},
    };
    for (const auto& [label, bytes] : damaged) {
        SCOPED_TRACE(label);
        recorder.actions.clear();
        testing::writeFile(copyFile, bytes);
        auto link = row(copyFile);
        link->click();
        testing::settle(main);
        // One tap plus five menu entries: six gestures, and each must give one alert.
        for (const char* entry : {"Info", "Rename", "Duplicate", "Share", "Delete"})
            choose(*link, QString::fromLatin1(entry));
        ASSERT_EQ(recorder.actions.size(), 6u);
        for (const TactivoActions& action : recorder.actions) {
            const auto* route = action.as<TactivoActions::Route>();
            ASSERT_TRUE(route);
            EXPECT_EQ(route->type.kind(), RouteTypes::Kind::showAlert);
            // No name could be read, so the alert names the file by its stem.
            EXPECT_NE(action.description().find("Copy of Song"), std::string::npos) << action.description();
        }
        EXPECT_TRUE(shownInfo.empty());
        EXPECT_FALSE(link->linkItem());
    }
}

TEST_F(NewMetronomeLinkTest, RenameAndDeleteActOnTheRowsOwnFileAndTheOtherEntriesOnTheItemRead)
{
    auto link = row(copyFile);
    QMenu* menu = link->makeContextMenu();
    std::vector<std::string> titles;
    for (QAction* action : menu->actions())
        titles.push_back(action->text().toStdString());
    delete menu;
    EXPECT_EQ(titles, (std::vector<std::string>{"Info", "Rename", "Duplicate", "Share", "Delete"}));

    choose(*link, "Info");
    // Info dispatches nothing; it goes through the info callback instead.
    EXPECT_TRUE(recorder.actions.empty());
    ASSERT_EQ(shownInfo.size(), 1u);
    EXPECT_FLOAT_EQ(shownInfo[0].bpm(), 133.0f);
    // Loaded from the info screen, it becomes current where a tap makes it.
    EXPECT_EQ(shownInfoLocations, (std::vector<std::optional<std::filesystem::path>>{songFile}));
    // The link stays active while the info screen it pushed is on the navigation stack; popping
    // that screen ends it.
    EXPECT_TRUE(link->linkActive());
    ASSERT_TRUE(link->linkItem());
    navigation.popViewController(true);
    EXPECT_FALSE(link->linkActive());

    choose(*link, "Rename");
    ASSERT_EQ(recorder.kinds(), std::vector<Kind>{Kind::buttonPressed});
    const auto* rename = recorder.actions[0].as<TactivoActions::ButtonPressed>()->type.as<ControlType::RenameItem>();
    ASSERT_NE(rename, nullptr);
    // Rename targets the exact URL of this row's file.
    EXPECT_EQ(rename->metronomeItem.exactURL(), copyFile) << "the old name the rename removes is this row's file";

    recorder.actions.clear();
    choose(*link, "Duplicate");
    choose(*link, "Share");
    ASSERT_EQ(recorder.kinds(), (std::vector<Kind>{Kind::duplicateMetronomeItem, Kind::buttonPressed}));
    // Duplicate uses the item that was read, so it carries the inside name.
    EXPECT_EQ(recorder.actions[0].as<TactivoActions::DuplicateMetronomeItem>()->item.name(), "Song");
    const auto* share =
        recorder.actions[1].as<TactivoActions::ButtonPressed>()->type.as<ControlType::ExportMetronomeItemData>();
    ASSERT_NE(share, nullptr);
    EXPECT_FLOAT_EQ(std::get<Metronome>(share->metronomeItem).bpm(), 133.0f);
    // The share action's sender is the row's value, not a widget.
    EXPECT_EQ(std::any_cast<MetronomeRowValue>(share->senderView), link->value()) << "the row's value, no view";

    recorder.actions.clear();
    choose(*link, "Delete");
    ASSERT_EQ(recorder.kinds(), std::vector<Kind>{Kind::route});
    const auto* confirmation =
        recorder.actions[0].as<TactivoActions::Route>()->type.as<RouteTypes::ShowConfirmationAlert>();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->title, "Delete?");
    EXPECT_EQ(confirmation->message, "Are you sure you want to delete this item?");
    EXPECT_EQ(confirmation->buttonTitle, "Delete");
    // Cancel must dispatch nothing; only the completion block deletes the item.
    confirmation->cancelBlock(AlertAction{});
    EXPECT_EQ(recorder.actions.size(), 1u) << "cancel dispatches nothing";
    confirmation->completionBlock(AlertAction{});
    ASSERT_EQ(recorder.actions.size(), 2u);
    const auto* removal = recorder.actions[1].as<TactivoActions::DeleteMetronomeItem>();
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(removal->item.exactURL(), copyFile) << "never Song.metronome, the file the name inside gives";
}

TEST_F(NewMetronomeLinkTest, AFileNoNameLeadsToIsDeletedByItsPlaceAndNotRenamed)
{
    // Two folders down, shown in the list of its top folder.
    const auto deep = metronomesFolder() / "Rock" / "Live" / "Song.metronome";
    writeMetronome(deep, namedMetronome("Song"));
    auto link = row(deep);
    choose(*link, "Rename");
    EXPECT_TRUE(recorder.actions.empty());
    choose(*link, "Delete");
    ASSERT_EQ(recorder.actions.size(), 1u);
    recorder.actions[0].as<TactivoActions::Route>()->type.as<RouteTypes::ShowConfirmationAlert>()->completionBlock(
        AlertAction{});
    ASSERT_EQ(recorder.actions.size(), 2u);
    const auto* removal = recorder.actions[1].as<TactivoActions::DeleteFilesystemItem>();
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(removal->item.url, deep);
}

// How many opaque pixels of the image are this colour.
int pixelsOf(const QImage& image, const QColor& color)
{
    // Counts pixels whose alpha is above 250 and whose channels each differ from the colour by
    // less than 6. For example, (28, 70, 150) counts for (26, 73, 152).
    int count = 0;
    // The conversion gives the pixels one known format before they are read.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor pixel = pixels.pixelColor(x, y);
            if (pixel.alpha() > 250 && std::abs(pixel.red() - color.red()) < 6 &&
                std::abs(pixel.green() - color.green()) < 6 && std::abs(pixel.blue() - color.blue()) < 6)
                ++count;
        }
    return count;
}

TEST_F(NewMetronomeLinkTest, TheRowShowsTitleCheckmarkCloudAndOpacityFromItsValues)
{
    // These paths are never read here; only the value drives the drawing.
    const std::filesystem::path url = "/store/metronomes/Rock/Song.metronome";
    struct Case {
        std::optional<std::filesystem::path> highlighted;
        DownloadStatus status;
        bool checkmark;
        bool cloud;
        double opacity;
    };
    // The checkmark needs the highlighted path to equal the row's URL; a file of the same name in
    // the parent folder does not count. Every status other than downloaded shows the cloud and an
    // opacity of 0.6.
    const std::vector<Case> cases{
        {std::nullopt, DownloadStatus::downloaded, false, false, 1.0},
        {url, DownloadStatus::downloaded, true, false, 1.0},
        {std::filesystem::path("/store/metronomes/Song.metronome"), DownloadStatus::downloaded, false, false, 1.0},
        {url, DownloadStatus::downloadedCouldUpdate, true, true, 0.6},
        {std::nullopt, DownloadStatus::notDownloaded, false, true, 0.6},
        {std::nullopt, DownloadStatus::downloading, false, true, 0.6},
    };
    // One link is made and its value replaced for each case, so the row is rebuilt in place.
    NewMetronomeLink link(MetronomeRowValue{url, "Song", "Rock", std::nullopt, DownloadStatus::downloaded},
                          recorder.dispatch());
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(rawValue(test.status)));
        link.setValue(MetronomeRowValue{url, "Song", "Rock", test.highlighted, test.status});
        EXPECT_EQ(link.content().title(), "Song");
        EXPECT_EQ(link.content().highlighted(), test.checkmark);
        EXPECT_EQ(link.content().needsDownload(), test.cloud);
        EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect*>(link.graphicsEffect())->opacity(), test.opacity);
    }
    EXPECT_TRUE(recorder.actions.empty()) << "a rebuild dispatches nothing";
}

TEST_F(NewMetronomeLinkTest, TheCurrentRowIsDrawnInTheAccentBlueInLightAndTheSystemBlueInDark)
{
    const std::filesystem::path url = "/store/metronomes/Song.metronome";
    MetronomeButtonContent content("Song", true, false);
    content.resize(320, 44);
    const QColor accent(26, 73, 152);
    const QColor systemBlue(10, 132, 255);
    for (const auto& [appearance, expected, other] : std::vector<std::tuple<const char*, QColor, QColor>>{
             {"light", accent, systemBlue}, {"dark", systemBlue, accent}}) {
        SCOPED_TRACE(appearance);
        ::setenv("TACTIVO_APPEARANCE", appearance, 1);
        platform::AppearanceService::shared().refresh();
        const QImage drawn = content.grab().toImage();
        EXPECT_GT(pixelsOf(drawn, expected), 20);
        // The other blue must not appear at all.
        EXPECT_EQ(pixelsOf(drawn, other), 0);
    }
    ::unsetenv("TACTIVO_APPEARANCE");
    platform::AppearanceService::shared().refresh();
    // A row that is not current uses the text colour, so neither blue appears.
    content.set("Song", false, false);
    const QImage plain = content.grab().toImage();
    EXPECT_EQ(pixelsOf(plain, accent) + pixelsOf(plain, systemBlue), 0) << "not current: the text colour";
}

} // namespace
} // namespace tactivo
