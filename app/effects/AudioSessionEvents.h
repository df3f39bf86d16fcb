#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/store/Middleware.h"
#include "platform/foundation/NotificationCenter.h"

namespace tactivo {

// Stops the metronome when an audio device comes or goes and when another
// program interrupts the audio. Notifications may be posted on any thread;
// the stop is always dispatched on the main queue.
class AudioSessionEvents : public std::enable_shared_from_this<AudioSessionEvents> {
public:
    static constexpr const char* interruptionNotification = "AVAudioSessionInterruptionNotification";
    static constexpr const char* interruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
    static constexpr const char* interruptionWasSuspendedKey = "AVAudioSessionInterruptionWasSuspendedKey";
    static constexpr const char* interruptionOptionKey = "AVAudioSessionInterruptionOptionKey";
    // Interruption types.
    static constexpr std::uint64_t interruptionBegan = 1;
    static constexpr std::uint64_t interruptionEnded = 0;

    // Observes interruptions and the audio session's route changes on the
    // centre for the life of this object.
    void registerAudioSessionNotifications(platform::NotificationCenter& center);
    ~AudioSessionEvents();

    // Reasons 1 (new device) and 2 (old device gone) stop the metronome; a
    // reason 1 posted on the main thread is the engine's own activation.
    void handleRouteChange(const platform::Notification& notification);
    // A began interruption stops it, unless it began while suspended; an
    // ended one never restarts it.
    void handleInterruption(const platform::Notification& notification);
    // Playing goes on silently on the null device after a device went away:
    // an alert says so.
    void handleSilentFallback(const platform::Notification& notification);

    // Set on the main thread by the store assembly.
    DispatchFunction dispatch;

private:
    void stopOnMain();

    platform::NotificationCenter* center_ = nullptr;
    std::vector<platform::ObserverToken> observers_;
};

} // namespace tactivo
