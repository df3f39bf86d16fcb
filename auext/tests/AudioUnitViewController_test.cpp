#include "auext/AudioUnitViewController.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/screens/main/SubdivisionView.h"
#include "app/store/ControlType.h"
#include "app/store/EngineNotifications.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoStore.h"
#include "auext/tests/FakeExtensionBridge.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/engine/MetronomeNotificationEvent.h"
#include "core/model/Metronome.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "tests/app/store/SettingsSandbox.h"

namespace tactivo {
namespace {

bool printed(const platform::ConsoleCapture& capture, const std::string& line)
{
    const auto lines = capture.lines();
    return std::count(lines.begin(), lines.end(), line) == 1;
}

class AudioUnitViewControllerTest : public testing::SettingsSandbox {
protected:
    void TearDown() override
    {
        platform::DispatchQueue::global().waitUntilIdle();
        SettingsSandbox::TearDown();
    }

    // A controller over a fake bridge whose unit reports `unitRate`.
    std::shared_ptr<AudioUnitViewController> makeController(const std::shared_ptr<testing::FakeExtensionBridge>& bridge,
                                                            double unitRate = 44100.0,
                                                            platform::NotificationCenter* ownCenter = nullptr)
    {
        AudioUnitViewController::Options options;
        options.bridge = bridge;
        options.center = ownCenter ? ownCenter : &center;
        options.unitFactory = [this, unitRate](const AudioComponentDescription&, double) {
            if (failNextUnit)
                throw std::runtime_error("no unit");
            return std::make_shared<TactivoAudioUnit>(unitRate);
        };
        return AudioUnitViewController::make(std::move(options));
    }

    // Sounds decode on the global queue and arrive on the main queue.
    void finishSoundLoads()
    {
        platform::DispatchQueue::global().waitUntilIdle();
        mainQueue->runPending();
    }

    platform::NotificationCenter center;
    bool failNextUnit = false;
};

TEST_F(AudioUnitViewControllerTest, SetUpOnAFreshConfigurationLoadsTheDefaultMetronomeAsThePlugInAtItsOwnRate)
{
    setGlobalSampleRate(44100.0);
    auto bridge = std::make_shared<testing::FakeExtensionBridge>();
    // The host made the unit before the interface.
    bridge->setUnit(std::make_shared<TactivoAudioUnit>(96000.0));
    platform::ConsoleCapture capture;
    auto controller = makeController(bridge);

    const auto state = controller->mainStore()->state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->appInstanceTypeState.instanceType, SubdivisionManagerInstanceType::audioUnitExtension);
    EXPECT_EQ(state->appMetronomeState.metronome, Metronome::defaultMetronome());
    EXPECT_FALSE(state->savedItemsState.currentMetronomeLocation);
    EXPECT_EQ(bridge->sampleRateContext().sampleRate(), 96000.0);
    EXPECT_EQ(bridge->sampleRateContext().preferredSampleRate(), 96000.0);
    // The program's process-wide rate is not the plug-in's.
    EXPECT_EQ(getGlobalSampleRate(), 44100.0);
    EXPECT_TRUE(printed(capture, "Couldn't load default!"));
    // Loading the metronome stops the plug-in's engine.
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{"stop"}));
    EXPECT_EQ(controller->router().mainStore(), controller->mainStore());
    EXPECT_EQ(controller->router().frontController(), controller);
    EXPECT_EQ(bridge->subdivisionManager().delegate().lock(), controller);
    ASSERT_FALSE(capture.systemLogLines().empty());
    EXPECT_EQ(capture.systemLogLines().front().rfind(
                  "[default] Going to init AudioViewController with current session sample rate: ", 0),
              0u);
}

TEST_F(AudioUnitViewControllerTest, AStoredCurrentMetronomeIsLoadedWithoutTheMissingDefaultLine)
{
    Metronome stored = Metronome::defaultMetronome();
    stored.setTempo(97.0f);
    MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(stored);
    platform::ConsoleCapture capture;
    auto controller = makeController(std::make_shared<testing::FakeExtensionBridge>());
    EXPECT_EQ(controller->mainStore()->state()->appMetronomeState.metronome.bpm(), 97.0f);
    EXPECT_FALSE(printed(capture, "Couldn't load default!"));
}

