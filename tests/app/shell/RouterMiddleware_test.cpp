/*
 * Tests RouterMiddleware as the only middleware of a TactivoStore whose reducer logs each action
 * before reducing it. A RecordingRouter logs each route and tab rebuild into the same log, so the
 * log shows router calls interleaved with reducer calls. Routes are also kept whole, so a test can
 * take the last one of a given case and call its completion or cancel blocks to see what they
 * dispatch. A SubdivisionManager with manual event draining is shared by the middleware and the
 * reducers, and tests set its current metronome to steer what the middleware asks. Some tests also
 * use the usage database and the metronome file store directly.
 */
#include "app/shell/RouterMiddleware.h"

#include "app/effects/FileSystemMiddleware.h"
#include "app/effects/UsageInterface.h"
#include "app/shell/HUDPresenter.h"
#include "app/shell/MetronomeInfoView.h"
#include "app/store/MainReducers.h"
#include "app/store/Routable.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/foundation/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tactivo {
namespace {

// Records what the middleware asks of a router, into the test's log.
class RecordingRouter : public Routable {
public:
    // Holds a reference to the fixture's log, which is declared before the router and so is built
    // before it and destroyed after it.
    explicit RecordingRouter(std::vector<std::string>& log) : log_(log) { }

    // The store is held weakly because the store's middleware chain holds this router, and a
    // strong pointer back would form a cycle.
    std::shared_ptr<TactivoStore> mainStore() const override { return store.lock(); }
    void setMainStore(std::shared_ptr<TactivoStore> value) override { store = value; }
    std::shared_ptr<platform::TabBarController> tabController() const override { return nullptr; }
    std::shared_ptr<platform::ViewController> frontController() const override { return nullptr; }
    HUDPresenter& hudPresenter() override { return hud_; }
    std::shared_ptr<DocumentPickerDelegate> documentPickerDelegate() const override { return nullptr; }
    void route(const RouteTypes& value) override
    {
        routes.push_back(value);
        log_.push_back("route " + std::string(RouteTypes::name(value.kind())));
    }
    void rebuildTabs(const std::shared_ptr<SubdivisionManager>&) override { log_.push_back("rebuildTabs"); }
    void presentFullScreen(std::shared_ptr<platform::ViewController>) override { }
    void handleHUDRoute(const RouteTypes&) override { }
    void hideHUDLater() override { }

    // Payload of the most recent route as the given case; routes must not be empty and the last
    // route must be of that case.
    template <class Case> const Case& last() const { return *routes.back().as<Case>(); }

    std::weak_ptr<TactivoStore> store;
    std::vector<RouteTypes> routes;

private:
    std::vector<std::string>& log_;
    // The scheduler ignores both the delay and the callback, so no delayed HUD work ever runs.
    HUDPresenter hud_{[](double, std::function<void()>) {}};
};

class RouterMiddlewareTest : public ::testing::Test {
protected:
    void SetUp() override { makeStore(router); }
    // The recorded routes keep their callbacks, which hold the middleware
    // that holds this router: let go of them so the store can go.
    void TearDown() override { router->routes.clear(); }

    // Builds a fresh middleware and store around the given router, which may be null, yet still
    // hands the store to the fixture's recording router; the log is cleared so each test sees only
    // its own dispatches.
    void makeStore(std::shared_ptr<Routable> routerInUse)
    {
        middleware = std::make_shared<RouterMiddleware>(routerInUse, manager);
        auto reducers = std::make_shared<MainReducers>(manager);
        // The captured shared pointer keeps the middleware alive for as long as the store holds
        // this step.
        Middleware routerStep = [mw = middleware](DispatchFunction dispatch, GetState getState) {
            return mw->middleware(std::move(dispatch), std::move(getState));
        };
        store = TactivoStore::make(
            [this, reducers](const TactivoActions& action, const AppState* previous) {
                // Logged before reducing, so any dispatch made while reducing appears after this
                // line.
                log.push_back("reduce " + action.description());
                return reducers->reduceAppState(action, previous);
            },
            {routerStep});
        router->setMainStore(store);
        log.clear();
    }

