/*
 * Exercises the scene delegate end to end. Each test builds a scene over a TabShellRouter whose
 * walkthrough builder counts its calls and whose audio set-up hook records the mix-with-others
 * flag, then configures it and checks what follows. Dispatched actions are observed by sending
 * standard error to a file while TACTIVO_TRACE asks for an action trace, then reading back the
 * lines that look like actions. Settings go through the shared defaults, which are reset before
 * and after each test. Background listing and library work is drained on both sides of a test, so
 * no such work reads the environment while the fixture rewrites it.
 */
#include "app/shell/SceneDelegate.h"

#include "app/documents/PlaylistDocument.h"
#include "app/effects/DocumentTracker.h"
#include "app/shell/RouteScreenBuilder.h"
#include "app/shell/TabShellRouter.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "core/host/MetronomeAudioEngine.h"
#include "core/host/MetronomeToEngineBridge.h"
#include "core/engine/SubdivisionManager.h"
#include "core/storage/FileSystemItem.h"
#include "core/storage/ItemFileWriter.h"
#include "core/storage/StoreRoots.h"
#include "tests/app/shell/SceneTestSupport.h"
#include "platform/ui/TabBarController.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/QtMainQueuePump.h"
#include "tests/support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QWidget>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tactivo {
namespace {

// The action trace goes to standard error; this reads it back.
class TraceCapture {
public:
    // The constructor first flushes, so output already buffered for the real standard error is not
    // written into the capture. It then keeps a duplicate of descriptor 2 in saved_ and points
    // descriptor 2 at a freshly truncated file. path_ is ready here because folder_ and path_ are
    // declared, and so initialised, before the body runs.
    TraceCapture()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        // The extra descriptor is closed right after dup2, since descriptor 2 now holds the file
        // open on its own.
        const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    // restore puts the real standard error back. This lets a later TraceCapture, made after an
    // earlier one has gone out of scope, start from the real stream again.
    ~TraceCapture() { restore(); }

    // The actions dispatched so far (other lines left out).
    std::vector<std::string> actions()
    {
        // Flushes so lines still buffered in stderr reach the file before it is read. The file is
        // reread from its start on every call, so each result covers everything written since
        // construction.
        std::fflush(stderr);
        std::ifstream in(path_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // Only lines starting with a letter count as actions: "route(type: help)" is kept,
            // while an empty line or one starting with "[" or a space is dropped.
            if (!line.empty() && line[0] != '[' && line.find(' ') != 0 &&
                std::isalpha(static_cast<unsigned char>(line[0])))
                lines.push_back(line);
        }
        return lines;
    }

