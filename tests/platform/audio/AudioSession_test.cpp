/*
 * Tests how AudioSession chooses and opens audio devices through an injected opener, so no real
 * backend is touched. Environment sets or clears TACTIVO_AUDIO for one scope, and
 * audioBackendOrder reads it before the setting. The tests check the backend order and the single
 * console line when only the null device opens. They check which fallback reasons are kept, and
 * that the rate and latencies the device reports override what was asked. They also check that a
 * recording category reopens the device with input and posts route change notifications.
 */
#include "platform/audio/AudioSession.h"

#include "platform/audio/AudioEngine.h"
#include "platform/audio/NullAudioDevice.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace tactivo::platform {
namespace {

// A device that runs at a fixed rate whatever is asked, with latencies.
class FixedRateDevice : public NullAudioDevice {
public:
    FixedRateDevice(double rate) : NullAudioDevice(Options{}), rate_(rate) { }
    bool open(const AudioDeviceSettings& settings, std::string& error) override
    {
        // Records what was asked, then opens at its own rate whatever was requested.
        AudioDeviceSettings fixed = settings;
        fixed.sampleRate = rate_;
        asked = settings;
        return NullAudioDevice::open(fixed, error);
    }
    std::uint32_t outputLatencyFrames() const override { return 480; }
    // Latencies are in frames, and input latency appears only when the device opened with input
    // channels. The session turns them into seconds at the opened rate.
    std::uint32_t inputLatencyFrames() const override { return inputChannels() ? 240 : 0; }
    AudioDeviceSettings asked;

private:
    double rate_;
};

// Restores the variable when destroyed. An empty saved value counts as unset, so a variable that
// was set to empty ends up unset.
struct Environment {
    explicit Environment(const char* value)
    {
        if (const char* old = std::getenv("TACTIVO_AUDIO"))
            saved = old;
        if (value)
            ::setenv("TACTIVO_AUDIO", value, 1);
        else
            ::unsetenv("TACTIVO_AUDIO");
    }
    ~Environment()
    {
        if (saved.empty())
            ::unsetenv("TACTIVO_AUDIO");
        else
            ::setenv("TACTIVO_AUDIO", saved.c_str(), 1);
    }
    std::string saved;
};

TEST(AudioBackendOrder, EnvironmentThenSettingThenDefault)
{
    struct Case {
        const char* environment;
        const char* setting;
        std::vector<AudioBackend> order;
    };
    using enum AudioBackend;
    // With no environment value, pulse, jack, alsa is the default, with the setting moved to the
    // front, and null joins only when named. A known environment value allows that backend alone,
    // and an unknown one is ignored.
    const std::vector<Case> cases = {
        {nullptr, "", {pulse, jack, alsa}},
        {nullptr, "alsa", {alsa, pulse, jack}},
        {nullptr, "null", {null, pulse, jack, alsa}},
        {"jack", "alsa", {jack}},
        {"null", "", {null}},
        {"bogus", "jack", {jack, pulse, alsa}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.environment ? c.environment : "-") + " / " + c.setting);
        // Scoped to each case, so every case starts from its own value.
        Environment environment(c.environment);
        EXPECT_EQ(audioBackendOrder(c.setting), c.order);
    }
}

TEST(AudioSession, FallsBackToTheNullDeviceWithOneLine)
{
    Environment environment(nullptr);
    AudioSession session;
    std::vector<AudioBackend> tried;
    // Every real backend fails, so the session must try all three before the null one, in the
    // default order.
    session.setDeviceOpener([&](AudioBackend backend, const AudioDeviceSettings& settings,
                                std::string& error) -> std::shared_ptr<AudioDevice> {
        tried.push_back(backend);
        if (backend != AudioBackend::null) {
            error = "unplugged";
            return std::shared_ptr<AudioDevice>();
        }
        auto device = std::make_shared<NullAudioDevice>(NullAudioDevice::Options{});
        return device->open(settings, error) ? device : nullptr;
    });
    ConsoleCapture capture;
    std::string error;
    ASSERT_TRUE(session.setActive(true, error)) << error;
    EXPECT_EQ(tried, (std::vector<AudioBackend>{AudioBackend::pulse, AudioBackend::jack, AudioBackend::alsa,
                                                AudioBackend::null}));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "No audio device could be opened (pulse: unplugged; jack: unplugged; alsa: "
                                  "unplugged); playing on the null device");
    EXPECT_EQ(session.deviceName(), "Null audio device");

    // Asking for the null device outright is no fallback and says nothing.
    Environment forced("null");
    // A fresh session, so the first one's state plays no part.
    AudioSession quiet;
    ConsoleCapture quietCapture;
    ASSERT_TRUE(quiet.setActive(true, error));
    EXPECT_TRUE(quietCapture.lines().empty());
}