// A Link session may start an instance before its interface first opens:
// the interface then takes what plays without stopping it (a stop would stop
// every peer of the session) and shows it playing. A load of anything else
// stops the engine as always.
TEST_F(AudioUnitViewControllerTest, AnInstancePlayingTheCurrentMetronomeKeepsPlayingWhenTheInterfaceOpens)
{
    Metronome stored = Metronome::defaultMetronome();
    stored.setTempo(97.0f);
    Metronome other = stored;
    other.setTimeSignatureNumerators({3});
    struct Case {
        const char* name;
        std::optional<Metronome> stored;
        std::optional<Metronome> playing; // none: stopped
        bool keepsPlaying;
    };
    // The session's tempo, which the engine follows.
    Metronome storedAtSessionTempo = stored;
    storedAtSessionTempo.setTempo(123.0f);
    const Case cases[] = {
        {"the stored metronome, at the session's tempo", stored, storedAtSessionTempo, true},
        {"the default one, none stored", std::nullopt, Metronome::defaultMetronome(), true},
        {"another metronome", stored, other, false},
        {"stopped", stored, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(*c.stored);
        else
            MetronomeUserDefaultsInterface::appGroupDefaults()->removeObject("current_metronome");
        auto bridge = std::make_shared<testing::FakeExtensionBridge>();
        SubdivisionManager& manager = bridge->subdivisionManager();
        if (c.playing) {
            manager.currentMetronome = *c.playing;
            manager.setupMetronome();
            manager.setIsPlaying(true);
        }
        auto controller = makeController(bridge);
        const auto state = controller->mainStore()->state();
        if (!c.keepsPlaying) {
            EXPECT_EQ(bridge->calls, (std::vector<std::string>{"stop"}));
            continue;
        }
        EXPECT_TRUE(bridge->calls.empty());
        EXPECT_TRUE(state->appMetronomeState.metronomeState.isPlaying);
        EXPECT_EQ(state->appMetronomeState.metronome, *c.playing);
        EXPECT_EQ(manager.currentMetronome.get(), *c.playing);
        // A metronome chosen afterwards stops it.
        controller->mainStore()->dispatch(TactivoActions::setMetronome(other));
        EXPECT_EQ(bridge->calls, (std::vector<std::string>{"stop"}));
        finishSoundLoads();
    }
}

TEST_F(AudioUnitViewControllerTest, EachCreatedUnitReplacesTheLastInTheControllerAndTheBridge)
{
    auto bridge = std::make_shared<testing::FakeExtensionBridge>();
    auto controller = makeController(bridge);
    platform::ConsoleCapture capture;

    auto first = controller->createAudioUnit({});
    auto second = controller->createAudioUnit({});
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(controller->audioUnit(), second);
    EXPECT_EQ(bridge->unit(), second);
    EXPECT_EQ(second->subdivisionManager(), bridge->sharedSubdivisionManager());
    const auto lines = capture.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Creating...."), 2);
    EXPECT_EQ(capture.systemLogLines().back(), "[default] Created audio unit with format: 44100.000000");

    failNextUnit = true;
    EXPECT_THROW(controller->createAudioUnit({}), std::runtime_error);
    EXPECT_EQ(controller->audioUnit(), second);
    EXPECT_EQ(bridge->unit(), second);
}

TEST_F(AudioUnitViewControllerTest, EachEventBecomesItsActionsAndAtMostOneNotification)
{
    auto controller = makeController(std::make_shared<testing::FakeExtensionBridge>());
    std::vector<platform::Notification> posted;
    for (const char* name : {EngineNotifications::beatChanged, EngineNotifications::subdivisionHighlight,
                             EngineNotifications::subdivisionPassed, EngineNotifications::metronomeEnding}) {
        center.addObserver(name, platform::Delivery::synchronous,
                           [&posted](const platform::Notification& note) { posted.push_back(note); });
    }
    MetronomeState beat;
    beat.curBeat = 5;

    struct Case {
        MetronomeNotificationEvent event;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        {MetronomeNotificationEvent::beatChanged(beat), {EngineNotifications::beatChanged}},
        {MetronomeNotificationEvent::highlightSubdivision("sub-1", 0.25), {EngineNotifications::subdivisionHighlight}},
        // Posted by the store's handler only, once.
        {MetronomeNotificationEvent::subdivisionPassed("sub-1", 0.1, 2), {EngineNotifications::subdivisionPassed}},
        {MetronomeNotificationEvent::metronomeStopped(), {EngineNotifications::metronomeEnding}},
        {MetronomeNotificationEvent::metronomeStarted(), {}},
    };
    for (const Case& c : cases) {
        posted.clear();
        controller->notifyOfEvent(c.event);
        std::vector<std::string> names;
        for (const auto& note : posted)
            names.push_back(note.name);
        EXPECT_EQ(names, c.names) << int(c.event.kind());
    }

    posted.clear();
    controller->notifyOfEvent(MetronomeNotificationEvent::beatChanged(beat));
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_TRUE(posted[0].value<MetronomeState>(EngineNotifications::metronomeStateKey));
    EXPECT_EQ(posted[0].value<MetronomeState>(EngineNotifications::metronomeStateKey)->curBeat, 5);
    EXPECT_EQ(controller->mainStore()->state()->appMetronomeState.metronomeState.curBeat, 5);

    posted.clear();
    controller->notifyOfEvent(MetronomeNotificationEvent::highlightSubdivision("sub-2", 0.5));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(*posted[0].value<std::string>(EngineNotifications::subdivisionIDKey), "sub-2");
    EXPECT_EQ(*posted[0].value<double>(EngineNotifications::delayKey), 0.5);

    posted.clear();
    controller->notifyOfEvent(MetronomeNotificationEvent::metronomeStopped());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].userInfo.empty());
}

