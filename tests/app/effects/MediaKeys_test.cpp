/*
 * Tests two effect objects that turn outside events into store actions: media keys, which answer
 * remote commands and fill the lock-screen now-playing info, and audio-session events, which react
 * to route, interruption and silent-fallback notifications. In both fixtures the outside event
 * comes from a separate thread that is joined before any check. The actions themselves only appear
 * after the test runs the main queue by hand. Each dispatched action is recorded as its
 * description string, so expectations compare plain text.
 */
#include "app/effects/AudioSessionEvents.h"
#include "app/effects/MediaKeys.h"
#include "core/host/MetronomeBridge.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/support/MainQueueRunner.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tactivo {
namespace {

using platform::RemoteCommand;
using platform::RemoteCommandStatus;

class FakeBridge : public MetronomeBridge {
public:
    SubdivisionManager& subdivisionManager() override { return manager; }
    // Throws so that any use of MIDI by media keys fails the test loudly.
    MIDIBridge& midiBridge() override { throw std::logic_error("no MIDI in this test"); }
    void start(MetronomeInputType, bool, std::int64_t, std::int64_t) override { }
    void stop() override { }
    double getSampleRate() override { return 48000.0; }

    // Manual drain mode keeps the manager from draining events on its own while a test runs.
    SubdivisionManager manager{SubdivisionManager::EventDrainMode::manual};
};

// Command center that keeps every registered handler and the last enabled flag per command, so
// tests can fire commands and check what was enabled.
class RecordingCommandCenter : public platform::RemoteCommandCenter {
public:
    void addTarget(RemoteCommand command, Handler handler) override { handlers[command].push_back(std::move(handler)); }
    void setEnabled(RemoteCommand command, bool enabled) override { this->enabled[command] = enabled; }

    // Sends the command as the desktop would, from a thread of its own.
    RemoteCommandStatus send(RemoteCommand command)
    {
        // Stays commandFailed when no handler was registered for the command; otherwise the last
        // handler's answer wins.
        RemoteCommandStatus status = RemoteCommandStatus::commandFailed;
        // Capturing by reference is sound only because the thread is joined before status is read.
        std::thread([&] {
            for (auto& handler : handlers[command])
                status = handler();
        }).join();
        return status;
    }

    std::map<RemoteCommand, std::vector<Handler>> handlers;
    std::map<RemoteCommand, bool> enabled;
};

// Keeps every now-playing value it is given, in order, including empty ones, so tests can look at
// the first and the last.
class RecordingNowPlaying : public platform::NowPlayingInfoCenter {
public:
    void setNowPlayingInfo(const std::optional<platform::NowPlayingInfo>& info) override { shown.push_back(info); }
    std::vector<std::optional<platform::NowPlayingInfo>> shown;
};

class MediaKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dispatch hook must be set before setupRemoteCommands, since the registered handlers
        // go through it.
        keys->dispatch = [this](const TactivoActions& action) { dispatched.push_back(action.description()); };
        keys->audioBridge = bridge;
        keys->nowPlayingCenter = nowPlaying;
        keys->setupRemoteCommands(center);
    }

    // Reads a copy of the current metronome, changes its tempo and writes it back, because the
    // stored value is replaced whole, not edited in place.
    void setTempo(float bpm)
    {
        Metronome metronome = bridge->manager.currentMetronome.get();
        metronome.setTempo(bpm);
        bridge->manager.currentMetronome.set(metronome);
    }

    // Owns the main queue for the test; actions queued by the code under test wait here until
    // runPending or advance is called.
    testing::MainQueueRunner mainQueue;
    std::shared_ptr<FakeBridge> bridge = std::make_shared<FakeBridge>();
    std::shared_ptr<MediaKeys> keys = std::make_shared<MediaKeys>();
    std::shared_ptr<RecordingNowPlaying> nowPlaying = std::make_shared<RecordingNowPlaying>();
    RecordingCommandCenter center;
    std::vector<std::string> dispatched;
};

