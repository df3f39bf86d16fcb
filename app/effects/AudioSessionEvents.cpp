/*
 * Turns audio-session notifications into store actions. Registration adds three synchronous
 * observers that reach this object only through weak pointers. Each handler reads unsigned values
 * from the notification's user info. When a stop or an alert is due, the handler posts the
 * dispatch to the main queue, again through a weak pointer, so a destroyed object or an unset
 * dispatch simply drops it. The destructor removes the observers from the centre they were added
 * to.
 */
#include "app/effects/AudioSessionEvents.h"

#include "platform/audio/AudioSession.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NumberFormatting.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tactivo {

namespace {

// The value as an unsigned integer: the session's own reason type or any
// unsigned integer; anything else (signed, text, absent) is none.
std::optional<std::uint64_t> unsignedValue(const platform::Notification& notification, const char* key)
{
    // A missing key gives none, so a notification without a reason or type is ignored by its
    // handler.
    auto found = notification.userInfo.find(key);
    if (found == notification.userInfo.end())
        return std::nullopt;
    const std::any& value = found->second;
    // std::any_cast matches only the exact stored type, so each accepted type is tried in turn; a
    // value stored as a signed int gives none.
    if (const auto* reason = std::any_cast<platform::AudioSession::RouteChangeReason>(&value))
        return static_cast<std::uint64_t>(*reason);
    if (const auto* number = std::any_cast<std::uint64_t>(&value))
        return *number;
    if (const auto* number = std::any_cast<std::uint32_t>(&value))
        return *number;
    if (const auto* number = std::any_cast<unsigned long long>(&value))
        return *number;
    return std::nullopt;
}

// Renders the user info as "[key: value, ...]" in the map's iteration order for the log; a value
// that is not unsigned shows as "?".
std::string describe(const platform::Notification& notification)
{
    std::string text = "[";
    bool first = true;
    for (const auto& [key, value] : notification.userInfo) {
        if (!first)
            text += ", ";
        first = false;
        text += key + ": ";
        // The key is looked up again through unsignedValue, so the same type rules decide what
        // prints as a number.
        if (std::optional<std::uint64_t> number = unsignedValue(notification, key.c_str()))
            text += platform::formatNumberUnsigned(*number);
        else
            text += "?";
    }
    return text + "]";
}

} // namespace

// Only a registered object has a centre; center_ is a raw pointer, so the centre must still exist
// when this runs.
AudioSessionEvents::~AudioSessionEvents()
{
    if (center_) {
        for (const platform::ObserverToken& token : observers_)
            center_->removeObserver(token);
    }
}

void AudioSessionEvents::registerAudioSessionNotifications(platform::NotificationCenter& center)
{
    center_ = &center;
    // Needs this object to be owned by a shared_ptr; otherwise the weak pointer is empty and no
    // handler ever runs. The weak capture also keeps the centre from holding this object alive.
    std::weak_ptr<AudioSessionEvents> weak = weak_from_this();
    observers_.push_back(center.addObserver(interruptionNotification, platform::Delivery::synchronous,
                                            [weak](const platform::Notification& notification) {
                                                if (auto self = weak.lock())
                                                    self->handleInterruption(notification);
                                            }));
    observers_.push_back(center.addObserver(platform::AudioSession::routeChangeNotification,
                                            platform::Delivery::synchronous,
                                            [weak](const platform::Notification& notification) {
                                                if (auto self = weak.lock())
                                                    self->handleRouteChange(notification);
                                            }));
    observers_.push_back(center.addObserver(platform::AudioSession::silentFallbackNotification,
                                            platform::Delivery::synchronous,
                                            [weak](const platform::Notification& notification) {
                                                if (auto self = weak.lock())
                                                    self->handleSilentFallback(notification);
                                            }));
}

void AudioSessionEvents::stopOnMain()
{
    std::weak_ptr<AudioSessionEvents> weak = weak_from_this();
    // The object may be gone by the time the block runs, hence the second lock; dispatch is read
    // here, on the main thread where it is set.
    platform::DispatchQueue::main().async([weak] {
        if (auto self = weak.lock(); self && self->dispatch)
            self->dispatch(TactivoActions::sendMetronomeStopCommand());
    });
}

void AudioSessionEvents::handleRouteChange(const platform::Notification& notification)
{
    std::optional<std::uint64_t> reason = unsignedValue(notification, platform::AudioSession::routeChangeReasonKey);
    if (!reason)
        return;
    using Reason = platform::AudioSession::RouteChangeReason;
    // The session here reports "new device" for each activation it makes,
    // and the engine activates it on the main thread while starting: that
    // report is the start itself, not a device that came.
    if (*reason == static_cast<std::uint64_t>(Reason::newDeviceAvailable) && platform::DispatchQueue::isMainThread())
        return;
    // Any other reason is ignored; a device arriving off the main thread, or a device lost on any
    // thread, stops the metronome.
    if (*reason == static_cast<std::uint64_t>(Reason::newDeviceAvailable) ||
        *reason == static_cast<std::uint64_t>(Reason::oldDeviceUnavailable))
        stopOnMain();
}

void AudioSessionEvents::handleSilentFallback(const platform::Notification& notification)
{
    // "Went away" only when a device had opened before; at a start that
    // never found one (a server not running) nothing went anywhere.
    const bool* lost = notification.value<bool>(platform::AudioSession::silentFallbackAfterLossKey);
    // A missing flag counts as not lost and gives the "could not be opened" text.
    std::string message = lost && *lost
                              ? "The sound device went away and no other could be opened, so the metronome has no "
                                "sound. Start it again once the sound device is back."
                              : "The sound device could not be opened, so the metronome has no sound. Start it "
                                "again once the sound device is available.";
    auto found = notification.userInfo.find(platform::AudioSession::silentFallbackReasonsKey);
    if (found != notification.userInfo.end()) {
        // Only a non-empty std::string is appended: reasons R turn the message M into "M (R)".
        if (const auto* reasons = std::any_cast<std::string>(&found->second); reasons && !reasons->empty())
            message += " (" + *reasons + ")";
    }
    std::weak_ptr<AudioSessionEvents> weak = weak_from_this();
    // message is captured by value because the handler returns before the block runs on the main
    // queue.
    platform::DispatchQueue::main().async([weak, message] {
        if (auto self = weak.lock(); self && self->dispatch)
            self->dispatch(TactivoActions::route(RouteTypes::showAlert("No Sound Device", message)));
    });
}

void AudioSessionEvents::handleInterruption(const platform::Notification& notification)
{
    // Logged for every interruption before any check; the detailed lines below appear only for
    // those that pass both checks.
    platform::Console::printLine("Interrupt");
    std::optional<std::uint64_t> type = unsignedValue(notification, interruptionTypeKey);
    if (!type)
        return;
    // A missing or other value passes on. A value of 1 returns early, with no stop and no detailed
    // log.
    if (unsignedValue(notification, interruptionWasSuspendedKey) == std::uint64_t{1})
        return;
    platform::Console::printLine("Interruption:");
    platform::Console::printLine(describe(notification));
    // An ended interruption (its option read and nothing more) never restarts playback.
    if (*type == interruptionBegan)
        stopOnMain();
}

} // namespace tactivo
