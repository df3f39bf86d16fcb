/*
 * Implements the function-style ABLLink interface over a Link library instance; each ABLLinkRef is
 * a LinkParticipant. A participant wraps one LinkInstance, keeps its enabled and start/stop-sync
 * switches in user defaults, and reuses two session-state snapshots, one for audio and one for the
 * app. Link's own callbacks only post work to the main queue. There the participant re-reads the
 * live state and tells listeners only the values that differ from the ones it last delivered. Host
 * times are treated as nanoseconds and converted to and from Link's microseconds. The free
 * functions do nothing, or return zero, false or null, when given a null ref or state.
 */
#include "core/link/ABLLink.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "core/link/AbletonLinkLibrary.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace tactivo {

// ---- Callback registration and delivery ----

void ABLLink::setSessionTempoCallback(ABLLinkSessionTempoCallback callback, void* context)
{
    // Each slot holds one callback and its context. A later call replaces both, and a null
    // callback silences that slot.
    tempoCallback_ = {callback, context};
}

void ABLLink::setStartStopCallback(ABLLinkStartStopCallback callback, void* context)
{
    startStopCallback_ = {callback, context};
}

void ABLLink::setIsEnabledCallback(ABLLinkIsEnabledCallback callback, void* context)
{
    enabledCallback_ = {callback, context};
}

void ABLLink::setIsConnectedCallback(ABLLinkIsConnectedCallback callback, void* context)
{
    connectedCallback_ = {callback, context};
}

void ABLLink::setPeerCountCallback(ABLLinkPeerCountCallback callback, void* context)
{
    peerCountCallback_ = {callback, context};
}

void ABLLink::deliverSessionTempo(double tempo) const
{
    // In this file every delivery is made from work posted to the main queue, so listeners are
    // called there.
    if (tempoCallback_.callback)
        tempoCallback_.callback(tempo, tempoCallback_.context);
}

void ABLLink::deliverStartStop(bool isPlaying) const
{
    if (startStopCallback_.callback)
        startStopCallback_.callback(isPlaying, startStopCallback_.context);
}

void ABLLink::deliverIsEnabled(bool enabled) const
{
    if (enabledCallback_.callback)
        enabledCallback_.callback(enabled, enabledCallback_.context);
}

void ABLLink::deliverIsConnected(bool connected) const
{
    if (connectedCallback_.callback)
        connectedCallback_.callback(connected, connectedCallback_.context);
}

void ABLLink::deliverPeerCount(std::size_t count) const
{
    if (peerCountCallback_.callback)
        peerCountCallback_.callback(count, peerCountCallback_.context);
}

namespace {

using link::LinkInstance;

std::chrono::microseconds toLinkTime(std::uint64_t hostTime)
{
    // Integer division drops the part below a microsecond: e.g. 1,999,999 becomes 1,999
    // microseconds.
    return std::chrono::microseconds(static_cast<std::int64_t>(hostTime / 1000));
}

std::uint64_t toHostTime(std::chrono::microseconds time)
{
    // Link times at or before zero map to 0, because the host clock is unsigned.
    if (time.count() <= 0)
        return 0;
    const auto micros = static_cast<std::uint64_t>(time.count());
    // Multiplying by 1000 would wrap past the uint64 range, so such times saturate at its maximum
    // instead.
    if (micros > std::numeric_limits<std::uint64_t>::max() / 1000)
        return std::numeric_limits<std::uint64_t>::max();
    return micros * 1000;
}

class LinkSessionState final : public ABLLinkSessionState {
public:
    // Every capture replaces the held snapshot. get and the overrides dereference it, so each
    // needs a capture to have happened first.
    void capture(const LinkInstance::SessionState& captured) { state_.emplace(captured); }
    const LinkInstance::SessionState& get() const { return *state_; }

