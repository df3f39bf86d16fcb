/*
 * Sets up and tears down the program's main window and everything behind it. The constructor wires
 * the tab pages, audio bridge and event bridge. configureScene then builds the store, loads the
 * saved metronome and either opens the window or, with no window scene, lists the store and starts
 * audio at once. Seven menu commands reach the store through notifications whose names, indexes
 * and handlers must stay in the same order. Window and application state changes stop or restart
 * audio. The destructor stops audio and waits, under one deadline, for exports and queued writes.
 */
#include "app/shell/SceneDelegate.h"

#include "app/effects/AudioSessionEvents.h"
#include "app/documents/PlaylistDocument.h"
#include "app/effects/DocumentTracker.h"
#include "app/effects/FileSystemMiddleware.h"
#include "app/effects/EngineEventBridge.h"
#include "app/effects/HeldDocumentTracker.h"
#include "app/effects/MediaKeys.h"
#include "app/effects/UsageInterface.h"
#include "app/effects/UsageMiddleware.h"
#include "app/inspector/InspectorScreenView.h"
#include "app/screens/main/MetronomeMainViewController.h"
#include "app/screens/wheel/CircleScreenHost.h"
#include "app/screens/wheel/CircleScreenView.h"
#include "app/settings/SettingsScreenView.h"
#include "app/shell/AppStoreAssembly.h"
#include "app/keyboard/KeyCommandController.h"
#include "app/shell/ProgramEngineBridge.h"
#include "app/shell/RouteScreenBuilder.h"
#include "app/shell/TabShellRouter.h"
#include "app/store/SettingsProvider.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoStore.h"
#include "core/host/MetronomeAudioEngine.h"
#include "core/host/MetronomeToEngineBridge.h"
#include "core/engine/SubdivisionManager.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MprisMediaPlayer.h"
#include "platform/ui/DoubleClickGuard.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QScreen>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace tactivo {

namespace {

constexpr const char* loadVersionKey = "modernLoadVersion";

// A manager at the tempo of the metronome the scene will load: the bridge
// makes Link at it, so no session ever carries a blank metronome's.
std::shared_ptr<SubdivisionManager> managerAtStartingTempo()
{
    // If the saved metronome's tempo is not finite or not positive, the manager keeps its own
    // initial tempo rather than taking that value.
    const std::optional<Metronome> current = MetronomeUserDefaultsInterface::loadCurrentMetronome();
    const float tempo = (current ? *current : Metronome::defaultMetronome()).bpm();
    auto manager = std::make_shared<SubdivisionManager>();
    if (std::isfinite(tempo) && tempo > 0.0f)
        manager->currentMetronome.modify([tempo](Metronome& metronome) { metronome.setTempo(tempo); });
    return manager;
}

// The platform's names of the audio file types a sample may have, in the
// order the picker offers them.
const std::vector<std::string>& sampleContentTypes()
{
    static const std::vector<std::string> types{
        "com.microsoft.waveform-audio", "public.aiff-audio",         "public.mpeg-4", "public.mp3",
        "com.apple.m4a-audio",          "com.apple.coreaudio-format"};
    return types;
}

} // namespace

// Index order matters: makeWindow binds menu items to names[0] to names[6], and
// subscribeToMenuCommands pairs each name with the handler at the same index.
const std::vector<std::string>& SceneDelegate::menuNotificationNames()
{
    static const std::vector<std::string> names{
        "com.quorbel.Tactivo.menu.newMetronome",    "com.quorbel.Tactivo.menu.saveMetronome",
        "com.quorbel.Tactivo.menu.exportMetronome", "com.quorbel.Tactivo.menu.importMetronome",
        "com.quorbel.Tactivo.menu.importSample",    "com.quorbel.Tactivo.menu.help",
        "com.quorbel.Tactivo.menu.walkthrough",
    };
    return names;
}

SceneDelegate::SceneDelegate() : SceneDelegate(Options{})
{ }