// A device that can go away as a lost sound server's does.
class LosableDevice : public NullAudioDevice {
public:
    LosableDevice() : NullAudioDevice(Options{}) { }
    // Reports a disconnect through the base class, as the session would see from a lost server.
    void lose() { deviceDisconnected(); }
};

TEST(AudioSession, EveryOpenThatFindsOnlyTheNullDeviceKeepsWhy)
{
    Environment environment(nullptr);
    AudioSession session;
    bool realDevices = true;
    std::shared_ptr<LosableDevice> real;
    // Opens a LosableDevice for the null backend and, while realDevices is true, for the real ones
    // too. real always holds the last device opened.
    session.setDeviceOpener([&](AudioBackend backend, const AudioDeviceSettings& settings,
                                std::string& error) -> std::shared_ptr<AudioDevice> {
        if (backend != AudioBackend::null && !realDevices) {
            error = "server stopped";
            return nullptr;
        }
        real = std::make_shared<LosableDevice>();
        return real->open(settings, error) ? real : nullptr;
    });
    ConsoleCapture capture;
    std::string error;
    // Each step: whether real devices open, whether the device in use goes away
    // before the session is opened again, and what the open keeps.
    struct Step {
        const char* label;
        bool realDevices;
        bool loseTheDevice;
        std::optional<std::string> reasons;
        bool hadSoundDevice;
    };
    const std::string reasons = "pulse: server stopped; jack: server stopped; alsa: server stopped";
    const std::vector<Step> steps = {
        {"no device at all, never lost", false, false, reasons, false},
        {"a real device", true, false, std::nullopt, true},
        {"that device lost, none but the null one", false, true, reasons, true},
        {"still none", false, false, reasons, true},
        {"a real device again", true, false, std::nullopt, true},
    };
    // Reasons clear on every deactivation and are kept only when an open falls back.
    // hadSoundDevice stays true once any real device has opened, even after that device is lost.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        // Loses the device opened in the step before, ahead of the session closing it.
        if (step.loseTheDevice)
            real->lose();
        ASSERT_TRUE(session.setActive(false, error));
        EXPECT_EQ(session.silentFallbackReasons(), std::nullopt);
        realDevices = step.realDevices;
        ASSERT_TRUE(session.setActive(true, error)) << error;
        EXPECT_EQ(session.silentFallbackReasons(), step.reasons);
        EXPECT_EQ(session.hadSoundDevice(), step.hadSoundDevice);
    }

    // The null device asked for outright plays silently by choice.
    Environment forced("null");
    ASSERT_TRUE(session.setActive(false, error));
    ASSERT_TRUE(session.setActive(true, error)) << error;
    EXPECT_EQ(session.silentFallbackReasons(), std::nullopt);
}