    double tempo() const override { return state_->tempo(); }
    void setTempo(double bpm, std::uint64_t hostTime) override
    {
        // Link turns the tempo into whole microseconds per beat: no tempo is
        // no beat length, and would reach every peer.
        if (std::isfinite(bpm) && bpm > 0.0)
            state_->setTempo(bpm, toLinkTime(hostTime));
    }
    double beatAtTime(std::uint64_t hostTime, double quantum) const override
    {
        return state_->beatAtTime(toLinkTime(hostTime), quantum);
    }
    double phaseAtTime(std::uint64_t hostTime, double quantum) const override
    {
        return state_->phaseAtTime(toLinkTime(hostTime), quantum);
    }
    std::uint64_t timeAtBeat(double beat, double quantum) const override
    {
        return toHostTime(state_->timeAtBeat(beat, quantum));
    }
    void requestBeatAtTime(double beat, std::uint64_t hostTime, double quantum) override
    {
        state_->requestBeatAtTime(beat, toLinkTime(hostTime), quantum);
    }
    bool isPlaying() const override { return state_->isPlaying(); }
    void setIsPlaying(bool isPlaying, std::uint64_t hostTime) override
    {
        state_->setIsPlaying(isPlaying, toLinkTime(hostTime));
    }
    std::uint64_t timeForIsPlaying() const override { return toHostTime(state_->timeForIsPlaying()); }
    void requestBeatAtStartPlayingTime(double beat, double quantum) override
    {
        state_->requestBeatAtStartPlayingTime(beat, quantum);
    }

private:
    std::optional<LinkInstance::SessionState> state_;
};

// The Link instance behind an ABLLinkRef. Link calls back on its own threads;
// those calls only post to the main queue, where the instance (if it still
// exists) reads the current state and delivers what changed.
class LinkParticipant final : public ABLLink {
public:
    // anchor_ is the only strong owner of a pointer to this participant. Posted work holds weak
    // copies, so it can tell whether the participant still exists.
    LinkParticipant(double initialBpm, std::shared_ptr<platform::UserDefaults> settings)
        : settings_(std::move(settings)), link_(initialBpm), anchor_(std::make_shared<LinkParticipant*>(this))
    {
        // With no settings store, both switches start off.
        if (settings_) {
            enabled_ = settings_->boolForKey(ABLLinkEnabledKey);
            startStopSync_ = settings_->boolForKey(ABLLinkStartStopSyncEnabledKey);
        }
        std::weak_ptr<LinkParticipant*> anchor = anchor_;
        link_.setTempoCallback(
            [anchor](double bpm) { onMain(anchor, [bpm](LinkParticipant& self) { self.deliverSessionTempo(bpm); }); });
        link_.setNumPeersCallback(
            [anchor](std::size_t) { onMain(anchor, [](LinkParticipant& self) { self.refreshPeers(); }); });
        link_.setStartStopCallback(
            [anchor](bool) { onMain(anchor, [](LinkParticipant& self) { self.refreshTransport(); }); });
        link_.enableStartStopSync(startStopSync_);
        applyNetworkState();
        // The transport as it stands at construction counts as already delivered, so the first
        // start/stop notice is one that actually changes it.
        transportDelivered_ = link_.captureAppSessionState().isPlaying();
    }

    ~LinkParticipant() override
    {
        // Dropping the anchor first makes any work still queued on the main queue skip this
        // participant; after that the network side is switched off.
        anchor_.reset();
        link_.enable(false);
    }

    void setActive(bool active) override
    {
        // active_ and the user switch must both be true for Link to run; see applyNetworkState.
        active_ = active;
        applyNetworkState();
    }

    bool isEnabled() const override { return enabled_.load(std::memory_order_relaxed); }

    void setEnabled(bool enabled) override
    {
        // exchange returns the old value. Setting the same value again does not save it, change
        // the network state or notify anyone.
        if (enabled_.exchange(enabled) == enabled)
            return;
        if (settings_)
            settings_->set(ABLLinkEnabledKey, platform::PropertyList(enabled));
        applyNetworkState();
        // The notice goes through the main queue like Link's own. Peers are refreshed there too,
        // because disabling drops the reported peer count to 0 and connection to false.
        onMain(anchor_, [enabled](LinkParticipant& self) {
            self.deliverIsEnabled(enabled);
            self.refreshPeers();
        });
    }

    bool isStartStopSyncEnabled() const override { return startStopSync_.load(std::memory_order_relaxed); }

    void setStartStopSyncEnabled(bool enabled) override
    {
        if (startStopSync_.exchange(enabled) == enabled)
            return;
        if (settings_)
            settings_->set(ABLLinkStartStopSyncEnabledKey, platform::PropertyList(enabled));
        link_.enableStartStopSync(enabled);
        // Whatever the session did while we were not following it is not news.
        transportDelivered_ = link_.captureAppSessionState().isPlaying();
    }

    // Connected means our switch is on, Link itself is enabled (which also needs active_), and at
    // least one peer is present.
    bool isConnected() const override { return isEnabled() && link_.isEnabled() && link_.numPeers() > 0; }
    std::size_t peerCount() const override { return link_.isEnabled() ? link_.numPeers() : 0; }