SceneDelegate::SceneDelegate(Options options)
    : options_(std::move(options)), router_(options_.router), audioBridge_(options_.audioBridge)
{
    // Options may supply their own router and audio bridge; otherwise defaults are made here.
    // Every page builder is installed either way.
    if (!router_)
        router_ = std::make_shared<TabShellRouter>();
    router_->setPageBuilder(TabShellRouter::Tab::metronome,
                            [](const std::shared_ptr<TactivoStore>& store, const std::shared_ptr<SubdivisionManager>&) {
                                return makeMainScreen(store);
                            });
    router_->setPageBuilder(TabShellRouter::Tab::wheel, [](const std::shared_ptr<TactivoStore>& store,
                                                           const std::shared_ptr<SubdivisionManager>& manager) {
        return makeWheelScreen(store, manager);
    });
    router_->setPageBuilder(TabShellRouter::Tab::inspector, [](const std::shared_ptr<TactivoStore>& store,
                                                               const std::shared_ptr<SubdivisionManager>& manager) {
        return makeInspectorScreen(store, manager);
    });
    if (!audioBridge_)
        audioBridge_ = std::make_shared<MetronomeToEngineBridge>(nullptr, nullptr, managerAtStartingTempo());
    // The settings page holds the bridge weakly, so the router's page builders do not keep the
    // audio bridge alive.
    router_->setPageBuilder(
        TabShellRouter::Tab::settings,
        [bridge = std::weak_ptr<MetronomeToEngineBridge>(audioBridge_)](
            const std::shared_ptr<TactivoStore>& store, const std::shared_ptr<SubdivisionManager>& manager) {
            return makeSettingsScreen(store, manager, bridge);
        });
    engineBridge_ = std::make_shared<ProgramEngineBridge>(audioBridge_);
    // The lambda reads mainStore_ each time it is called. The event bridge therefore sees the
    // store that configureScene makes later, and sees null before that.
    eventBridge_ = std::make_shared<EngineEventBridge>([this] { return mainStore_; });
}