    // Reducer entries of the log with their seven-character "reduce " prefix cut off.
    std::vector<std::string> reduced() const
    {
        std::vector<std::string> lines;
        for (const auto& line : log)
            if (line.rfind("reduce ", 0) == 0)
                lines.push_back(line.substr(7));
        return lines;
    }

    std::vector<std::string> log;
    std::shared_ptr<SubdivisionManager> manager =
        std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    std::shared_ptr<RecordingRouter> router = std::make_shared<RecordingRouter>(log);
    std::shared_ptr<RouterMiddleware> middleware;
    std::shared_ptr<TactivoStore> store;
};

TEST_F(RouterMiddlewareTest, RoutesAndRebuildsHappenBeforeTheActionReachesTheReducer)
{
    store->dispatch(TactivoActions::route(RouteTypes::showAlert("Title", "Message")));
    store->dispatch(TactivoActions::reloadViews());
    // The route is recorded before its own reduce, and the reloadViews rebuild before its reduce,
    // giving exactly four entries in that order.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "route showAlert");
    EXPECT_EQ(log[1].rfind("reduce route(", 0), 0u);
    EXPECT_EQ(log[2], "rebuildTabs");
    EXPECT_EQ(log[3], "reduce reloadViews");
}

TEST_F(RouterMiddlewareTest, WithoutARouterActionsStillPassAndDispatchesStillHappen)
{
    // With a null router no route is recorded, but the export-all button still gets its answer, so
    // four reduces come from three dispatches: route, exportAudio button, exportAllMetronomes,
    // exportAll button.
    makeStore(nullptr);
    store->dispatch(TactivoActions::route(RouteTypes::walkthrough()));
    store->dispatch(TactivoActions::buttonPressed(ControlType::exportAudio()));
    store->dispatch(TactivoActions::buttonPressed(ControlType::exportAll()));
    EXPECT_TRUE(router->routes.empty());
    const auto lines = reduced();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "route(type: walkthrough)");
    EXPECT_EQ(lines[2], "exportAllMetronomes") << "the answer runs through the chain before the button";
    EXPECT_EQ(lines[3].rfind("buttonPressed(", 0), 0u);
}

TEST_F(RouterMiddlewareTest, Links)
{
    struct Case {
        ControlType control;
        std::vector<std::string> routes;
        std::vector<std::string> console;
    };
    Metronome named = Metronome::defaultMetronome();
    named.metronomeName = "Groove";
    const std::vector<Case> cases{
        {ControlType::about(), {}, {}},
        {ControlType::usage(), {}, {}},
        {ControlType::navigateToDirectory("Jazz"), {}, {}},
        {ControlType::subdivisionSlider("quarter"), {}, {"Unhandled link"}},
        {ControlType::metronomeInfo(std::nullopt), {}, {}},
        {ControlType::metronomeInfo(named), {"route pushViewController"}, {}},
        {ControlType::help(), {"route presentSafariController"}, {}},
        {ControlType::walkthrough(), {"route walkthrough"}, {}},
        // No Link settings page and no editors yet: nothing is shown.
        {ControlType::abletonLink(), {}, {}},
        {ControlType::addSubdivision(), {}, {}},
        {ControlType::timeSignatureButton(), {}, {}},
    };
    for (const Case& test : cases) {
        log.clear();
        router->routes.clear();
        // Captures console output for this case only; among these cases only the subdivision
        // slider link expects an "Unhandled link" line.
        platform::ConsoleCapture console;
        store->dispatch(TactivoActions::linkPressed(test.control));
        // Each dispatch ends with its own reduce line, so every log entry but the last is a router
        // call.
        std::vector<std::string> routes(log.begin(), log.end() - 1);
        EXPECT_EQ(routes, test.routes) << test.control.description();
        EXPECT_EQ(console.lines(), test.console) << test.control.description();
        EXPECT_EQ(reduced().size(), 1u) << "the link always reaches the reducer";
    }
}