    // There is one audio snapshot, and each capture overwrites it and returns the same pointer. A
    // pointer kept from an earlier capture therefore shows the new state.
    ABLLinkSessionState* captureAudioSessionState() override
    {
        audioState_.capture(link_.captureAudioSessionState());
        return &audioState_;
    }

    void commitAudioSessionState(ABLLinkSessionState* state) override
    {
        // Only this participant's own audio snapshot is committed. Any other pointer, including
        // its app snapshot, is ignored.
        if (state == &audioState_)
            link_.commitAudioSessionState(audioState_.get());
    }

    ABLLinkSessionState* captureAppSessionState() override
    {
        appState_.capture(link_.captureAppSessionState());
        return &appState_;
    }

    void commitAppSessionState(ABLLinkSessionState* state) override
    {
        if (state == &appState_)
            link_.commitAppSessionState(appState_.get());
    }

private:
    // The posted block owns a weak copy of the anchor. If the participant was deleted before the
    // block runs, lock fails and the work is skipped.
    template <typename Work> static void onMain(std::weak_ptr<LinkParticipant*> anchor, Work work)
    {
        platform::DispatchQueue::main().async([anchor = std::move(anchor), work = std::move(work)]() mutable {
            if (auto self = anchor.lock())
                work(**self);
        });
    }

    // The network side runs only while the participant is active and the user switch is on: e.g.
    // active but disabled keeps Link off.
    void applyNetworkState() { link_.enable(active_ && enabled_.load(std::memory_order_relaxed)); }

    void refreshPeers()
    {
        // Peer counts of 0, then 2, then 2 again give one notice, for 2. The connection flag is
        // compared the same way.
        const std::size_t count = peerCount();
        if (count != peersDelivered_) {
            peersDelivered_ = count;
            deliverPeerCount(count);
        }
        const bool connected = isConnected();
        if (connected != connectedDelivered_) {
            connectedDelivered_ = connected;
            deliverIsConnected(connected);
        }
    }

    // Delivers the transport as it stands now, so that a late notice of a
    // change already undone never reaches the listener.
    void refreshTransport()
    {
        // With sync off, no transport change is passed on; turning sync back on resets the
        // delivered value.
        if (!isStartStopSyncEnabled())
            return;
        const bool playing = link_.captureAppSessionState().isPlaying();
        if (playing == transportDelivered_)
            return;
        transportDelivered_ = playing;
        deliverStartStop(playing);
    }

    std::shared_ptr<platform::UserDefaults> settings_;
    // Atomic because the getters and the setters' exchange read them without a lock.
    std::atomic<bool> enabled_{false};
    std::atomic<bool> startStopSync_{false};
    // Starts true, so a new participant joins the network as soon as it is enabled.
    bool active_ = true;
    LinkInstance link_;
    LinkSessionState audioState_;
    LinkSessionState appState_;
    // Main thread only.
    std::size_t peersDelivered_ = 0;
    bool connectedDelivered_ = false;
    bool transportDelivered_ = false;
    std::shared_ptr<LinkParticipant*> anchor_; // deliveries queued on the main queue find it gone after delete
};

} // namespace

// ---- The function interface ----

ABLLinkRef ABLLinkNew(double initialBpm)
{
    // Uses the standard user defaults to read and save the two switches.
    return ABLLinkNewWithSettings(initialBpm, platform::UserDefaults::standard());
}

ABLLinkRef ABLLinkNewWithSettings(double initialBpm, std::shared_ptr<platform::UserDefaults> settings)
{
    // The caller owns the result and must release it with ABLLinkDelete.
    return new LinkParticipant(initialBpm, std::move(settings));
}

void ABLLinkDelete(ABLLinkRef link)
{
    // Deleting null does nothing. Otherwise Link is disabled, and queued main-queue deliveries for
    // this ref are skipped.
    delete link;
}

void ABLLinkSetActive(ABLLinkRef link, bool active)
{
    if (link)
        link->setActive(active);
}

bool ABLLinkIsEnabled(ABLLinkRef link)
{
    return link && link->isEnabled();
}

void ABLLinkSetEnabled(ABLLinkRef link, bool enabled)
{
    if (link)
        link->setEnabled(enabled);
}

bool ABLLinkIsStartStopSyncEnabled(ABLLinkRef link)
{
    return link && link->isStartStopSyncEnabled();
}

void ABLLinkSetStartStopSyncEnabled(ABLLinkRef link, bool enabled)
{
    if (link)
        link->setStartStopSyncEnabled(enabled);
}