TEST_F(MediaKeysTest, CommandsAnswerAtOnceAndDispatchTheirActionOnTheMainQueue)
{
    struct Case {
        RemoteCommand command;
        std::string action;
    };
    const std::vector<Case> cases{
        {RemoteCommand::play, "sendMetronomeStartCommand(inputType: none)"},
        {RemoteCommand::pause, "sendMetronomeStopCommand"},
        {RemoteCommand::stop, "sendMetronomeStopCommand"},
        {RemoteCommand::togglePlayPause, "sendMetronomeToggleCommand"},
        {RemoteCommand::nextTrack, "upDownPressed(type: upDown, upDownType: tempo, value: 5)"},
        {RemoteCommand::previousTrack, "upDownPressed(type: upDown, upDownType: tempo, value: -5)"},
    };
    // Each command must return success while its action is still queued, then produce exactly that
    // one action once the main queue runs.
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.action);
        dispatched.clear();
        EXPECT_EQ(center.send(entry.command), RemoteCommandStatus::success);
        EXPECT_TRUE(dispatched.empty());
        mainQueue->runPending();
        EXPECT_EQ(dispatched, std::vector<std::string>{entry.action});
    }
    // Skipping tracks is reused as tempo up and down by 5, so both of those commands have to be
    // turned on.
    EXPECT_TRUE(center.enabled[RemoteCommand::nextTrack]);
    EXPECT_TRUE(center.enabled[RemoteCommand::previousTrack]);
}

// A missing dispatch hook stands for a store that does not exist yet; the command is still
// reported as a success.
TEST_F(MediaKeysTest, CommandsBeforeTheStoreExistsDoNothingButSucceed)
{
    keys->dispatch = nullptr;
    EXPECT_EQ(center.send(RemoteCommand::play), RemoteCommandStatus::success);
    mainQueue->runPending();
    EXPECT_TRUE(dispatched.empty());
}

TEST_F(MediaKeysTest, TempoTextIsWholeWithoutFractionOtherwiseShortest)
{
    // Whole values print without a decimal point, others in the shortest form that reads back the
    // same; 100.1f prints as "100.1" even though the float is not exact.
    const std::vector<std::pair<float, std::string>> cases{{120.0f, "120"},   {92.5f, "92.5"},   {0.0f, "0"},
                                                           {60.25f, "60.25"}, {100.1f, "100.1"}, {-2.0f, "-2"}};
    for (const auto& [bpm, text] : cases) {
        setTempo(bpm);
        EXPECT_EQ(keys->nowPlayingTempoText(), text);
    }
    // With no bridge there is no metronome to read, so the text falls back to "0".
    keys->audioBridge.reset();
    EXPECT_EQ(keys->nowPlayingTempoText(), "0");
}

// Two queued updates both read the tempo when they run, not when they were asked for, so both show
// 125 and not 120 and then 125.
TEST_F(MediaKeysTest, NowPlayingIsReadWhenTheUpdateRunsAndTheLastWins)
{
    setTempo(120.0f);
    keys->updateNowPlayingInfo();
    setTempo(125.0f);
    keys->updateNowPlayingInfo();
    EXPECT_TRUE(nowPlaying->shown.empty());
    mainQueue->runPending();
    ASSERT_EQ(nowPlaying->shown.size(), 2u);
    EXPECT_EQ(nowPlaying->shown.back()->title, "Tactivo");
    EXPECT_EQ(nowPlaying->shown.back()->artist, "125 bpm");
    EXPECT_EQ(nowPlaying->shown.front()->artist, "125 bpm");

    // Without a bridge the update still runs and shows "0 bpm".
    keys->audioBridge.reset();
    keys->updateNowPlayingInfo();
    mainQueue->runPending();
    EXPECT_EQ(nowPlaying->shown.back()->artist, "0 bpm");
}

class AudioSessionEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        events->dispatch = [this](const TactivoActions& action) { dispatched.push_back(action.description()); };
        events->registerAudioSessionNotifications(notifications);
    }

    // Posted from another thread, as devices and the platform do.
    std::vector<std::string> post(const std::string& name, platform::UserInfo userInfo)
    {
        dispatched.clear();
        std::thread([&] { notifications.post(name, userInfo); }).join();
        EXPECT_TRUE(dispatched.empty());
        mainQueue->runPending();
        return dispatched;
    }

    testing::MainQueueRunner mainQueue;
    // Captures console output for tests that count log lines.
    platform::ConsoleCapture console;
    platform::NotificationCenter notifications;
    std::shared_ptr<AudioSessionEvents> events = std::make_shared<AudioSessionEvents>();
    std::vector<std::string> dispatched;
};

const std::vector<std::string> stops{"sendMetronomeStopCommand"};
const std::vector<std::string> none{};

