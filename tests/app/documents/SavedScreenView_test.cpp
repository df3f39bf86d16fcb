/*
 * Tests the saved-items screen at two levels. A plain test checks
 * SavedScreenMetronomeList::metronomeEntries, which selects one folder level's entries from a flat
 * list, plus the raw-value mapping of screen types. The fixture builds a real TactivoStore with
 * MainReducers and a recording middleware, and seeds it with saved metronomes. It wraps a
 * SavedScreenView in a NavigationController so folder levels are pushed and popped. Tests click
 * rows and buttons found by object name, then check titles, row lists, highlighting, dispatched
 * actions, confirmation texts and the cloud notice.
 */
#include "app/documents/SavedScreenView.h"

#include "app/documents/MetronomeButtonContent.h"
#include "app/store/ControlType.h"
#include "app/store/MainReducers.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/documents/SavedTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

using Kind = TactivoActions::Kind;
using FileType = FilesystemRepresentation::FileType;

// Places the entry under "/store" and joins the base, each folder and the name. For example,
// {"metronomes","Rock"} with "Riff.metronome" gives "/store/metronomes/Rock/Riff.metronome".
FilesystemRepresentation entry(const std::vector<std::string>& folders, const std::string& name,
                               FileType type = FileType::file)
{
    FilesystemRepresentation result;
    result.filetype = type;
    result.filename = name;
    result.baseURL = "/store";
    result.subdirectories = folders;
    std::filesystem::path url = result.baseURL;
    for (const auto& folder : folders)
        url /= folder;
    result.url = url / name;
    return result;
}

// Filenames are kept in the given order, so the comparisons also check ordering.
std::vector<std::string> names(const std::vector<FilesystemRepresentation>& entries)
{
    std::vector<std::string> result;
    for (const auto& item : entries)
        result.push_back(item.filename);
    return result;
}

// The top level shows only entries directly in "metronomes". The "Rock" level also includes
// "Encore" from Rock/Live, so a level holds every descendant. Folder matching is case-sensitive,
// so "rock" gets only "Quiet". "Live" is empty because it is looked up directly under
// "metronomes".
TEST(SavedScreenMetronomeListEntriesTest, EachLevelHoldsWhatLiesBelowItsFolderInTheGivenOrder)
{
    const std::vector<FilesystemRepresentation> entries{
        entry({"metronomes"}, "Top.metronome"),
        entry({"metronomes", "Rock"}, "Riff.metronome"),
        entry({"metronomes"}, "Rock", FileType::directory),
        entry({"metronomes", "Rock", "Live"}, "Encore.metronome"),
        entry({"metronomes", "rock"}, "Quiet.metronome"),
    };
    struct Case {
        std::optional<std::string> folder;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases{
        {std::nullopt, {"Top.metronome", "Rock"}},
        {"Rock", {"Riff.metronome", "Encore.metronome"}},
        {"rock", {"Quiet.metronome"}},
        {"Live", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.folder.value_or("top"));
        EXPECT_EQ(names(SavedScreenMetronomeList::metronomeEntries(entries, test.folder)), test.shown);
    }
    // Raw values 0 and 1 map to the two screen types, and any other value gives nullopt.
    EXPECT_EQ(screenTypeFromRawValue(0), ScreenTypes::metronomes);
    EXPECT_EQ(screenTypeFromRawValue(1), ScreenTypes::playlists);
    EXPECT_EQ(screenTypeFromRawValue(2), std::nullopt);
}

class SavedScreenViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stored defaults are reset before and after each test so settings from one test cannot
        // leak into another.
        platform::UserDefaults::resetForTesting();
        auto reducers = std::make_shared<MainReducers>(
            std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual));
        // The middleware records only while recordingOn is set but always forwards to next, so
        // state keeps updating while recording is off.
        Middleware recording = [this](DispatchFunction, GetState) {
            return [this](DispatchFunction next) -> DispatchFunction {
                return [this, next](const TactivoActions& action) {
                    if (recordingOn)
                        recorder.actions.push_back(action);
                    next(action);
                };
            };
        };
        store = TactivoStore::make(
            [reducers](const auto& action, const AppState* previous) {
                return reducers->reduceAppState(static_cast<const TactivoActions&>(action), previous);
            },
            {recording});
        // These seeding dispatches run before recordingOn is set, so they never reach the
        // recorder.
        store->dispatch(TactivoActions::setSavedMetronomes({
            entry({"metronomes"}, "Song.metronome"),
            entry({"metronomes"}, "Song", FileType::directory),
            entry({"metronomes", "Song"}, "Verse.metronome"),
            entry({"metronomes", "Song", "Live"}, "Encore.metronome"),
        }));
        // With no current location, no entry starts highlighted.
        store->dispatch(TactivoActions::setCurrentMetronomeLocation(std::nullopt));
        screen = std::make_shared<SavedScreenView>(
            store, ScreenTypes::metronomes,
            [](const Metronome&, const std::optional<std::filesystem::path>&, const DispatchFunction&) {
                return std::make_shared<platform::ViewController>();
            });
        tab = std::make_shared<platform::NavigationController>(screen);
        tab->view()->resize(400, 700);
        // Recording is switched on last, so each test starts with an empty recorder.
        recordingOn = true;
    }
    void TearDown() override { platform::UserDefaults::resetForTesting(); }

    std::shared_ptr<SavedScreenMetronomeList> top() const
    {
        // Returns null when the top controller is not a metronome list.
        return std::dynamic_pointer_cast<SavedScreenMetronomeList>(tab->topViewController());
    }
    // Each row as "kind:text", top to bottom.
    static std::vector<std::string> rows(const SavedScreenMetronomeList& list)
    {
        std::vector<std::string> result;
        // The object name tells the row kinds apart: "defaultMetronome", "metronomeRow" and
        // "folderRow".
        for (QAbstractButton* row : list.rows())
            result.push_back(row->objectName().toStdString() + ":" + row->text().toStdString());
        return result;
    }
    static QString title(SavedScreenMetronomeList& list) { return list.view()->findChild<QLabel*>("title")->text(); }

    testing::MainQueueRunner main;
    testing::ActionRecorder recorder;
    bool recordingOn = false;
    std::shared_ptr<TactivoStore> store;
    std::shared_ptr<SavedScreenView> screen;
    std::shared_ptr<platform::NavigationController> tab;
};

