#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tactivo::platform {
class UserDefaults;
}

namespace tactivo {

// A Link session state captured at one moment: the session's beat timeline
// and its transport. Host times are host-clock ticks (nanoseconds). Used on
// the thread that captured it and until the next capture there.
struct ABLLinkSessionState {
    virtual ~ABLLinkSessionState() = default;

    virtual double tempo() const = 0;
    virtual void setTempo(double bpm, std::uint64_t hostTime) = 0;
    virtual double beatAtTime(std::uint64_t hostTime, double quantum) const = 0;
    virtual double phaseAtTime(std::uint64_t hostTime, double quantum) const = 0;
    virtual std::uint64_t timeAtBeat(double beat, double quantum) const = 0;
    virtual void requestBeatAtTime(double beat, std::uint64_t hostTime, double quantum) = 0;
    virtual bool isPlaying() const = 0;
    virtual void setIsPlaying(bool isPlaying, std::uint64_t hostTime) = 0;
    virtual std::uint64_t timeForIsPlaying() const = 0;
    virtual void requestBeatAtStartPlayingTime(double beat, double quantum) = 0;
};

using ABLLinkSessionTempoCallback = void (*)(double sessionTempo, void* context);
using ABLLinkStartStopCallback = void (*)(bool isPlaying, void* context);
using ABLLinkIsEnabledCallback = void (*)(bool isEnabled, void* context);
using ABLLinkIsConnectedCallback = void (*)(bool isConnected, void* context);
using ABLLinkPeerCountCallback = void (*)(std::size_t peerCount, void* context);

// One participant in a Link session. The user's two switches ("enabled",
// "start/stop sync") are settings of the instance; it only talks to the
// network while it is enabled by the user and active. Callbacks run on the
// main queue, with the context given at registration (not retained).
//
// Threads: the audio-session pair belongs to one audio thread; everything
// else is for the main thread, except isEnabled, isConnected and peerCount,
// which any thread may read.
struct ABLLink {
    virtual ~ABLLink() = default;

    virtual void setActive(bool active) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isStartStopSyncEnabled() const = 0;
    virtual void setStartStopSyncEnabled(bool enabled) = 0;
    // Connected: enabled and at least one other peer in the session.
    virtual bool isConnected() const = 0;
    virtual std::size_t peerCount() const = 0;

    // Realtime-safe: no lock, no allocation.
    virtual ABLLinkSessionState* captureAudioSessionState() = 0;
    virtual void commitAudioSessionState(ABLLinkSessionState* state) = 0;
    virtual ABLLinkSessionState* captureAppSessionState() = 0;
    virtual void commitAppSessionState(ABLLinkSessionState* state) = 0;

    // Registration and delivery of the callbacks (main thread).
    void setSessionTempoCallback(ABLLinkSessionTempoCallback callback, void* context);
    void setStartStopCallback(ABLLinkStartStopCallback callback, void* context);
    void setIsEnabledCallback(ABLLinkIsEnabledCallback callback, void* context);
    void setIsConnectedCallback(ABLLinkIsConnectedCallback callback, void* context);
    void setPeerCountCallback(ABLLinkPeerCountCallback callback, void* context);

    void deliverSessionTempo(double tempo) const;
    void deliverStartStop(bool isPlaying) const;
    void deliverIsEnabled(bool enabled) const;
    void deliverIsConnected(bool connected) const;
    void deliverPeerCount(std::size_t count) const;

private:
    template <typename Callback> struct Registration {
        Callback callback = nullptr;
        void* context = nullptr;
    };
    Registration<ABLLinkSessionTempoCallback> tempoCallback_;
    Registration<ABLLinkStartStopCallback> startStopCallback_;
    Registration<ABLLinkIsEnabledCallback> enabledCallback_;
    Registration<ABLLinkIsConnectedCallback> connectedCallback_;
    Registration<ABLLinkPeerCountCallback> peerCountCallback_;
};

using ABLLinkRef = ABLLink*;
using ABLLinkSessionStateRef = ABLLinkSessionState*;

// Settings keys of the two switches, in the store the instance was made with.
inline constexpr const char* ABLLinkEnabledKey = "abletonLinkEnabled";
inline constexpr const char* ABLLinkStartStopSyncEnabledKey = "abletonLinkStartStopSyncEnabled";

// A Link instance at `initialBpm` whose switches are kept in the running
// program's own settings store. Link is off until the user turns it on.
ABLLinkRef ABLLinkNew(double initialBpm);
// The same with the switches kept in `settings` (none: in memory only).
ABLLinkRef ABLLinkNewWithSettings(double initialBpm, std::shared_ptr<platform::UserDefaults> settings);
void ABLLinkDelete(ABLLinkRef link);

// The program's own active state (foreground, or playing): Link takes part
// in a session only while active and enabled. A new instance is active.
void ABLLinkSetActive(ABLLinkRef link, bool active);
bool ABLLinkIsEnabled(ABLLinkRef link);
void ABLLinkSetEnabled(ABLLinkRef link, bool enabled);
bool ABLLinkIsStartStopSyncEnabled(ABLLinkRef link);
void ABLLinkSetStartStopSyncEnabled(ABLLinkRef link, bool enabled);
bool ABLLinkIsConnected(ABLLinkRef link);
std::size_t ABLLinkGetPeerCount(ABLLinkRef link);

void ABLLinkSetSessionTempoCallback(ABLLinkRef link, ABLLinkSessionTempoCallback callback, void* context);
void ABLLinkSetStartStopCallback(ABLLinkRef link, ABLLinkStartStopCallback callback, void* context);
void ABLLinkSetIsEnabledCallback(ABLLinkRef link, ABLLinkIsEnabledCallback callback, void* context);
void ABLLinkSetIsConnectedCallback(ABLLinkRef link, ABLLinkIsConnectedCallback callback, void* context);
void ABLLinkSetPeerCountCallback(ABLLinkRef link, ABLLinkPeerCountCallback callback, void* context);

// Null when `link` is null.
ABLLinkSessionStateRef ABLLinkCaptureAudioSessionState(ABLLinkRef link);
void ABLLinkCommitAudioSessionState(ABLLinkRef link, ABLLinkSessionStateRef state);
ABLLinkSessionStateRef ABLLinkCaptureAppSessionState(ABLLinkRef link);
void ABLLinkCommitAppSessionState(ABLLinkRef link, ABLLinkSessionStateRef state);

double ABLLinkGetTempo(ABLLinkSessionStateRef state);
void ABLLinkSetTempo(ABLLinkSessionStateRef state, double bpm, std::uint64_t hostTimeAtOutput);
double ABLLinkBeatAtTime(ABLLinkSessionStateRef state, std::uint64_t hostTime, double quantum);
double ABLLinkPhaseAtTime(ABLLinkSessionStateRef state, std::uint64_t hostTime, double quantum);
std::uint64_t ABLLinkTimeAtBeat(ABLLinkSessionStateRef state, double beat, double quantum);
void ABLLinkRequestBeatAtTime(ABLLinkSessionStateRef state, double beat, std::uint64_t hostTime, double quantum);
bool ABLLinkIsPlaying(ABLLinkSessionStateRef state);
std::uint64_t ABLLinkTimeForIsPlaying(ABLLinkSessionStateRef state);
void ABLLinkSetIsPlaying(ABLLinkSessionStateRef state, bool isPlaying, std::uint64_t hostTime);
void ABLLinkRequestBeatAtStartPlayingTime(ABLLinkSessionStateRef state, double beat, double quantum);

} // namespace tactivo