SceneDelegate::~SceneDelegate()
{
    // The deadline is taken first, so the export sweep and the queued writes share one time budget
    // rather than each getting its own.
    const auto deadline = std::chrono::steady_clock::now() + queuedWritesLimit;
    for (const auto& token : subscriptions_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    // Quitting, SIGTERM and closing the window all end here: a run still
    // playing counts as one ended by STOP.
    if (usage_)
        usage_->programWillEnd();
    if (audioBridge_) {
        // The exports folder is in the library, which may not answer: its
        // sweep has the close's deadline too.
        audioBridge_->audioEngine().endExports(deadline);
        audioBridge_->stop();
    }
    // The window's widgets go before the router's controllers that made them.
    window_.reset();
    // An edit the window showed is not lost to the process ending under its save.
    finishQueuedWrites(deadline);
}

// All three waits run even when an earlier one fails, so each gets its chance before the deadline.
// The log names only the unfinished kinds: for example, only unfinished playlist saves log "ending
// before these writes finished: playlist saves".
bool SceneDelegate::finishQueuedWrites(std::chrono::steady_clock::time_point deadline)
{
    const bool library = FileSystemMiddleware::waitForLibraryWrites(deadline);
    const bool playlists = PlaylistDocument::waitForSaves(deadline);
    const bool moves = DocumentTracker::waitForMigrations(deadline);
    if (library && playlists && moves)
        return true;
    platform::SystemLog::log("storage", std::string("ending before these writes finished:") +
                                            (library ? "" : " stored items") + (playlists ? "" : " playlist saves") +
                                            (moves ? "" : " moves between the stores"));
    return false;
}

void SceneDelegate::configureScene(const std::optional<std::string>& shortcutItem)
{
    // Defaults are registered before anything reads settings: the store assembly, the audio set-up
    // and the background checks all do.
    SettingsProvider::registerDefaults();

    AppStoreAssembly parts;
    parts.subdivisionManager = audioBridge_->sharedSubdivisionManager();
    parts.router = router_;
    parts.engineBridge = engineBridge_;
    parts.watchBridge = audioBridge_;
    // The MIDI step editor listens to the engine's MIDI input.
    router_->screens()->setMIDIBridge(std::shared_ptr<MIDIBridge>(audioBridge_, &audioBridge_->midiBridge()));
    parts.screens = RouteScreenBuilder::editorScreens(parts.subdivisionManager, router_);
    if (options_.mediaControls) {
        mediaPlayer_ = std::make_shared<platform::MprisMediaPlayer>();
        parts.remoteCommands = mediaPlayer_;
        parts.nowPlaying = mediaPlayer_;
    }
    parts.audioSessionCenter = &platform::NotificationCenter::defaultCenter();
    documentTracker_ = std::make_shared<HeldDocumentTracker>(options_.documentTracker ? options_.documentTracker
                                                                                      : DocumentTracker::create());
    parts.documentTracker = documentTracker_;
    // The store assembly fills mediaKeys, audioSessionEvents and usage, which are kept here
    // afterwards. Usage must be set before the destructor can report the run's end.
    mainStore_ = makeMainStore(parts);
    mediaKeys_ = parts.mediaKeys;
    audioSessionEvents_ = parts.audioSessionEvents;
    usage_ = parts.usage;

    UsageInterface::shared();
    UsageInterface::setupDatabase();

    // Without a window nothing is painted, so audio starts now. With a window, audio waits for the
    // first paint.
    if (!options_.windowScene)
        initializeAudio();
    // What an export killed with the program left behind.
    audioBridge_->audioEngine().removeStaleExportFiles();
    // This runs after mainStore_ exists; otherwise loadInitialState would set the delegate and
    // then return without loading the metronome.
    loadInitialState();
    const bool firstLaunch = checkLaunchVersion(options_.bundleVersion);

    // The window is made only after the store exists, because its menu and key commands capture
    // mainStore_. launchAudioPending_ is set so that settleAfterFirstPaint starts audio once.
    if (options_.windowScene) {
        makeWindow();
        router_->setWindow(window_.get());
        router_->rebuildTabs(audioBridge_->sharedSubdivisionManager());
        window_->setMinimumSize(100, 100);
        window_->show();
        launchAudioPending_ = true;
        settleAfterFirstPaint();
    } else {
        listStore();
    }
    // On a first launch the walkthrough is routed after the window is shown.
    if (firstLaunch)
        router_->route(RouteTypes::walkthrough());

    subscribeToMenuCommands();
    // Subscriptions and the shortcut come last: the shortcut dispatches to the store, which must
    // hold the loaded metronome by then.
    if (shortcutItem)
        handleShortcutItem(*shortcutItem);
}

void SceneDelegate::initializeAudio()
{
    // Set up now, the launch's own set-up has nothing left to do.
    launchAudioPending_ = false;
    // Missing shared defaults mean audio does not mix with other programs. An initializeAudio
    // option replaces the engine's own set-up.
    const auto defaults = sharedDefaults();
    const bool mixWithOthers = defaults && defaults->boolForKey("mixWithOthers");
    if (options_.initializeAudio)
        options_.initializeAudio(mixWithOthers);
    else
        audioBridge_->audioEngine().initializeAudio(mixWithOthers, false, -1);
}

void SceneDelegate::loadInitialState()
{
    // The delegate is set even without a store, so engine events reach the event bridge either
    // way.
    audioBridge_->subdivisionManager().setDelegate(eventBridge_);
    if (!mainStore_)
        return;
    const auto defaults = sharedDefaults();
    // The master volume is 0 when there are no shared defaults. A missing saved metronome clears
    // the current location before the default metronome is set.
    mainStore_->dispatch(TactivoActions::setMasterVolume(defaults ? defaults->floatForKey("masterVolume") : 0.0f));
    if (auto metronome = MetronomeUserDefaultsInterface::loadCurrentMetronome()) {
        mainStore_->dispatch(TactivoActions::setMetronome(*metronome));
    } else {
        mainStore_->dispatch(TactivoActions::setCurrentMetronomeLocation(std::nullopt));
        mainStore_->dispatch(TactivoActions::setMetronome(Metronome::defaultMetronome()));
    }
}

bool SceneDelegate::checkLaunchVersion(const std::optional<std::string>& bundleVersion)
{
    // The version must parse in full to be stored. For example, "42" stores 42, but "1.2" parses
    // only its leading 1, so the key is removed instead. With no bundle version, "1" is used.
    const std::string text = bundleVersion.value_or("1");
    std::optional<std::int64_t> number;
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size())
        number = parsed;

    const auto standard = platform::UserDefaults::standard();
    if (!standard)
        return false;
    const std::int64_t previous = standard->integerForKey(loadVersionKey);
    if (number)
        standard->set(loadVersionKey, platform::PropertyList(*number));
    else
        standard->removeObject(loadVersionKey);
    standard->synchronize();
    // It counts as a first launch when the value read before this launch's write was 0. With no
    // standard defaults it never counts as one.
    return previous == 0;
}