// The top list shows the default entry, then file rows without the ".metronome" extension, then
// folder rows. Opening "Song" pushes a level titled "Song" that lists its descendants and has no
// default entry.
TEST_F(SavedScreenViewTest, FolderLevelsArePushedWithTheirTitleAndOnlyTheTopHasTheDefaultEntry)
{
    SavedScreenMetronomeList& list = screen->metronomeList();
    EXPECT_EQ(title(list), "Saved");
    EXPECT_EQ(rows(list),
              (std::vector<std::string>{"defaultMetronome:Default Metronome", "metronomeRow:Song", "folderRow:Song"}));
    list.rows()[2]->click();
    ASSERT_EQ(tab->viewControllers().size(), 2u);
    auto folder = top();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->subdirectory(), std::optional<std::string>("Song"));
    EXPECT_EQ(title(*folder), "Song");
    EXPECT_EQ(rows(*folder), (std::vector<std::string>{"metronomeRow:Verse", "metronomeRow:Encore"}));
    EXPECT_TRUE(recorder.actions.empty()) << "opening a folder dispatches nothing";

    // A change reported by the tracker reaches every level on the stack.
    QAbstractButton* verse = folder->rows()[0];
    // This dispatch is recorded itself, hence the count of one below. That count shows the rebuild
    // of both levels added no actions of its own.
    store->dispatch(TactivoActions::setSavedMetronomes({
        entry({"metronomes"}, "Song", FileType::directory),
        entry({"metronomes", "Song"}, "Verse.metronome"),
        entry({"metronomes", "Song"}, "Bridge.metronome"),
    }));
    EXPECT_EQ(rows(*folder), (std::vector<std::string>{"metronomeRow:Verse", "metronomeRow:Bridge"}));
    // The Verse row object survives the rebuild because rows are matched by URL.
    EXPECT_EQ(folder->rows()[0], verse) << "rows are kept by URL";
    EXPECT_EQ(rows(list), (std::vector<std::string>{"defaultMetronome:Default Metronome", "folderRow:Song"}));
    EXPECT_EQ(recorder.actions.size(), 1u) << "rebuilds dispatch nothing";

    recorder.actions.clear();
    // Each level's save button passes that level's subdirectory.
    folder->view()->findChild<QPushButton*>("saveButton")->click();
    ASSERT_EQ(recorder.actions.size(), 1u);
    const auto* save =
        recorder.actions[0].as<TactivoActions::ButtonPressed>()->type.as<ControlType::ShowSaveMetronomeWindow>();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->subdirectory, std::optional<std::string>("Song"));

    // Back pops at once. runPending drains deferred work before the top list is used again, and
    // its save then passes no subdirectory.
    folder->view()->findChild<QPushButton*>("back")->click();
    EXPECT_EQ(tab->viewControllers().size(), 1u);
    main->runPending();
    list.view()->findChild<QPushButton*>("saveButton")->click();
    EXPECT_EQ(recorder.actions.back()
                  .as<TactivoActions::ButtonPressed>()
                  ->type.as<ControlType::ShowSaveMetronomeWindow>()
                  ->subdirectory,
              std::nullopt);
}

