/*
 * Keeps the process's audio session state behind mutex_ and opens or closes a single AudioDevice
 * on activation, on a category change and on destruction. setActive and setCategory run one at a
 * time under transitionMutex_ and call openDevice or closeDevice. Those copy what they need under
 * mutex_, call the opener or the observers with mutex_ released, then store the result back under
 * it. openDevice tries each backend of audioBackendOrder in turn, falls back to the null device,
 * and keeps why in silentFallback_. Route changes are posted after each successful open and from
 * the device's disconnect handler.
 */
#include "platform/audio/AudioSession.h"

#include "platform/audio/NullAudioDevice.h"
#include "platform/audio/RtAudioDevice.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/NotificationCenter.h"

#include <cmath>
#include <utility>

namespace tactivo::platform {

namespace {

// Used when no preferred rate above zero was set, both to open the device and in sampleRate()
// before any device has opened.
constexpr double defaultSampleRate = 44100.0;

// Makes a NullAudioDevice for the null backend and an RtAudioDevice for any other, then opens it;
// a device whose open fails is dropped, and the caller gets nullptr with error as open left it.
std::shared_ptr<AudioDevice> openBackend(AudioBackend backend, const AudioDeviceSettings& settings, std::string& error)
{
    std::shared_ptr<AudioDevice> device;
    if (backend == AudioBackend::null)
        device = std::make_shared<NullAudioDevice>();
    else
        device = std::make_shared<RtAudioDevice>(backend);
    if (!device->open(settings, error))
        return nullptr;
    return device;
}

} // namespace

// Starts with openBackend as the opener; setDeviceOpener with an empty opener puts it back.
AudioSession::AudioSession() : opener_(&openBackend)
{ }

// Takes the device out under both locks, as closeDevice does, but closes it without calling the
// observers.
AudioSession::~AudioSession()
{
    std::lock_guard transition(transitionMutex_);
    std::shared_ptr<AudioDevice> device;
    {
        std::lock_guard lock(mutex_);
        device = std::move(device_);
    }
    if (device)
        device->close();
}

// Function-local static: built on the first call and destroyed at exit, which closes any device
// still open.
AudioSession& AudioSession::sharedInstance()
{
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(Category category, std::uint32_t options, std::string& error)
{
    std::lock_guard transition(transitionMutex_);
    bool reopen = false;
    {
        std::lock_guard lock(mutex_);
        // Compared before and after the change, so on an active session playback to playAndRecord
        // reopens the device with one input channel, while playback to ambient leaves the device
        // alone.
        bool recordedBefore = recordsInput();
        category_ = category;
        options_ = options;
        // An active device that must now record (or no longer) is opened again.
        reopen = device_ && recordedBefore != recordsInput();
    }
    // Runs after mutex_ is released, because closeDevice and openDevice take it themselves and
    // call out to observers and the opener; if the open fails, the session is left inactive, since
    // the old device is already closed.
    if (reopen) {
        closeDevice();
        if (!openDevice(error))
            return false;
        postRouteChange(RouteChangeReason::categoryChange);
    }
    return true;
}

AudioSession::Category AudioSession::category() const
{
    std::lock_guard lock(mutex_);
    return category_;
}

std::uint32_t AudioSession::categoryOptions() const
{
    std::lock_guard lock(mutex_);
    return options_;
}

bool AudioSession::setPreferredSampleRate(double rate, std::string& error)
{
    // Zero is accepted and means no preference, so openDevice and sampleRate() use 44100; NaN,
    // infinities and negatives are refused with error set. The rate only applies at the next open.
    if (!std::isfinite(rate) || rate < 0.0) {
        error = "The preferred sample rate is not valid";
        return false;
    }
    std::lock_guard lock(mutex_);
    preferredRate_ = rate;
    return true;
}

double AudioSession::preferredSampleRate() const
{
    std::lock_guard lock(mutex_);
    return preferredRate_;
}

void AudioSession::setPreferredIOBufferFrames(std::uint32_t frames)
{
    std::lock_guard lock(mutex_);
    // Zero is ignored and the last value kept (512 until first set).
    if (frames > 0)
        bufferFrames_ = frames;
}

void AudioSession::setBackendSetting(std::string setting)
{
    std::lock_guard lock(mutex_);
    backendSetting_ = std::move(setting);
}

void AudioSession::setDeviceOpener(DeviceOpener opener)
{
    std::lock_guard lock(mutex_);
    // An empty opener puts the default back rather than storing one that cannot be called.
    opener_ = opener ? std::move(opener) : DeviceOpener(&openBackend);
}

bool AudioSession::recordsInput() const
{
    // Callers hold mutex_; category_ is read here without locking.
    return category_ == Category::playAndRecord || category_ == Category::record;
}

bool AudioSession::setActive(bool active, std::string& error)
{
    std::lock_guard transition(transitionMutex_);
    if (!active) {
        closeDevice();
        return true;
    }
    // Activating again keeps the open device and posts no second route change.
    if (isActive())
        return true;
    if (!openDevice(error))
        return false;
    postRouteChange(RouteChangeReason::newDeviceAvailable);
    return true;
}

bool AudioSession::openDevice(std::string& error)
{
    AudioDeviceSettings settings;
    DeviceOpener opener;
    std::vector<AudioBackend> order;
    {
        std::lock_guard lock(mutex_);
        // E.g. category playback, preferredRate_ 0 and bufferFrames_ 512 give 44100 Hz, 512
        // frames, no input and 2 outputs; record gives 1 input and 0 outputs.
        settings.sampleRate = preferredRate_ > 0.0 ? preferredRate_ : defaultSampleRate;
        settings.framesPerBuffer = bufferFrames_;
        settings.inputChannels = recordsInput() ? 1 : 0;
        settings.outputChannels = category_ == Category::record ? 0 : 2;
        // Copied so it can be called without mutex_, even if setDeviceOpener runs meanwhile.
        opener = opener_;
        order = audioBackendOrder(backendSetting_);
    }

    std::shared_ptr<AudioDevice> device;
    std::string reasons;
    bool fellBack = false;
    bool soundDevice = false;
    for (AudioBackend backend : order) {
        std::string reason;
        device = opener(backend, settings, reason);
        if (device) {
            soundDevice = backend != AudioBackend::null;
            break;
        }
        // Each failure is added as the backend's name, a colon and its reason, joined by "; ".
        reasons += (reasons.empty() ? "" : "; ") + std::string(audioBackendName(backend)) + ": " + reason;
    }
    // The null device is tried again unless it was the only backend in the order, whose failure is
    // already recorded; when the order lists it among others it can be tried twice.
    if (!device && !(order.size() == 1 && order.front() == AudioBackend::null)) {
        std::string reason;
        device = opener(AudioBackend::null, settings, reason);
        // True only for this retry, so a null device that opened from the order itself leaves
        // silentFallback_ empty.
        fellBack = device != nullptr;
        if (device)
            Console::printLine("No audio device could be opened (" + reasons + "); playing on the null device");
        else
            reasons += "; null: " + reason;
    }
    if (!device) {
        error = "No audio device could be opened: " + reasons;
        return false;
    }
    // The handler captures this and posts oldDeviceUnavailable on whatever thread the device calls
    // it from; closeDevice clears it before closing.
    device->setDisconnectHandler([this] { postRouteChange(RouteChangeReason::oldDeviceUnavailable); });
    std::lock_guard lock(mutex_);
    // The device's own rate, which can differ from settings.sampleRate; sampleRate() reports it
    // from now on, and closeDevice does not clear it.
    resolvedRate_ = device->sampleRate();
    device_ = std::move(device);
    silentFallback_ = fellBack ? std::optional<std::string>(reasons) : std::nullopt;
    // Once any non-null device has opened, this stays true across closes and reopens.
    hadSoundDevice_ = hadSoundDevice_ || soundDevice;
    return true;
}

void AudioSession::closeDevice()
{
    std::shared_ptr<AudioDevice> device;
    {
        // Taken out first, so an engine starting meanwhile finds no device
        // rather than one about to close.
        std::lock_guard lock(mutex_);
        device = std::move(device_);
        silentFallback_.reset();
    }
    if (!device)
        return;
    // Observers run with mutex_ released and the caller's transitionMutex_ held, before the device
    // closes.
    notifyWillClose();
    // Cleared first, so a disconnect during close posts no route change.
    device->setDisconnectHandler(nullptr);
    device->close();
}

bool AudioSession::isActive() const
{
    std::lock_guard lock(mutex_);
    return device_ != nullptr;
}

double AudioSession::sampleRate() const
{
    std::lock_guard lock(mutex_);
    if (resolvedRate_ > 0.0)
        return resolvedRate_;
    return preferredRate_ > 0.0 ? preferredRate_ : defaultSampleRate;
}

double AudioSession::outputLatency() const
{
    std::lock_guard lock(mutex_);
    // Frames over Hz: 1024 frames at 48000 Hz is about 0.0213 s; zero when inactive.
    return device_ ? device_->outputLatencyFrames() / device_->sampleRate() : 0.0;
}

double AudioSession::inputLatency() const
{
    std::lock_guard lock(mutex_);
    return device_ ? device_->inputLatencyFrames() / device_->sampleRate() : 0.0;
}

double AudioSession::ioBufferDuration() const
{
    std::lock_guard lock(mutex_);
    return device_ ? device_->framesPerBuffer() / device_->sampleRate() : bufferFrames_ / sampleRate();
}

std::uint32_t AudioSession::inputChannelCount() const
{
    std::lock_guard lock(mutex_);
    return device_ ? device_->inputChannels() : 0;
}

std::string AudioSession::deviceName() const
{
    std::lock_guard lock(mutex_);
    return device_ ? device_->name() : std::string();
}

std::optional<std::string> AudioSession::silentFallbackReasons() const
{
    std::lock_guard lock(mutex_);
    return silentFallback_;
}

bool AudioSession::hadSoundDevice() const
{
    std::lock_guard lock(mutex_);
    return hadSoundDevice_;
}

std::shared_ptr<AudioDevice> AudioSession::activeDevice() const
{
    std::lock_guard lock(mutex_);
    return device_;
}

int AudioSession::addDeviceObserver(std::function<void()> willClose)
{
    std::lock_guard lock(mutex_);
    // Tokens start at 1 and only grow, so a removed token is not handed out again.
    int token = nextObserver_++;
    observers_[token] = std::move(willClose);
    return token;
}

void AudioSession::removeDeviceObserver(int token)
{
    // Waits out a close that may be calling this observer.
    std::lock_guard transition(transitionMutex_);
    std::lock_guard lock(mutex_);
    // Erasing a token that is not there does nothing.
    observers_.erase(token);
}

void AudioSession::notifyWillClose()
{
    std::map<int, std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        // Copied so observers run without mutex_ and may add or remove observers; one removed
        // during the loop can still be called from this copy.
        observers = observers_;
    }
    for (auto& [token, willClose] : observers)
        if (willClose)
            willClose();
}

void AudioSession::postRouteChange(RouteChangeReason reason)
{
    // The reason travels in the user info under routeChangeReasonKey.
    NotificationCenter::defaultCenter().post(routeChangeNotification, {{routeChangeReasonKey, reason}});
}

} // namespace tactivo::platform