void SceneDelegate::makeWindow()
{
    window_ = std::make_unique<QMainWindow>();
    window_->setObjectName("tactivoWindow");
    window_->setWindowTitle(QStringLiteral("Tactivo"));
    // A phone-shaped window, but never taller than the screen: on a 768-pixel
    // display the tab bar would otherwise sit below its edge.
    QSize size(480, 800);
    // For example, a screen whose available area is 1366×728 gives a 480×728 window.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    window_->resize(size);
    window_->installEventFilter(this);
    platform::DoubleClickGuard::install();

    auto post = [](const std::string& name) {
        return [name] { platform::NotificationCenter::defaultCenter().post(name); };
    };
    const auto& names = menuNotificationNames();
    QMenu* file = window_->menuBar()->addMenu(QStringLiteral("&File"));
    QObject::connect(file->addAction(QStringLiteral("&New Metronome"), QKeySequence::New), &QAction::triggered,
                     post(names[0]));
    QObject::connect(file->addAction(QStringLiteral("&Save Metronome…"), QKeySequence::Save), &QAction::triggered,
                     post(names[1]));
    QObject::connect(file->addAction(QStringLiteral("&Export Metronome…"), QKeySequence(QStringLiteral("Ctrl+E"))),
                     &QAction::triggered, post(names[2]));
    QObject::connect(file->addAction(QStringLiteral("&Import Metronome…"), QKeySequence::Open), &QAction::triggered,
                     post(names[3]));
    QObject::connect(file->addAction(QStringLiteral("Import &Sample…")), &QAction::triggered, post(names[4]));
    file->addSeparator();
    // The settings screen's export buttons, for a desktop that has the menu bar at hand.
    auto press = [this](ControlType control) {
        // Each menu action dispatches to the store current at trigger time, and nothing if there
        // is none yet.
        return [this, control] {
            if (mainStore_)
                mainStore_->dispatch(TactivoActions::buttonPressed(control));
        };
    };
    QObject::connect(file->addAction(QStringLiteral("Export &Audio…")), &QAction::triggered,
                     press(ControlType::exportAudio()));
    QObject::connect(file->addAction(QStringLiteral("Export M&IDI…")), &QAction::triggered,
                     press(ControlType::exportMIDI()));
    file->addSeparator();
    QObject::connect(file->addAction(QStringLiteral("&Quit"), QKeySequence::Quit), &QAction::triggered,
                     [] { QApplication::quit(); });
    QMenu* help = window_->menuBar()->addMenu(QStringLiteral("&Help"));
    QObject::connect(help->addAction(QStringLiteral("Tactivo &Help"), QKeySequence::HelpContents), &QAction::triggered,
                     post(names[5]));
    QObject::connect(help->addAction(QStringLiteral("&Walkthrough")), &QAction::triggered, post(names[6]));

    keyCommands_ = std::make_shared<KeyCommandController>(KeyCommandController::metronomeScreenCommands());
    keyCommands_->mainStore = mainStore_;
    if (mainStore_)
        keyCommands_->dispatch = mainStore_->dispatchFunction();
    auto* keys = new KeyboardEventFilter(window_.get(), keyCommands_);
    window_->installEventFilter(keys);
    // The quit key reaches the menu's Quit also while a picker or a dialog
    // holds the keyboard.
    QPointer<QAction> quit;
    // The Quit action is found by its text, so renaming its menu label would break the quit key. A
    // QPointer guards the closure against the action being deleted.
    for (QAction* action : file->actions())
        if (action->text() == QStringLiteral("&Quit"))
            quit = action;
    keys->watchApplication([quit] {
        if (quit)
            quit->trigger();
    });

    // A desktop program is active whenever one of its windows has the focus;
    // only coming back from being minimised or hidden counts as returning
    // to the foreground, so a focus change does not set the audio up again.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only a hidden or suspended application stops the metronome here. Coming back is handled
        // by the window's un-minimise in eventFilter.
        if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
            sceneDidEnterBackground();
    });
}