TEST_F(AudioUnitViewControllerTest, ChoosingTheInternalSynthWarnsOnThePlugInsOwnScreen)
{
    auto controller = makeController(std::make_shared<testing::FakeExtensionBridge>());
    controller->view()->resize(480, 800);
    const std::string subdivisionID = Metronome::defaultMetronome().subdivisions.front().subdivisionID;
    controller->mainStore()->dispatch(
        TactivoActions::segmentedChanged(ControlType::midiInternalSynth(subdivisionID), 0));
    auto alert = std::dynamic_pointer_cast<platform::AlertController>(controller->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Warning");
    EXPECT_EQ(alert->message(), "Internal MIDI synth does not work in AUV3 version.  MIDI commands will be routed to "
                                "the external synth.");
}

// Without its sounds the plug-in plays silence while its beats light up: its
// own screen says so, above the tabs, and says nothing when they are there.
TEST_F(AudioUnitViewControllerTest, MissingClickSoundsAreToldOnThePlugInsOwnScreen)
{
    const struct {
        const char* name;
        std::filesystem::path resources;
        bool told;
    } cases[] = {
        {"the build's resources", TACTIVO_BUILD_RESOURCES_DIR, false},
        {"a resources folder without sounds", folder / "empty", true},
        {"no resources folder", folder / "nowhere", true},
    };
    std::filesystem::create_directories(folder / "empty");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("TACTIVO_RESOURCES", c.resources.c_str(), 1);
        auto controller = makeController(std::make_shared<testing::FakeExtensionBridge>());
        QWidget* view = controller->view();
        view->resize(480, 800);
        view->show();
        auto* message = view->findChild<QLabel*>("missingSounds");
        EXPECT_EQ(message && message->isVisible(), c.told);
        if (message) {
            EXPECT_EQ(message->text().toStdString(),
                      "The click sounds are missing from this installation, so the "
                      "metronome makes no sound. Reinstalling Tactivo brings them back.");
            // Above the tabs, across the plug-in's width.
            EXPECT_LT(message->geometry().bottom(), view->height() / 4);
            EXPECT_GT(message->width(), view->width() / 2);
        }
        finishSoundLoads();
    }
}

// A host unloads instances: the store and the router go with their controller,
// so nothing of them answers later changes (the library's listing reaching
// screens whose widgets are gone).
TEST_F(AudioUnitViewControllerTest, TheStoreGoesWithItsController)
{
    std::weak_ptr<TactivoStore> store;
    std::weak_ptr<RouterExtension> router;
    {
        auto controller = makeController(std::make_shared<testing::FakeExtensionBridge>());
        controller->view()->resize(480, 800);
        finishSoundLoads();
        store = controller->mainStore();
        router = controller->router().shared_from_this();
    }
    finishSoundLoads();
    EXPECT_TRUE(store.expired());
    EXPECT_TRUE(router.expired());
}

// The links of the plug-in's main screen open the same editors as the
// program's: a layer's settings, adding a layer, the time signature; a step of
// a MIDI layer opens the step editor over the instance's MIDI bridge.
TEST_F(AudioUnitViewControllerTest, EditorLinksAndStepsOpenTheirScreens)
{
    const std::string subdivisionID = Metronome::defaultMetronome().subdivisions.front().subdivisionID;
    auto midiLayer = [](const std::shared_ptr<SubdivisionManager>& manager) {
        Subdivision subdivision = manager->currentMetronome.get().subdivisions.front();
        subdivision.midiProperties.useMIDI = true;
        return TactivoActions::route(RouteTypes::showMIDIWindow(subdivision, 0, manager, [] {}));
    };
    using Action = std::function<TactivoActions(const std::shared_ptr<SubdivisionManager>&)>;
    const std::vector<std::pair<const char*, Action>> actions = {
        {"layer settings",
         [&](auto&) { return TactivoActions::linkPressed(ControlType::subdivisionInfo(subdivisionID)); }},
        {"add a layer", [](auto&) { return TactivoActions::linkPressed(ControlType::addSubdivision()); }},
        {"time signature", [](auto&) { return TactivoActions::linkPressed(ControlType::timeSignatureButton()); }},
        {"a MIDI layer's step", midiLayer},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        auto bridge = std::make_shared<testing::FakeExtensionBridge>();
        auto controller = makeController(bridge);
        controller->view()->resize(480, 800);
        finishSoundLoads();
        controller->mainStore()->dispatch(action(bridge->sharedSubdivisionManager()));
        EXPECT_NE(controller->presentedViewController(), nullptr);
    }
}