TEST_F(RouterMiddlewareTest, TheInfoSheetShowsTheMetronomeAndTheHelpLinkOpensTheManual)
{
    Metronome metronome = Metronome::defaultMetronome();
    metronome.metronomeName = "Groove";
    metronome.setTempo(92.5f);
    store->dispatch(TactivoActions::linkPressed(ControlType::metronomeInfo(metronome)));
    // The info link pushes a MetronomeInfoView built from the pressed metronome.
    auto sheet = std::dynamic_pointer_cast<MetronomeInfoView>(router->last<RouteTypes::PushViewController>().vc);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->metronome().metronomeName, "Groove");

    store->dispatch(TactivoActions::linkPressed(ControlType::help()));
    const std::string url = router->last<RouteTypes::PresentSafariController>().urlString;
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    // Checks the last 8 characters, "/manual/", and the https prefix of the help link's address.
    EXPECT_EQ(url.substr(url.size() - 8), "/manual/");
}

TEST_F(RouterMiddlewareTest, MatchSwingAnswers)
{
    store->dispatch(TactivoActions::buttonPressed(ControlType::matchSwingButton("eighth")));
    const auto sheet = router->last<RouteTypes::ShowChoicesActionSheet>();
    EXPECT_EQ(sheet.title, "Match swing");
    EXPECT_EQ(sheet.buttonTitles, (std::vector<std::string>{"Same duration", "All subdivisions"}));
    ASSERT_EQ(sheet.completionBlocks.size(), 2u);
    log.clear();
    // The first choice dispatches matchSwing for the pressed subdivision with applyToAll false,
    // the second with true; the cancel block dispatches nothing.
    sheet.completionBlocks[0](AlertAction{"Same duration"});
    sheet.completionBlocks[1](AlertAction{"All subdivisions"});
    sheet.cancelBlock(AlertAction{"Cancel"});
    EXPECT_EQ(reduced(),
              (std::vector<std::string>{
                  "sliderChanged(type: matchSwing(subdivisionID: \"eighth\", applyToAll: false), value: 0.0)",
                  "sliderChanged(type: matchSwing(subdivisionID: \"eighth\", applyToAll: true), value: 0.0)",
              }));
}

TEST_F(RouterMiddlewareTest, RandomAudibleBarsAsksForTheOppositeOfTheCurrentFlag)
{
    // The question follows the current flag: true asks to disable and the confirmed action carries
    // false, while false asks to enable and carries true.
    for (bool random : {false, true}) {
        Metronome metronome = Metronome::defaultMetronome();
        metronome.randomAudibleBars = random;
        manager->currentMetronome.set(metronome);
        store->dispatch(TactivoActions::buttonPressed(ControlType::inaudibleBarsButton()));
        const auto alert = router->last<RouteTypes::ShowConfirmationAlert>();
        EXPECT_EQ(alert.title, "Random audible bars");
        EXPECT_EQ(alert.message, random ? "Disable random audible bars?" : "Enable random audible bars?");
        EXPECT_EQ(alert.buttonTitle, random ? "Disable" : "Enable");
        log.clear();
        // Cancelling must dispatch nothing; only the confirm block changes the flag.
        alert.cancelBlock(AlertAction{"Cancel"});
        EXPECT_TRUE(reduced().empty());
        alert.completionBlock(AlertAction{alert.buttonTitle});
        ASSERT_EQ(reduced().size(), 1u);
        EXPECT_NE(reduced()[0].find(random ? "false" : "true"), std::string::npos) << reduced()[0];
    }
}