TEST(AudioSession, ActivationResolvesTheDeviceRateAndLatency)
{
    Environment environment("null");
    AudioSession session;
    std::shared_ptr<FixedRateDevice> opened;
    session.setDeviceOpener(
        [&](AudioBackend, const AudioDeviceSettings& settings, std::string& error) -> std::shared_ptr<AudioDevice> {
            opened = std::make_shared<FixedRateDevice>(44100);
            return opened->open(settings, error) ? opened : nullptr;
        });
    std::string error;
    // Before activation the session reports the preferred rate.
    ASSERT_TRUE(session.setPreferredSampleRate(48000, error));
    EXPECT_EQ(session.sampleRate(), 48000.0);
    ASSERT_TRUE(session.setCategory(AudioSession::Category::playback, AudioSession::mixWithOthers, error));
    ASSERT_TRUE(session.setActive(true, error));
    // The device was asked for 48000, with no input in the playback category.
    EXPECT_EQ(opened->asked.sampleRate, 48000.0);
    EXPECT_EQ(opened->asked.inputChannels, 0u);
    // Once open, the session reports the device's 44100 but still keeps 48000 as preferred.
    EXPECT_EQ(session.sampleRate(), 44100.0);
    EXPECT_EQ(session.preferredSampleRate(), 48000.0);
    // 480 frames at the opened rate: 480/44100, about 10.9 ms.
    EXPECT_DOUBLE_EQ(session.outputLatency(), 480.0 / 44100.0);
    EXPECT_EQ(session.inputLatency(), 0.0);
    EXPECT_EQ(session.category(), AudioSession::Category::playback);
    EXPECT_EQ(session.categoryOptions(), AudioSession::mixWithOthers);
    // A negative rate is refused.
    EXPECT_FALSE(session.setPreferredSampleRate(-1, error));
}

TEST(AudioSession, RecordingCategoryReopensWithInputAndPostsRouteChanges)
{
    Environment environment("null");
    AudioSession session;
    std::vector<std::shared_ptr<FixedRateDevice>> opened;
    session.setDeviceOpener(
        [&](AudioBackend, const AudioDeviceSettings& settings, std::string& error) -> std::shared_ptr<AudioDevice> {
            opened.push_back(std::make_shared<FixedRateDevice>(48000));
            return opened.back()->open(settings, error) ? opened.back() : nullptr;
        });
    std::vector<AudioSession::RouteChangeReason> reasons;
    // Synchronous delivery, so each reason is recorded inside the call that posts it.
    auto token = NotificationCenter::defaultCenter().addObserver(
        AudioSession::routeChangeNotification, Delivery::synchronous, [&](const Notification& notification) {
            if (auto reason = notification.value<AudioSession::RouteChangeReason>(AudioSession::routeChangeReasonKey))
                reasons.push_back(*reason);
        });
    std::string error;
    ASSERT_TRUE(session.setActive(true, error));
    AudioEngine engine(&session);
    engine.mainMixerNode();
    ASSERT_TRUE(engine.start(error)) << error;
    // Changing to playAndRecord while active closes the device and opens a new one with one input
    // channel.
    ASSERT_TRUE(session.setCategory(AudioSession::Category::playAndRecord, AudioSession::defaultToSpeaker, error));
    // The engine ran on the device that was closed.
    EXPECT_FALSE(engine.isRunning());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1]->asked.inputChannels, 1u);
    // With input open, 240 frames at 48000 give 5 ms.
    EXPECT_DOUBLE_EQ(session.inputLatency(), 240.0 / 48000.0);
    EXPECT_EQ(engine.inputFormat(), AudioFormat::standard(48000, 1));
    // The same category again changes nothing.
    ASSERT_TRUE(session.setCategory(AudioSession::Category::playAndRecord, AudioSession::defaultToSpeaker, error));
    EXPECT_EQ(opened.size(), 2u);
    ASSERT_TRUE(session.setActive(false, error));
    EXPECT_FALSE(session.isActive());
    EXPECT_FALSE(opened[1]->isOpen());
    // Removed before the comparison, so later posts cannot add to reasons.
    NotificationCenter::defaultCenter().removeObserver(token);
    // Activation posts newDeviceAvailable and the category switch posts categoryChange. The
    // repeated category and the deactivation add nothing.
    EXPECT_EQ(reasons,
              (std::vector<AudioSession::RouteChangeReason>{AudioSession::RouteChangeReason::newDeviceAvailable,
                                                            AudioSession::RouteChangeReason::categoryChange}));
}

} // namespace
} // namespace tactivo::platform