    std::size_t count(const std::string& prefix)
    {
        const auto lines = actions();
        // rfind(prefix, 0) can only match at position 0, so this counts lines that start with
        // prefix. "setMetronome(" matches "setMetronome(metronome: ..." but not
        // "setCurrentMetronomeLocation(url: nil)".
        return std::size_t(std::count_if(lines.begin(), lines.end(),
                                         [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }

    // Returns the position of the first action starting with prefix, or -1 when none does. Tests
    // compare these positions to check order, so a missing action compares as earlier than any
    // action that was found.
    std::ptrdiff_t indexOf(const std::string& prefix)
    {
        const auto lines = actions();
        for (std::size_t index = 0; index < lines.size(); ++index)
            if (lines[index].rfind(prefix, 0) == 0)
                return std::ptrdiff_t(index);
        return -1;
    }

private:
    void restore()
    {
        // The guard makes a second call do nothing, because saved_ is set back to -1 once
        // descriptor 2 is restored.
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    // Member order matters: path_ is built from folder_, and both must exist before the
    // constructor body opens the file.
    testing::TemporaryFolder folder_{"tactivo-trace"};
    std::string path_ = (folder_.path() / "trace.txt").string();
    int saved_ = -1;
};

// Route builder that counts how often the walkthrough is asked for and returns no screen. Tests
// can count first-launch walkthroughs without building one.
class CountingScreens : public RouteScreenBuilder {
public:
    std::shared_ptr<platform::ViewController> walkthrough(const DispatchFunction&) override
    {
        ++walkthroughs;
        return nullptr;
    }
    int walkthroughs = 0;
};

// Every test starts as a first launch: fresh settings and data folders.
class SceneDelegateTest : public ::testing::Test {
protected:
    // Config and data homes are pointed into this test's temporary folder, so settings and saved
    // items start empty. TACTIVO_TRACE=actions turns on the lines that TraceCapture reads.
    void SetUp() override
    {
        // The last test's folders went after its tear-down, and their watches
        // may have asked for a listing since.
        testing::settleSceneBackgroundWork();
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        ::setenv("TACTIVO_TRACE", "actions", 1);
        platform::UserDefaults::resetForTesting();
    }
    void TearDown() override
    {
        // Background work is drained before the variable is unset, for the same getenv and setenv
        // reason given in SetUp.
        testing::settleSceneBackgroundWork();
        ::unsetenv("TACTIVO_TRACE");
        platform::UserDefaults::resetForTesting();
    }

    // Builds a scene but does not configure it, so a test can act on an unconnected scene first.
    // window=false gives a scene with no window. mediaControls is off by default, so only the
    // media-key test registers on the session bus.
    std::unique_ptr<SceneDelegate> makeScene(bool window = true, bool mediaControls = false)
    {
        SceneDelegate::Options options;
        AppRouter::Services services;
        services.screens = screens;
        options.router = std::make_shared<TabShellRouter>(services);
        // Each call of the audio set-up appends its mix-with-others argument, so tests can check
        // both how many set-ups ran and with which flag.
        options.initializeAudio = [this](bool mixWithOthers) { audioSetUps.push_back(mixWithOthers); };
        options.windowScene = window;
        options.mediaControls = mediaControls;
        return std::make_unique<SceneDelegate>(options);
    }

    static void setSetting(const char* key, bool value)
    {
        // Synchronises at once, so the value is stored before a scene made afterwards, or a
        // reloadViews dispatch, reads the settings.
        sharedDefaults()->set(key, platform::PropertyList(value));
        sharedDefaults()->synchronize();
    }

    static std::vector<QString> tabTitles(const SceneDelegate& scene)
    {
        std::vector<QString> titles;
        // Titles are read in tab-bar order from the router's tab controller.
        for (const auto& controller : scene.router()->tabController()->viewControllers())
            titles.push_back(controller->tabBarItem().title);
        return titles;
    }

    testing::TemporaryFolder home{"tactivo-scene"};
    std::shared_ptr<CountingScreens> screens = std::make_shared<CountingScreens>();
    std::vector<bool> audioSetUps;
};

TEST_F(SceneDelegateTest, TheFirstLaunchShowsTheWalkthroughAndStartsFromTheDefaultMetronomeWithNoLocation)
{
    // The runner lets pumpUntil execute work the scene posts to the main queue, such as the
    // deferred audio set-up.
    testing::MainQueueRunner mainQueue;
    {
        TraceCapture trace;
        auto scene = makeScene();
        scene->configureScene();
        // On a first launch the trace begins with initAction. It then clears the current metronome
        // location before loading the default metronome, and the master volume is set before that
        // clear.
        EXPECT_EQ(trace.indexOf("initAction"), 0);
        const auto clear = trace.indexOf("setCurrentMetronomeLocation(url: nil)");
        const auto load = trace.indexOf("setMetronome(metronome: Metronome(metronomeName: \"Default Metronome\"");
        ASSERT_GE(clear, 0);
        EXPECT_LT(clear, load);
        EXPECT_LT(trace.indexOf("setMasterVolume("), clear);
        EXPECT_EQ(screens->walkthroughs, 1);
        // Right after configureScene the set-up has not run yet; it only arrives once the main
        // queue is pumped.
        EXPECT_TRUE(audioSetUps.empty()) << "the audio was set up before the window was drawn";
        ASSERT_TRUE(testing::pumpUntil(mainQueue, [&] { return !audioSetUps.empty(); }));
        EXPECT_EQ(audioSetUps, std::vector<bool>{false});
        ASSERT_TRUE(scene->window());
        EXPECT_TRUE(scene->window()->isVisible());
        EXPECT_EQ(scene->window()->minimumSize(), QSize(100, 100));
    }
    // Second launch in the same home: the version stored by the first launch makes this one not a
    // first launch. The mixWithOthers setting, now true, should reach the set-up hook as the
    // second entry.
    setSetting("mixWithOthers", true);
    TraceCapture trace;
    auto again = makeScene();
    again->configureScene();
    EXPECT_EQ(screens->walkthroughs, 1) << "the second launch of the same build shows nothing";
    EXPECT_EQ(trace.count("setCurrentMetronomeLocation"), 0u) << "the stored current metronome is restored";
    EXPECT_EQ(trace.count("setMetronome("), 1u);
    ASSERT_TRUE(testing::pumpUntil(mainQueue, [&] { return audioSetUps.size() == 2; }));
    EXPECT_EQ(audioSetUps, (std::vector<bool>{false, true}));
}

TEST_F(SceneDelegateTest, TheLaunchSetsTheAudioUpOnceAndNotOverARunItsQuickActionStarted)
{
    testing::MainQueueRunner mainQueue;
    // A condition that never holds, so pumpUntil runs the main queue for its full timeout.
    const auto never = [] { return false; };
    {
        auto scene = makeScene();
        scene->configureScene();
        // Past the set-up an unexposed window would get.
        testing::pumpUntil(mainQueue, never, std::chrono::milliseconds(2500));
        EXPECT_EQ(audioSetUps, std::vector<bool>{false}) << "set up again after the window was drawn";
    }
    // The second scene is launched by the start-metronome quick action. Its deferred audio set-up
    // must not run at all, while the run that the action started keeps going.
    audioSetUps.clear();
    TraceCapture trace;
    auto scene = makeScene();
    scene->configureScene(std::string(SceneDelegate::shortcutStartMetronome));
    ASSERT_TRUE(testing::pumpUntil(mainQueue, [&] { return scene->audioBridge()->isRunning(); }))
        << "the quick action did not start the metronome";
    testing::pumpUntil(mainQueue, never, std::chrono::milliseconds(2500));
    EXPECT_TRUE(audioSetUps.empty()) << "the launch's set-up went over the run it started";
    EXPECT_TRUE(scene->audioBridge()->isRunning());
    // Stops the metronome so nothing is left playing when the scene is destroyed.
    scene->mainStore()->dispatch(TactivoActions::sendMetronomeStopCommand());
}

TEST_F(SceneDelegateTest, LaunchVersions)
{
    struct Case {
        std::optional<std::string> version;
        bool first;
        std::optional<std::int64_t> stored;
    };
    // The cases run in order against one set of defaults, and each sees what the previous one
    // left. "5" is a first launch once and then not. After the key is removed, a launch with no
    // version is first and stores 1. An empty version after that is not first but removes the key.
    // "7" is first again.
    const std::vector<Case> launches{
        {"5", true, 5},
        {"5", false, 5},
        {"2.1", false, std::nullopt}, // not an integer: the key goes
        {"2.1", true, std::nullopt},  // and every launch is a first one
        {std::nullopt, true, 1},      // no version reads as 1
        {"", false, std::nullopt},
        {"7", true, 7},
    };
    for (const Case& launch : launches) {
        // value_or labels a failing case; a missing version is shown as "none".
        EXPECT_EQ(SceneDelegate::checkLaunchVersion(launch.version), launch.first) << launch.version.value_or("none");
        const auto stored = platform::UserDefaults::standard()->objectForKey("modernLoadVersion");
        EXPECT_EQ(stored.has_value(), launch.stored.has_value());
        if (launch.stored) {
            EXPECT_EQ(platform::UserDefaults::standard()->integerForKey("modernLoadVersion"), *launch.stored);
        }
    }
}

TEST_F(SceneDelegateTest, TabsFollowTheSettingsKeepTheirPagesAndTheSelection)
{
    // With the three optional tabs hidden, only the three fixed tabs remain.
    setSetting("showGridTab", false);
    setSetting("showWheelTab", false);
    setSetting("showInspectorTab", false);
    TraceCapture trace;
    auto scene = makeScene();
    scene->configureScene();
    EXPECT_EQ(tabTitles(*scene), (std::vector<QString>{"Metronome", "Saved", "Settings"}));

    auto tabs = scene->router()->tabController();
    const auto metronomePage = scene->router()->page(TabShellRouter::Tab::metronome);
    // Index 2 is Settings among three tabs. A user selection dispatches exactly one tabSelected,
    // which sets the store's active tab.
    tabs->selectByUser(2);
    EXPECT_EQ(trace.count("tabSelected"), 1u);
    EXPECT_EQ(scene->mainStore()->state()->navigationState.activeTab, AppNavigationState::Tab::settings);

    setSetting("showWheelTab", true);
    // reloadViews rebuilds the tab list from the settings. Wheel is inserted before Settings,
    // which moves Settings from index 2 to 3.
    scene->mainStore()->dispatch(TactivoActions::reloadViews());
    EXPECT_EQ(tabTitles(*scene), (std::vector<QString>{"Metronome", "Saved", "Wheel", "Settings"}));
    EXPECT_EQ(tabs->selectedIndex(), 3) << "Settings stays selected, found by its tag";
    EXPECT_EQ(scene->router()->page(TabShellRouter::Tab::metronome), metronomePage) << "pages are built once";
    EXPECT_EQ(trace.count("tabSelected"), 1u) << "a rebuild selects without telling anyone";

    // Index 2 is now Wheel. After the next rebuild adds Grid and Inspector, Wheel moves to index 3
    // but stays selected.
    tabs->selectByUser(2);
    EXPECT_EQ(scene->mainStore()->state()->navigationState.activeTab, AppNavigationState::Tab::wheel);
    setSetting("showGridTab", true);
    setSetting("showInspectorTab", true);
    scene->mainStore()->dispatch(TactivoActions::reloadViews());
    EXPECT_EQ(tabTitles(*scene),
              (std::vector<QString>{"Metronome", "Saved", "Grid", "Wheel", "Inspector", "Settings"}));
    EXPECT_EQ(tabs->selectedViewController()->tabBarItem().title, QStringLiteral("Wheel"));
    EXPECT_EQ(trace.count("tabSelected"), 2u);
}

TEST_F(SceneDelegateTest, GoingToTheBackgroundStopsUnlessPlayingInTheBackgroundIsOn)
{
    // Both values are tried in one test, each with its own capture and windowless scene.
    for (bool playInBackground : {true, false}) {
        setSetting("playInBackground", playInBackground);
        TraceCapture trace;
        auto scene = makeScene(false);
        scene->configureScene();
        scene->sceneDidEnterBackground();
        EXPECT_EQ(trace.count("sendMetronomeStopCommand"), playInBackground ? 0u : 1u);
    }
}

TEST_F(SceneDelegateTest, MenuCommandsActOnlyOnceTheSceneHasAStore)
{
    auto& center = platform::NotificationCenter::defaultCenter();
    TraceCapture trace;
    auto scene = makeScene(false);
    // Posted before configureScene, while the scene has no store, so nothing may be traced.
    center.post("com.quorbel.Tactivo.menu.help");
    EXPECT_TRUE(trace.actions().empty());
    scene->configureScene();
    const std::size_t before = trace.actions().size();
    center.post("com.quorbel.Tactivo.menu.newMetronome");
    center.post("com.quorbel.Tactivo.menu.help");
    center.post("com.quorbel.Tactivo.menu.saveMetronome");
    const auto lines = trace.actions();
    // At least five new lines are required, but only the first three and the last are checked by
    // content. newMetronome gives two (clear location, load metronome) and help gives one route.
    ASSERT_GE(lines.size(), before + 5);
    EXPECT_EQ(lines[before], "setCurrentMetronomeLocation(url: nil)");
    EXPECT_EQ(lines[before + 1].rfind("setMetronome(", 0), 0u);
    EXPECT_EQ(lines[before + 2], "route(type: help)");
    EXPECT_EQ(lines.back(), "buttonPressed(type: showSaveMetronomeWindow(subdirectory: nil))");
    // After the scene is destroyed the post must simply be harmless; no expectation follows it.
    scene.reset();
    center.post("com.quorbel.Tactivo.menu.help");
}

TEST_F(SceneDelegateTest, QuickActionsActivitiesAndOpenedFiles)
{
    TraceCapture trace;
    auto unconnected = makeScene(false);
    // An unconnected scene recognises the shortcut name but dispatches nothing for shortcuts,
    // activities or opened files.
    EXPECT_TRUE(unconnected->handleShortcutItem("StartMetronome")) << "known even before the scene connects";
    unconnected->continueUserActivity("metronomeStarted");
    unconnected->openURLContexts({"/tmp/a.metronome"});
    EXPECT_TRUE(trace.actions().empty());

    auto scene = makeScene(false);
    scene->configureScene();
    std::size_t before = trace.actions().size();
    // An unknown shortcut returns false, and an unrecognised activity type adds no action.
    EXPECT_FALSE(scene->handleShortcutItem("OpenSettings"));
    scene->continueUserActivity("com.quorbel.tactivo.glintpad");
    EXPECT_EQ(trace.actions().size(), before);

    scene->continueUserActivity("metronomeStarted");
    // The started activity becomes a start command with no input type, as the first action after
    // before.
    EXPECT_EQ(trace.indexOf("sendMetronomeStartCommand(inputType: none)"), std::ptrdiff_t(before));
    scene->mainStore()->dispatch(TactivoActions::sendMetronomeStopCommand());

    before = trace.actions().size();
    // Expects one importFile per URL, in the order given and whatever the extension.
    scene->openURLContexts({"/tmp/first.metronome", "/tmp/second.playlist", "/tmp/third.wav"});
    std::vector<std::string> imports;
    for (const auto& line : trace.actions())
        if (line.rfind("importFile(", 0) == 0)
            imports.push_back(line);
    ASSERT_EQ(imports.size(), 3u);
    EXPECT_NE(imports[0].find("first.metronome"), std::string::npos);
    EXPECT_NE(imports[1].find("second.playlist"), std::string::npos);
    EXPECT_NE(imports[2].find("third.wav"), std::string::npos);
}

// Counts the listings of the store started before any of the window's
// widgets was first painted.
class FirstPaintRecorder : public QObject {
public:
    // The filter is installed application-wide, so it sees paint events for every widget; the
    // destructor removes it again.
    explicit FirstPaintRecorder(std::shared_ptr<const std::atomic<int>> listings) : listings_(std::move(listings))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FirstPaintRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }

    QWidget* window = nullptr;
    // -1 means no paint of the watched window has been seen yet.
    int listingsAtFirstPaint = -1;
    std::size_t savedAtFirstPaint = 0;
    // Must be set before the watched window first paints, because eventFilter calls it without a
    // check.
    std::function<std::size_t()> saved;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Records only once, on the first paint of any widget whose top-level window is the
        // watched one. Until window is set nothing is recorded, and the event is always passed on.
        if (listingsAtFirstPaint < 0 && event->type() == QEvent::Paint && widget && window &&
            widget->window() == window) {
            listingsAtFirstPaint = listings_->load();
            savedAtFirstPaint = saved();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::shared_ptr<const std::atomic<int>> listings_;
};

TEST_F(SceneDelegateTest, TheWindowIsDrawnBeforeALargeStoreIsListedAndItsListFillsInAfter)
{
    testing::MainQueueRunner mainQueue;
    const std::filesystem::path metronomes = StoreRoots::localRoot() / "metronomes";
    std::filesystem::create_directories(metronomes);
    // Two thousand minimal metronome files make the store large.
    for (int index = 0; index < 2000; ++index)
        std::ofstream(metronomes / ("Metronome " + std::to_string(index) + ".metronome")) << "<plist/>";

    // The store outlives the scene (the router and it hold each other), and
    // its tracker would list again when this test's folders are removed: from
    // then on it lists what it last listed, which changes nothing.
    struct Listings {
        std::atomic<int> started{0};
        std::atomic<bool> testOver{false};
        std::vector<FilesystemRepresentation> last; // on the listing queue only
    };
    auto listings = std::make_shared<Listings>();
    DocumentTracker::Options trackerOptions;
    // Counts each real listing. Once testOver is set, it returns the previous result without
    // reading the removed folders.
    trackerOptions.enumerate = [listings](const std::filesystem::path& root) {
        if (listings->testOver)
            return listings->last;
        ++listings->started;
        listings->last = DocumentTracker::enumerateLocalFiles(root);
        return listings->last;
    };
    SceneDelegate::Options options;
    AppRouter::Services services;
    services.screens = screens;
    options.router = std::make_shared<TabShellRouter>(services);
    options.initializeAudio = [](bool) {};
    options.mediaControls = false;
    options.documentTracker = DocumentTracker::create(trackerOptions);
    SceneDelegate scene(options);
    // An aliasing shared_ptr: it shares ownership of the whole Listings struct but points at its
    // started counter.
    FirstPaintRecorder recorder(std::shared_ptr<const std::atomic<int>>(listings, &listings->started));
    recorder.saved = [&scene] { return scene.mainStore()->state()->savedItemsState.metronomes.size(); };
    scene.configureScene();
    // Set after configureScene, so only paints from then on are watched.
    recorder.window = scene.window();

    const auto savedNames = [&scene] {
        std::vector<std::string> names;
        for (const auto& file : scene.mainStore()->state()->savedItemsState.metronomes)
            if (file.filetype == FilesystemRepresentation::FileType::file)
                names.push_back(file.filename);
        return names;
    };
    // Waits until all 2000 files appear as saved metronomes of file type.
    ASSERT_TRUE(testing::pumpUntil(mainQueue, [&] { return savedNames().size() == 2000; }))
        << savedNames().size() << " saved metronomes listed";
    // At first paint no listing had started and the saved list was empty, so the listing comes
    // only after the window is drawn.
    EXPECT_EQ(recorder.listingsAtFirstPaint, 0) << "the store was listed before the window was drawn";
    EXPECT_EQ(recorder.savedAtFirstPaint, 0u);
    // From here the enumerator stops reading the disk, which matters once this test's folders are
    // removed.
    listings->testOver = true;
}

// Ctrl+Q, a closed window and SIGTERM all end in the scene's close. A playlist
// edit and a stored metronome queued behind writes held back (a slow file
// system, or the first save in a folder) reach the disk before it returns.
TEST_F(SceneDelegateTest, TheCloseFinishesTheWritesOfItemsStillQueued)
{
    auto scene = makeScene(false);
    scene->configureScene();
    const std::filesystem::path playlist = home.path() / "Gig.playlist";
    {
        auto written = std::make_shared<PlaylistDocument>(playlist);
        written->playlist = Playlist("Gig", {PlaylistSong("Opener", std::nullopt), PlaylistSong("Ballad", std::nullopt),
                                             PlaylistSong("Closer", std::nullopt)});
        written->saveInBackground();
        PlaylistDocument::waitForSaves();
    }
    auto document = std::make_shared<PlaylistDocument>(playlist);
    ASSERT_TRUE(document->openNow() && document->playlist);

    // One shared future lets both blockers wait on a single release: the one queued behind
    // playlist saves and the one in the item file writer.
    std::promise<void> release;
    const std::shared_future<void> held = release.get_future().share();
    // Queued behind the playlist saves, this step blocks later saves until the release.
    PlaylistDocument::runAfterSaves([held] { held.wait(); });
    ItemFileWriter::enqueue(
        [held](std::string&) {
            held.wait();
            return false;
        },
        home.path() / "nothing.metronome", false);

    // This save and the metronome store are both queued behind held work, so neither can finish
    // before the release.
    document->playlist->songs = {PlaylistSong("Closer", std::nullopt)};
    document->saveInBackground();
    Metronome groove;
    groove.metronomeName = "Groove";
    const FileSystemItem stored(FileSystemItemType::file(), groove, Directory::metronomes, false, std::nullopt);
    ASSERT_TRUE(stored.exactURL());
    scene->mainStore()->dispatch(TactivoActions::storeMetronomeItem(stored));

    // Let go of once the close has begun.
    std::atomic<bool> closing{false};
    // The releaser waits for closing, then 300 ms more, so the release lands while the scene's
    // destructor is running. The destructor has to wait for it to finish the queued writes.
    std::thread releaser([&] {
        while (!closing)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release.set_value();
    });
    closing = true;
    scene.reset();
    PlaylistDocument read(playlist);
    std::vector<std::string> songs;
    if (read.openNow() && read.playlist)
        for (const PlaylistSong& song : read.playlist->songs)
            songs.push_back(song.songName());
    // Both results are read right after the destructor returns, so they show the disk as the close
    // left it.
    const bool metronomeWritten = std::filesystem::exists(*stored.exactURL());
    releaser.join();
    EXPECT_EQ(songs, std::vector<std::string>{"Closer"}) << "the close ended before the playlist's save";
    EXPECT_TRUE(metronomeWritten) << "the close ended before the metronome was written";
}

// An export held by a file system that stopped answering does not hold the
// close past its deadline.
TEST_F(SceneDelegateTest, TheCloseGivesUpAtItsDeadlineOnAnExportThatDoesNotStop)
{
    auto scene = makeScene(false);
    scene->configureScene();
    const std::shared_ptr<MetronomeToEngineBridge> bridge = scene->audioBridge();
    // Marks an export as in progress, so the close has unfinished export work.
    ASSERT_TRUE(bridge->audioEngine().beginExportWork());

    // Let go of long after the close's deadline, or once the close has ended.
    std::atomic<bool> closed{false};
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        // Waits up to 600 ticks of 100 ms (60 s), or until the close has ended, before ending the
        // export.
        for (int tenth = 0; tenth < 600 && !closed; ++tenth)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
        bridge->audioEngine().endExportWork();
    });
    scene.reset();
    // If released is already true here, the close returned only after the 60-second release,
    // meaning it waited on the export.
    const bool heldTheClose = released;
    closed = true;
    releaser.join();
    EXPECT_FALSE(heldTheClose) << "the close waited for the export past its deadline";
}

TEST_F(SceneDelegateTest, TheMediaKeysStayOnTheSessionBusForTheLifeOfTheScene)
{
    // Never the user's own bus: the test runs under dbus-run-session.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no private session bus; run under dbus-run-session";
    const QString service = QStringLiteral("org.mpris.MediaPlayer2.tactivo");
    testing::MainQueueRunner mainQueue;
    // A separate named connection acts as the client, so the method call travels over the bus to
    // the scene's registered service.
    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("scene-client"));
    ASSERT_TRUE(client.isConnected());
    {
        auto scene = makeScene(false, true);
        scene->configureScene();
        const auto tempo = [&] { return scene->audioBridge()->subdivisionManager().currentMetronome.get().bpm(); };
        const float before = tempo();

        QDBusPendingCall pending = client.asyncCall(
            QDBusMessage::createMethodCall(service, QStringLiteral("/org/mpris/MediaPlayer2"),
                                           QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Next")));
        // Pumps the main queue so the scene can handle the call and the reply can arrive.
        ASSERT_TRUE(testing::pumpUntil(mainQueue, [&] { return pending.isFinished(); }));
        EXPECT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage) << pending.reply().errorName().toStdString();
        // Next should raise the tempo by exactly 5, e.g. from 120 to 125.
        EXPECT_TRUE(testing::pumpUntil(mainQueue, [&] { return tempo() == before + 5.0f; }))
            << "the next-track key steps the tempo";
    }
    EXPECT_FALSE(client.interface()->isServiceRegistered(service).value()) << "the name goes with the scene";
    // Closes the named client connection opened above.
    QDBusConnection::disconnectFromBus(QStringLiteral("scene-client"));
}

} // namespace
} // namespace tactivo
