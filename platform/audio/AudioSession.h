#pragma once

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioDevice.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tactivo::platform {

// Stands in for the system's audio session: records category, options and
// preferred rate, and owns the device. Activation opens the device (with
// input when the category records) and resolves the rate it runs at;
// deactivation closes it. Every (re)open and a device that goes away post
// routeChangeNotification on the default notification centre.
class AudioSession {
public:
    enum class Category {
        ambient,
        soloAmbient,
        playback,
        record,
        playAndRecord,
    };
    // Category options, as the system numbers them.
    static constexpr std::uint32_t mixWithOthers = 1;
    static constexpr std::uint32_t duckOthers = 2;
    static constexpr std::uint32_t allowBluetooth = 4;
    static constexpr std::uint32_t defaultToSpeaker = 8;

    static constexpr const char* routeChangeNotification = "AVAudioSessionRouteChangeNotification";
    // User-info key of the notification: a RouteChangeReason.
    static constexpr const char* routeChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";
    enum class RouteChangeReason {
        newDeviceAvailable = 1,
        oldDeviceUnavailable = 2,
        categoryChange = 3,
    };
    // Posted on the default centre by what starts playing on the session (the
    // metronome engine, at each start) while silentFallbackReasons() has a
    // value: the metronome plays silently, which the user must hear of.
    static constexpr const char* silentFallbackNotification = "TactivoAudioSessionSilentFallbackNotification";
    // User-info key: why each backend did not open, as a std::string.
    static constexpr const char* silentFallbackReasonsKey = "reasons";
    // User-info key: a bool, true when a sound device had opened before in
    // this session (one went away), false when none ever did.
    static constexpr const char* silentFallbackAfterLossKey = "afterLoss";

    // Opens a device of the given backend with the settings; nullptr with
    // an error when it cannot. Tests give their own.
    using DeviceOpener =
        std::function<std::shared_ptr<AudioDevice>(AudioBackend, const AudioDeviceSettings&, std::string& error)>;

    AudioSession();
    ~AudioSession();
    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

    static AudioSession& sharedInstance();

    bool setCategory(Category category, std::uint32_t options, std::string& error);
    Category category() const;
    std::uint32_t categoryOptions() const;

    bool setPreferredSampleRate(double rate, std::string& error);
    double preferredSampleRate() const;
    void setPreferredIOBufferFrames(std::uint32_t frames);
    // The backend a setting names first ("pulse", "alsa", "jack", "null");
    // TACTIVO_AUDIO still wins.
    void setBackendSetting(std::string setting);
    void setDeviceOpener(DeviceOpener opener);

    // True opens the device: each backend of the order in turn, and the
    // null device (with one console line) when none opens. False stops and
    // closes it; engines using it stop first.
    bool setActive(bool active, std::string& error);
    bool isActive() const;

    // The rate the device runs at once active; before, the preferred rate
    // (44100 when none was asked for).
    double sampleRate() const;
    // Seconds, from the device's latency.
    double outputLatency() const;
    double inputLatency() const;
    double ioBufferDuration() const;
    std::uint32_t inputChannelCount() const;
    std::string deviceName() const;
    // While the active device is the null device because no other opened:
    // why each backend did not, as the console line gives them. Nothing for
    // a real device or a null device asked for.
    std::optional<std::string> silentFallbackReasons() const;
    // Whether a device other than the null one has opened since the session
    // was made: a silent fallback after it means that device went away.
    bool hadSoundDevice() const;

    std::shared_ptr<AudioDevice> activeDevice() const;

    // Called before the session stops and closes the device (deactivation,
    // a reopen), without the session's state lock held, so an observer may
    // take its own locks and query the session. Once removeDeviceObserver
    // returns, the observer is not running and is never called again.
    int addDeviceObserver(std::function<void()> willClose);
    void removeDeviceObserver(int token);

private:
    bool openDevice(std::string& error);
    void closeDevice();
    void notifyWillClose();
    void postRouteChange(RouteChangeReason reason);
    bool recordsInput() const;

    // Lock order: transitionMutex_, then whatever observers take, then
    // mutex_. mutex_ guards the fields only and is never held while calling
    // out (observers, device opener, device close).
    std::recursive_mutex transitionMutex_;
    mutable std::mutex mutex_;
    Category category_ = Category::soloAmbient;
    std::uint32_t options_ = 0;
    double preferredRate_ = 0.0;
    std::uint32_t bufferFrames_ = 512;
    std::string backendSetting_;
    DeviceOpener opener_;
    std::shared_ptr<AudioDevice> device_;
    std::optional<std::string> silentFallback_;
    bool hadSoundDevice_ = false;
    double resolvedRate_ = 0.0;
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;
};

} // namespace tactivo::platform