TEST_F(RouterMiddlewareTest, ResetStatsCallsBackOnlyAfterAConfirmedReset)
{
    // Uses the real usage database; adding 90.0 makes the total positive, so a reset to zero can
    // be told apart.
    UsageInterface::setupDatabase();
    UsageInterface::shared().addUsage(90.0);
    ASSERT_GT(UsageInterface::fetchTotalTime(), 0.0);
    double totalAtCallback = -1.0;
    int callbacks = 0;
    store->dispatch(TactivoActions::buttonPressed(ControlType::resetStats([&] {
        ++callbacks;
        totalAtCallback = UsageInterface::fetchTotalTime();
    })));
    const auto alert = router->last<RouteTypes::ShowConfirmationAlert>();
    EXPECT_EQ(alert.title, "Reset stats?");
    // Cancelling neither calls back nor clears the total.
    alert.cancelBlock(AlertAction{"Cancel"});
    EXPECT_EQ(callbacks, 0);
    EXPECT_GT(UsageInterface::fetchTotalTime(), 0.0);
    // The callback runs once, only on confirm, and sees a total that has already been reset to 0.
    alert.completionBlock(AlertAction{"Reset"});
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(totalAtCallback, 0.0);
}

TEST_F(RouterMiddlewareTest, TheSaveDialogOffersTheNameAndTheFoldersOfTheSavedList)
{
    struct Case {
        std::string name;
        std::string offered;
    };
    // The default metronome's name is offered as empty text, while any other name is offered as it
    // stands.
    for (const Case& test : std::vector<Case>{{"Default Metronome", ""}, {"Groove", "Groove"}}) {
        Metronome metronome = Metronome::defaultMetronome();
        metronome.metronomeName = test.name;
        manager->currentMetronome.set(metronome);
        FilesystemRepresentation folder;
        folder.filename = "Jazz";
        folder.filetype = FilesystemRepresentation::FileType::directory;
        FilesystemRepresentation file;
        file.filename = "Waltz.metronome";
        // The saved list holds a file and a folder; only the folder is offered as a directory.
        store->dispatch(TactivoActions::setSavedMetronomes({file, folder}));
        store->dispatch(TactivoActions::buttonPressed(ControlType::showSaveMetronomeWindow("Jazz")));
        const auto window = router->last<RouteTypes::ShowSaveMetronomeWindow>();
        EXPECT_EQ(window.defaultText, test.offered);
        ASSERT_EQ(window.directories.size(), 1u);
        EXPECT_EQ(window.directories[0].name(), "Jazz");
        EXPECT_FALSE(window.directories[0].isFile());
        EXPECT_EQ(window.subdirectory, std::optional<std::string>("Jazz"));
    }
}

TEST_F(RouterMiddlewareTest, ARenameToAnEmptyNameOrToTheSameFileKeepsTheSavedItem)
{
    Metronome metronome = Metronome::defaultMetronome();
    metronome.metronomeName = "Groove";
    // Stores a real file for the item and waits for the write, so its path exists before any
    // rename.
    const FileSystemItem item(FileSystemItemType::file(), AnyMetronomeItem(metronome), Directory::metronomes, false,
                              std::nullopt);
    MetronomeFileSystemInterface::storeItem(item);
    MetronomeFileSystemInterface::waitForPendingWrites();
    const auto file = item.url();
    ASSERT_TRUE(file && std::filesystem::exists(*file));

    // An empty name, the unchanged name and a name of only spaces each leave the file in place;
    // waitForLibraryWork lets any file move finish before the check.
    for (const std::string name : {"", "Groove", "  "}) {
        store->dispatch(TactivoActions::buttonPressed(ControlType::renameItem(item)));
        const auto entry = router->last<RouteTypes::ShowTextInputAlert>();
        EXPECT_EQ(entry.title, "Rename");
        EXPECT_EQ(entry.buttonTitle, "Save");
        entry.completionBlock(name);
        FileSystemMiddleware::waitForLibraryWork();
        EXPECT_TRUE(std::filesystem::exists(*file)) << "after a rename to \"" << name << "\"";
    }
}

} // namespace
} // namespace tactivo