TEST_F(AudioSessionEventsTest, DevicesThatComeOrGoStopTheMetronome)
{
    using Reason = platform::AudioSession::RouteChangeReason;
    const char* key = platform::AudioSession::routeChangeReasonKey;
    const char* name = platform::AudioSession::routeChangeNotification;
    // The two named device reasons stop the metronome, and so does a bare unsigned 64-bit 2. A 4,
    // a category change, a string "2", a signed -2 or a missing key do nothing, so only the
    // unsigned 64-bit type is read.
    EXPECT_EQ(post(name, {{key, Reason::oldDeviceUnavailable}}), stops);
    EXPECT_EQ(post(name, {{key, Reason::newDeviceAvailable}}), stops);
    EXPECT_EQ(post(name, {{key, std::uint64_t{2}}}), stops);
    EXPECT_EQ(post(name, {{key, Reason::categoryChange}}), none);
    EXPECT_EQ(post(name, {{key, std::uint64_t{4}}}), none);
    EXPECT_EQ(post(name, {{key, std::string("2")}}), none);
    EXPECT_EQ(post(name, {{key, -2}}), none);
    EXPECT_EQ(post(name, {}), none);
}

TEST_F(AudioSessionEventsTest, TheEngineOwnActivationOnTheMainThreadDoesNotStopIt)
{
    // Posted straight from the test's own thread, the one that runs the main queue, rather than
    // from a worker thread; even a new device then dispatches nothing.
    notifications.post(platform::AudioSession::routeChangeNotification,
                       {{platform::AudioSession::routeChangeReasonKey,
                         platform::AudioSession::RouteChangeReason::newDeviceAvailable}});
    mainQueue->runPending();
    EXPECT_TRUE(dispatched.empty());
}

TEST_F(AudioSessionEventsTest, BeganInterruptionStopsEndedNeverRestartsSuspendedIsIgnored)
{
    const char* name = AudioSessionEvents::interruptionNotification;
    const char* type = AudioSessionEvents::interruptionTypeKey;
    const char* suspended = AudioSessionEvents::interruptionWasSuspendedKey;
    // Type 1 stops whether the suspended flag is missing or 0; with that flag set to 1 it is
    // ignored. Type 0 never restarts, even with an option key. A string type or no type does
    // nothing.
    EXPECT_EQ(post(name, {{type, std::uint64_t{1}}}), stops);
    EXPECT_EQ(post(name, {{type, std::uint64_t{1}}, {suspended, std::uint64_t{0}}}), stops);
    EXPECT_EQ(post(name, {{type, std::uint64_t{1}}, {suspended, std::uint64_t{1}}}), none);
    EXPECT_EQ(post(name, {{type, std::uint64_t{0}}, {AudioSessionEvents::interruptionOptionKey, std::uint64_t{1}}}),
              none);
    EXPECT_EQ(post(name, {{type, std::string("1")}}), none);
    EXPECT_EQ(post(name, {}), none);
    const auto lines = console.lines();
    // The count of six "Interrupt" lines matches the six posts above, and three of them also log
    // "Interruption:".
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Interrupt"), 6);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Interruption:"), 3);
}

TEST_F(AudioSessionEventsTest, PlayingSilentlyIsShownInAnAlertThatSaysWhetherADeviceWentAway)
{
    const char* name = platform::AudioSession::silentFallbackNotification;
    const std::string lost = "The sound device went away and no other could be opened, so the metronome has no "
                             "sound. Start it again once the sound device is back.";
    const std::string neverOpened = "The sound device could not be opened, so the metronome has no sound. Start it "
                                    "again once the sound device is available.";
    struct Case {
        const char* label;
        std::optional<bool> afterLoss;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a device had opened and went away", true, lost},
        {"no device ever opened", false, neverOpened},
        {"a poster that does not say", std::nullopt, neverOpened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The reasons text is always set and is expected back in parentheses after the message;
        // only the after-loss flag changes per case.
        platform::UserInfo info = {{platform::AudioSession::silentFallbackReasonsKey, std::string("jack: no answer")}};
        if (c.afterLoss)
            info[platform::AudioSession::silentFallbackAfterLossKey] = *c.afterLoss;
        // A true flag chooses the device-lost text. A false flag or a missing one both choose the
        // never-opened text.
        EXPECT_EQ(post(name, info),
                  std::vector<std::string>{"route(type: showAlert(title: \"No Sound Device\", message: \"" + c.message +
                                           " (jack: no answer)\"))"});
    }
}

TEST_F(AudioSessionEventsTest, NothingArrivesOnceTheObjectIsGone)
{
    // Once the last shared pointer is dropped, later notifications must reach nothing and dispatch
    // nothing.
    events.reset();
    EXPECT_EQ(post(platform::AudioSession::routeChangeNotification,
                   {{platform::AudioSession::routeChangeReasonKey,
                     platform::AudioSession::RouteChangeReason::oldDeviceUnavailable}}),
              none);
}

} // namespace
} // namespace tactivo