// Clicking the default entry dispatches, in order: location "/DEFAULT", the default metronome,
// then a route to the main screen. Highlighting follows the current location in state, so a file
// URL moves the highlight to that file's row.
TEST_F(SavedScreenViewTest, TheDefaultEntryIsHighlightedByThePathDefaultAndMakesTheDefaultCurrent)
{
    SavedScreenMetronomeList& list = screen->metronomeList();
    // Index 1 is the "Song" file row of the top list. It is cast to reach its content's highlight
    // state.
    auto* fileRow = static_cast<NewMetronomeLink*>(list.rows()[1]);
    EXPECT_FALSE(list.defaultEntryContent()->highlighted());

    list.rows()[0]->click();
    EXPECT_EQ(recorder.kinds(),
              (std::vector<Kind>{Kind::setCurrentMetronomeLocation, Kind::setMetronome, Kind::route}));
    EXPECT_EQ(recorder.actions[0].as<TactivoActions::SetCurrentMetronomeLocation>()->url,
              std::optional<std::filesystem::path>("/DEFAULT"));
    EXPECT_EQ(recorder.actions[1].as<TactivoActions::SetMetronome>()->metronome, Metronome::defaultMetronome());
    EXPECT_EQ(recorder.actions[2].as<TactivoActions::Route>()->type.kind(), RouteTypes::Kind::metronomeMainScreen);
    EXPECT_TRUE(list.defaultEntryContent()->highlighted());
    EXPECT_FALSE(fileRow->content().highlighted());

    store->dispatch(
        TactivoActions::setCurrentMetronomeLocation(std::filesystem::path("/store/metronomes/Song.metronome")));
    EXPECT_FALSE(list.defaultEntryContent()->highlighted());
    EXPECT_TRUE(fileRow->content().highlighted());
}

TEST_F(SavedScreenViewTest, DeletingAFolderAsksFirstWithTheExactTexts)
{
    SavedScreenMetronomeList& list = screen->metronomeList();
    const FilesystemRepresentation folder = entry({"metronomes"}, "Song", FileType::directory);
    // Asking to delete only dispatches the confirmation. Its cancel block adds nothing, and its
    // completion block dispatches the deletion of exactly this folder.
    list.confirmDeleteFolder(folder);
    ASSERT_EQ(recorder.actions.size(), 1u);
    const auto* confirmation =
        recorder.actions[0].as<TactivoActions::Route>()->type.as<RouteTypes::ShowConfirmationAlert>();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->title, "Delete?");
    EXPECT_EQ(confirmation->message,
              "Are you sure you want to delete this folder? All contents will be deleted as well");
    EXPECT_EQ(confirmation->buttonTitle, "Delete");
    confirmation->cancelBlock(AlertAction{});
    EXPECT_EQ(recorder.actions.size(), 1u);
    confirmation->completionBlock(AlertAction{});
    ASSERT_EQ(recorder.actions.size(), 2u);
    EXPECT_EQ(recorder.actions[1].as<TactivoActions::DeleteFilesystemItem>()->item, folder);
}

TEST_F(SavedScreenViewTest, TheCloudButtonShowsWithTheCloudStoreAndExplainsItAndThePickerOnlySwitchesPages)
{
    // The cloud notice always exists but stays hidden until the cloud store is enabled in state,
    // and it hides again when the store is disabled.
    ASSERT_NE(screen->cloudNotice(), nullptr);
    EXPECT_TRUE(screen->cloudNotice()->isHidden());
    store->dispatch(TactivoActions::setUseCloud(true));
    EXPECT_FALSE(screen->cloudNotice()->isHidden());
    recorder.actions.clear();

    // The notice presents its alert directly on the screen rather than through a routed action.
    // alertShown stays true until the alert's first action is tapped.
    screen->cloudNotice()->click();
    auto alert = std::dynamic_pointer_cast<platform::AlertController>(screen->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title().toStdString(),
              "This data is stored in iCloud.  Visit the Settings page to switch to the local file system.");
    EXPECT_TRUE(alert->message().isEmpty());
    EXPECT_TRUE(screen->alertShown());
    alert->tapAction(0);
    EXPECT_FALSE(screen->alertShown());

    // The segment buttons switch screenType locally, and with the alert above they leave the
    // recorder empty.
    screen->view()->findChild<QPushButton*>("playlistsSegment")->click();
    EXPECT_EQ(screen->screenType(), ScreenTypes::playlists);
    screen->view()->findChild<QPushButton*>("metronomesSegment")->click();
    EXPECT_EQ(screen->screenType(), ScreenTypes::metronomes);
    EXPECT_TRUE(recorder.actions.empty());

    store->dispatch(TactivoActions::setUseCloud(false));
    EXPECT_TRUE(screen->cloudNotice()->isHidden());
}

} // namespace
} // namespace tactivo