bool ABLLinkIsConnected(ABLLinkRef link)
{
    return link && link->isConnected();
}

std::size_t ABLLinkGetPeerCount(ABLLinkRef link)
{
    return link ? link->peerCount() : 0;
}

void ABLLinkSetSessionTempoCallback(ABLLinkRef link, ABLLinkSessionTempoCallback callback, void* context)
{
    if (link)
        link->setSessionTempoCallback(callback, context);
}

void ABLLinkSetStartStopCallback(ABLLinkRef link, ABLLinkStartStopCallback callback, void* context)
{
    if (link)
        link->setStartStopCallback(callback, context);
}

void ABLLinkSetIsEnabledCallback(ABLLinkRef link, ABLLinkIsEnabledCallback callback, void* context)
{
    if (link)
        link->setIsEnabledCallback(callback, context);
}

void ABLLinkSetIsConnectedCallback(ABLLinkRef link, ABLLinkIsConnectedCallback callback, void* context)
{
    if (link)
        link->setIsConnectedCallback(callback, context);
}

void ABLLinkSetPeerCountCallback(ABLLinkRef link, ABLLinkPeerCountCallback callback, void* context)
{
    if (link)
        link->setPeerCountCallback(callback, context);
}

ABLLinkSessionStateRef ABLLinkCaptureAudioSessionState(ABLLinkRef link)
{
    // A null link gives a null state, which every state function below treats as empty.
    return link ? link->captureAudioSessionState() : nullptr;
}

void ABLLinkCommitAudioSessionState(ABLLinkRef link, ABLLinkSessionStateRef state)
{
    // Both pointers must be non-null, and the participant still ignores a state it did not hand
    // out as its audio snapshot.
    if (link && state)
        link->commitAudioSessionState(state);
}

ABLLinkSessionStateRef ABLLinkCaptureAppSessionState(ABLLinkRef link)
{
    return link ? link->captureAppSessionState() : nullptr;
}

void ABLLinkCommitAppSessionState(ABLLinkRef link, ABLLinkSessionStateRef state)
{
    if (link && state)
        link->commitAppSessionState(state);
}

double ABLLinkGetTempo(ABLLinkSessionStateRef state)
{
    // 0.0 for a null state.
    return state ? state->tempo() : 0.0;
}

void ABLLinkSetTempo(ABLLinkSessionStateRef state, double bpm, std::uint64_t hostTimeAtOutput)
{
    // A non-finite or non-positive tempo is dropped inside setTempo, so the session keeps its
    // tempo.
    if (state)
        state->setTempo(bpm, hostTimeAtOutput);
}

double ABLLinkBeatAtTime(ABLLinkSessionStateRef state, std::uint64_t hostTime, double quantum)
{
    return state ? state->beatAtTime(hostTime, quantum) : 0.0;
}

double ABLLinkPhaseAtTime(ABLLinkSessionStateRef state, std::uint64_t hostTime, double quantum)
{
    return state ? state->phaseAtTime(hostTime, quantum) : 0.0;
}

std::uint64_t ABLLinkTimeAtBeat(ABLLinkSessionStateRef state, double beat, double quantum)
{
    // 0 for a null state. A beat that maps to a time at or before zero also gives 0, through
    // toHostTime.
    return state ? state->timeAtBeat(beat, quantum) : 0;
}

void ABLLinkRequestBeatAtTime(ABLLinkSessionStateRef state, double beat, std::uint64_t hostTime, double quantum)
{
    if (state)
        state->requestBeatAtTime(beat, hostTime, quantum);
}

bool ABLLinkIsPlaying(ABLLinkSessionStateRef state)
{
    // A null state reads as not playing.
    return state && state->isPlaying();
}

std::uint64_t ABLLinkTimeForIsPlaying(ABLLinkSessionStateRef state)
{
    return state ? state->timeForIsPlaying() : 0;
}

void ABLLinkSetIsPlaying(ABLLinkSessionStateRef state, bool isPlaying, std::uint64_t hostTime)
{
    // hostTime is truncated to whole microseconds before Link sees it.
    if (state)
        state->setIsPlaying(isPlaying, hostTime);
}

void ABLLinkRequestBeatAtStartPlayingTime(ABLLinkSessionStateRef state, double beat, double quantum)
{
    // Passed straight to Link's snapshot. Like every change here, it takes effect only after the
    // matching commit.
    if (state)
        state->requestBeatAtStartPlayingTime(beat, quantum);
}

} // namespace tactivo