namespace {

// A window the platform never exposes (started hidden or minimised) still
// gets its saved lists and its audio.
constexpr int unpaintedSettleDelayMilliseconds = 2000;

// Runs `painted` once, on the turn after the first paint of any of the
// window's widgets.
class FirstPaintWatch : public QObject {
public:
    // The filter is installed application-wide, because the first paint may arrive at any child
    // widget of the window rather than at the window itself.
    FirstPaintWatch(QWidget* window, std::function<void()> painted, QObject* parent)
        : QObject(parent), window_(window), painted_(std::move(painted))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // After the first matching paint the filter is removed and `painted` is queued for the
        // next event-loop turn, so it never runs inside the paint itself.
        if (!seen_ && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == window_) {
                seen_ = true;
                QCoreApplication::instance()->removeEventFilter(this);
                QTimer::singleShot(0, this, painted_);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    std::function<void()> painted_;
    bool seen_ = false;
};

} // namespace

// The settle runs from both the first paint and the fallback timer, so it can run twice. The
// exchange in initializeLaunchAudio keeps audio set-up to the first run.
void SceneDelegate::settleAfterFirstPaint()
{
    // After the paint: the listing's own work on this thread and opening the
    // audio device (a fifth of the time to the first paint) wait until the
    // window is drawn. Nothing on it plays before the musician can see it.
    const auto settle = [this] {
        listStore();
        initializeLaunchAudio();
    };
    // Parented to the delegate, so the watch is deleted with it; the timer, tied to `this`, does
    // not fire after the delegate is gone.
    new FirstPaintWatch(window_.get(), settle, this);
    QTimer::singleShot(unpaintedSettleDelayMilliseconds, this, settle);
}

void SceneDelegate::initializeLaunchAudio()
{
    // Clears the flag while reading it. The first caller wins, and later calls, or calls after
    // initializeAudio already ran, return at once.
    if (!std::exchange(launchAudioPending_, false))
        return;
    // A run started meanwhile (a quick action, an activity) set the audio up
    // itself: setting it up again would silence it.
    if (!audioBridge_->isRunning())
        initializeAudio();
}

void SceneDelegate::listStore()
{
    // Releasing the held tracker lets the saved-items listing proceed. With no tracker this does
    // nothing.
    if (documentTracker_)
        documentTracker_->release();
}

bool SceneDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Only changes into or out of the minimised state count. Maximising or going full screen
    // neither stops nor restarts audio.
    if (watched == window_.get() && event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool minimized = window_->windowState() & Qt::WindowMinimized;
        if (minimized && !(change->oldState() & Qt::WindowMinimized))
            sceneDidEnterBackground();
        else if (!minimized && (change->oldState() & Qt::WindowMinimized))
            sceneDidBecomeActive();
    }
    return QObject::eventFilter(watched, event);
}