// What the user sets in one instance is the current metronome a new
// instance starts from.
TEST_F(AudioUnitViewControllerTest, EditsAreKeptAsTheCurrentMetronomeForTheNextInstance)
{
    auto first = makeController(std::make_shared<testing::FakeExtensionBridge>());
    EXPECT_FALSE(MetronomeUserDefaultsInterface::loadCurrentMetronome()) << "loading stores nothing";
    for (int press = 0; press < 5; ++press)
        first->mainStore()->dispatch(
            TactivoActions::upDownPressed(ControlType::upDown(), UpDownControlTypes::tempo, 1));
    const float edited = first->mainStore()->state()->appMetronomeState.metronome.bpm();
    ASSERT_NE(edited, Metronome::defaultMetronome().bpm());

    const auto stored = MetronomeUserDefaultsInterface::loadCurrentMetronome();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bpm(), edited);
    auto second = makeController(std::make_shared<testing::FakeExtensionBridge>());
    EXPECT_EQ(second->mainStore()->state()->appMetronomeState.metronome.bpm(), edited);
}

// Two instances in one host, each with its own centre: a beat of one
// flashes on its own screen only.
TEST_F(AudioUnitViewControllerTest, EachInstanceFlashesOnlyOnItsOwnBeats)
{
    platform::NotificationCenter otherCenter;
    auto first = makeController(std::make_shared<testing::FakeExtensionBridge>());
    auto second = makeController(std::make_shared<testing::FakeExtensionBridge>(), 44100.0, &otherCenter);
    first->view()->resize(480, 800);
    second->view()->resize(480, 800);
    finishSoundLoads();
    auto flashes = [](AudioUnitViewController& controller) {
        // The icon has no meta-object of its own for findChildren to match.
        const auto widgets = controller.view()->findChildren<QWidget*>();
        return std::count_if(widgets.begin(), widgets.end(), [](QWidget* widget) {
            auto* icon = dynamic_cast<SubdivisionIcon*>(widget);
            return icon && icon->isFlashing();
        });
    };

    const std::string subdivisionID = Metronome::defaultMetronome().subdivisions.back().subdivisionID;
    EngineNotifications::postSubdivisionHighlight(center, subdivisionID, 0.0);
    mainQueue->runPending();
    EXPECT_EQ(flashes(*first), 1);
    EXPECT_EQ(flashes(*second), 0);
}

// Two instances in one host at different rates: each follows its own unit,
// reloads only when its own rate changes, and decodes its sounds at its rate.
TEST_F(AudioUnitViewControllerTest, TwoInstancesAtDifferentRatesEachReloadOnlyOnTheirOwnChange)
{
    auto first = std::make_shared<testing::FakeExtensionBridge>();
    auto second = std::make_shared<testing::FakeExtensionBridge>();
    auto at44100 = makeController(first, 44100.0);
    auto at48000 = makeController(second, 48000.0);
    at44100->createAudioUnit({});
    at48000->createAudioUnit({});
    finishSoundLoads();
    first->calls.clear();
    second->calls.clear();

    // Both bridges started at 44100 Hz; the second's unit came later at 48000.
    const auto start = TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none);
    at48000->mainStore()->dispatch(start);
    EXPECT_EQ(second->calls, (std::vector<std::string>{"stop", "start 0 solo -1 -1"}));
    EXPECT_TRUE(first->calls.empty());

    second->calls.clear();
    at44100->mainStore()->dispatch(start);
    EXPECT_EQ(first->calls, (std::vector<std::string>{"start 0 solo -1 -1"}));
    at48000->mainStore()->dispatch(start);
    EXPECT_EQ(second->calls, (std::vector<std::string>{"start 0 solo -1 -1"}));

    EXPECT_EQ(first->sampleRateContext().sampleRate(), 44100.0);
    EXPECT_EQ(second->sampleRateContext().sampleRate(), 48000.0);

    finishSoundLoads();
    for (const auto& [bridge, rate] : {std::pair{first, 44100.0}, std::pair{second, 48000.0}}) {
        SCOPED_TRACE(rate);
        const Metronome metronome = bridge->subdivisionManager().currentMetronome.get();
        ASSERT_FALSE(metronome.subdivisions.empty());
        const auto buffers = bridge->subdivisionManager().pcmBuffers(metronome.subdivisions.front().subdivisionID);
        ASSERT_TRUE(buffers && !buffers->empty());
        for (const auto& buffer : *buffers) {
            ASSERT_TRUE(buffer);
            EXPECT_GT(buffer->frameLength(), 0u);
            EXPECT_EQ(buffer->format().sampleRate(), rate);
        }
    }
}

} // namespace
} // namespace tactivo