void SceneDelegate::subscribeToMenuCommands()
{
    using Handler = std::function<void(TactivoStore&)>;
    // The handlers must stay in menuNotificationNames' order: for example, index 4 is the sample
    // import, which opens a picker for the sample content types.
    const std::vector<Handler> handlers{
        [](TactivoStore& store) {
            store.dispatch(TactivoActions::setCurrentMetronomeLocation(std::nullopt));
            store.dispatch(TactivoActions::setMetronome(Metronome::defaultMetronome()));
        },
        [](TactivoStore& store) {
            store.dispatch(TactivoActions::buttonPressed(ControlType::showSaveMetronomeWindow(std::nullopt)));
        },
        [this](TactivoStore& store) {
            store.dispatch(TactivoActions::exportMetronomeItem(
                AnyMetronomeItem(audioBridge_->subdivisionManager().currentMetronome.get()), std::any()));
        },
        [](TactivoStore& store) {
            store.dispatch(TactivoActions::route(RouteTypes::presentOpenFileViewController({metronomeDocumentType})));
        },
        [](TactivoStore& store) {
            store.dispatch(TactivoActions::route(RouteTypes::presentOpenFileViewController(sampleContentTypes())));
        },
        [](TactivoStore& store) { store.dispatch(TactivoActions::route(RouteTypes::help())); },
        [](TactivoStore& store) { store.dispatch(TactivoActions::route(RouteTypes::walkthrough())); },
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto& names = menuNotificationNames();
    for (std::size_t index = 0; index < names.size(); ++index) {
        // Synchronous delivery runs the handler inside the post, that is, inside the menu action's
        // trigger. A notification arriving before a store exists does nothing.
        subscriptions_.push_back(center.addObserver(names[index], platform::Delivery::synchronous,
                                                    [this, handler = handlers[index]](const platform::Notification&) {
                                                        if (mainStore_)
                                                            handler(*mainStore_);
                                                    }));
    }
}

void SceneDelegate::sceneDidBecomeActive()
{
    // Audio is set up again only when it is not running, so returning from minimised does not
    // restart a run that played on in the background.
    if (!audioBridge_->isRunning())
        initializeAudio();
}

void SceneDelegate::sceneDidEnterBackground()
{
    const auto defaults = sharedDefaults();
    // With playInBackground on, leaving the foreground lets the metronome keep playing; otherwise
    // a stop command is sent.
    if (defaults && defaults->boolForKey("playInBackground"))
        return;
    if (mainStore_)
        mainStore_->dispatch(TactivoActions::sendMetronomeStopCommand());
}

void SceneDelegate::continueUserActivity(const std::string& activityType)
{
    // The widget's own activity type starts nothing; any other activity starts the metronome with
    // no input type.
    if (activityType == widgetActivityType)
        return;
    if (mainStore_)
        mainStore_->dispatch(TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none));
}

bool SceneDelegate::handleShortcutItem(const std::string& type)
{
    // Returns true for the start-metronome shortcut even when there is no store to toggle. Any
    // other type returns false and does nothing.
    if (type != shortcutStartMetronome)
        return false;
    if (mainStore_)
        mainStore_->dispatch(TactivoActions::sendMetronomeToggleCommand());
    return true;
}

void SceneDelegate::openURLContexts(const std::vector<std::filesystem::path>& urls)
{
    // Each file is dispatched as its own import action, in the order given. With no store every
    // file is skipped.
    for (const auto& url : urls) {
        if (mainStore_)
            mainStore_->dispatch(TactivoActions::importFile(url));
    }
}

} // namespace tactivo
