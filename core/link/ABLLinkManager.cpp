/*
 * Runs one Link instance for the click engine. The main-thread setters (setBpm, setQuantum,
 * setIsPlaying, handleRouteChange) write wishes into sharedEngineData under lock_. update() takes
 * them through takeEngineData, which clears the one-shot fields, applies them to an app-thread
 * session state at "now plus output latency", and commits. setup must run first: until then
 * linkData_ is empty and almost every method returns early or a default. The render thread reaches
 * the instance only through renderLink_ in captureTimeline; Link's callbacks get this manager as
 * context and fan out to listeners of the matching kind.
 */
#include "core/link/ABLLinkManager.h"

#include <algorithm>
#include <cmath>

#include "core/model/RandomUUID.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/HostTime.h"

namespace tactivo {

using platform::Console;

// Sets the kind and only the matching callback; onFlag stays empty, and the callbacks below also
// check that the stored function is non-empty.
ABLLinkManagerListenerType ABLLinkManagerListenerType::tempo(std::function<void(double, double)> callback)
{
    ABLLinkManagerListenerType type;
    type.kind = Kind::tempo;
    type.onTempo = std::move(callback);
    return type;
}

ABLLinkManagerListenerType ABLLinkManagerListenerType::activation(std::function<void(bool)> callback)
{
    ABLLinkManagerListenerType type;
    type.kind = Kind::activation;
    type.onFlag = std::move(callback);
    return type;
}

ABLLinkManagerListenerType ABLLinkManagerListenerType::connection(std::function<void(bool)> callback)
{
    ABLLinkManagerListenerType type;
    type.kind = Kind::connection;
    type.onFlag = std::move(callback);
    return type;
}

// Each listener gets a fresh random UUID, and equality compares only that id, so the copy returned
// by add finds its stored entry in remove.
ABLLinkManagerListener::ABLLinkManagerListener(ABLLinkManagerListenerType type)
    : id(makeRandomUUIDString()), type(std::move(type))
{ }

// Production wiring: the host clock and the shared audio session are read at each call, while the
// time base is copied once here.
ABLLinkManagerHost ABLLinkManagerHost::system()
{
    ABLLinkManagerHost host;
    host.makeLink = [](double bpm) { return ABLLinkNew(bpm); };
    host.now = [] { return platform::HostTime::now(); };
    host.sampleRate = [] { return platform::AudioSession::sharedInstance().sampleRate(); };
    host.outputLatency = [] { return platform::AudioSession::sharedInstance().outputLatency(); };
    host.timebaseNumerator = platform::HostTime::timebaseNumerator;
    host.timebaseDenominator = platform::HostTime::timebaseDenominator;
    return host;
}

ABLLinkManager::ABLLinkManager() : ABLLinkManager(ABLLinkManagerHost::system())
{ }

ABLLinkManager::ABLLinkManager(ABLLinkManagerHost host) : host_(std::move(host))
{ }

// The observer goes first so that no later route change calls back into this object. renderLink_
// is cleared before the instance is deleted, so a later captureTimeline load sees null. When setup
// never ran, there is nothing to delete.
ABLLinkManager::~ABLLinkManager()
{
    platform::NotificationCenter::defaultCenter().removeObserver(routeChangeObserver_);
    renderLink_.store(nullptr, std::memory_order_release);
    if (linkData_)
        ABLLinkDelete(linkData_->linkRef);
}

// Prints only while isDebugging is set; the arguments are still evaluated by the caller.
template <typename... Items> void ABLLinkManager::debug(const Items&... items) const
{
    if (isDebugging)
        Console::print(items...);
}

ABLLinkRef ABLLinkManager::linkRef() const
{
    return linkData_ ? linkData_->linkRef : nullptr;
}

void ABLLinkManager::setActive(bool active)
{
    if (!linkData_)
        return;
    ABLLinkSetActive(linkData_->linkRef, active);
    update();
}

bool ABLLinkManager::isConnected() const
{
    return linkData_ && ABLLinkIsConnected(linkData_->linkRef);
}

bool ABLLinkManager::isEnabled() const
{
    return linkData_ && ABLLinkIsEnabled(linkData_->linkRef);
}

// Reads the session's transport from a fresh app capture, not the linkData_->isPlaying kept by
// update.
bool ABLLinkManager::isPlaying()
{
    if (!linkData_)
        return false;
    ABLLinkSessionStateRef state = ABLLinkCaptureAppSessionState(linkData_->linkRef);
    return state && ABLLinkIsPlaying(state);
}

// Both flags are set to opposite values, so the last call wins. Nothing reaches the session until
// the next update.
void ABLLinkManager::setIsPlaying(bool isPlaying)
{
    if (!linkData_)
        return;
    std::lock_guard guard(lock_);
    linkData_->sharedEngineData.requestStart = isPlaying;
    linkData_->sharedEngineData.requestStop = !isPlaying;
}

// INVALID_BPM (the smallest positive double) means either no setup or a failed capture.
double ABLLinkManager::bpm()
{
    if (!linkData_)
        return INVALID_BPM;
    ABLLinkSessionStateRef state = ABLLinkCaptureAppSessionState(linkData_->linkRef);
    return state ? ABLLinkGetTempo(state) : INVALID_BPM;
}

// Only records the proposal; update (as proposeTempo does) carries it to the session.
void ABLLinkManager::setBpm(double bpm)
{
    debug("ABL: Set Bpm to", bpm);
    if (!linkData_) {
        debug("ABL: LinkData invalid when trying to set BPM");
        return;
    }
    std::lock_guard guard(lock_);
    linkData_->sharedEngineData.proposeBpm = bpm;
}

double ABLLinkManager::beatTime()
{
    if (!linkData_) {
        debug("ABL: LinkData invalid when trying to get beat. Returning 0.");
        return 0.0;
    }
    ABLLinkSessionStateRef state = ABLLinkCaptureAppSessionState(linkData_->linkRef);
    return ABLLinkBeatAtTime(state, host_.now(), quantum());
}

// Before setup this is QUANTUM_DEFAULT (4); afterwards it is whatever setQuantum last stored,
// initially also 4.
double ABLLinkManager::quantum()
{
    if (!linkData_) {
        debug("ABL: LinkData invalid when trying to get quantum. Returning default.");
        return QUANTUM_DEFAULT;
    }
    return linkData_->sharedEngineData.quantum;
}

void ABLLinkManager::setQuantum(double quantum)
{
    if (!linkData_)
        return;
    std::lock_guard guard(lock_);
    linkData_->sharedEngineData.quantum = quantum;
}

std::shared_ptr<ABLLinkSettingsViewController> ABLLinkManager::settingsViewController()
{
    if (!linkData_) {
        debug("ABL: Error casting ABL vc as UIViewController");
        return nullptr;
    }
    return ABLLinkSettingsViewController::instance(linkData_->linkRef);
}

void ABLLinkManager::setup(double bpm, double /*quantum*/)
{
    // Once per manager: a second instance would leave the first one's
    // callbacks pointing here and the render thread reading a stale handle.
    if (linkData_)
        return;
    debug("ABL: Init");
    ABLLinkRef link = host_.makeLink(bpm);
    if (!link)
        return;
    ABLLinkData data;
    data.linkRef = link;
    data.sampleRate = host_.sampleRate();
    // Ticks per second from the host time base. With 1/1 that gives 1e9 (nanoseconds); with
    // numerator 125 and denominator 3 it gives 3 × 1e9 / 125 = 24,000,000.
    data.secondsToHostTime =
        static_cast<double>(host_.timebaseDenominator) * 1.0e9 / static_cast<double>(host_.timebaseNumerator);
    // Nothing proposed: the instance holds `bpm` alone and takes a session's
    // tempo when it joins one; only a tempo the user sets reaches peers.
    const ABLEngineData initial{0, 0.0, INVALID_BPM, 4.0, false, false};
    data.sharedEngineData = initial;
    data.localEngineData = initial;
    data.timeAtLastClick = 0;
    data.isPlaying = false;
    {
        std::lock_guard guard(lock_);
        // linkData_ is filled under the lock, and renderLink_ is published afterwards with
        // release. A render thread that acquires a non-null pointer therefore sees a fully made
        // instance.
        linkData_ = data;
    }
    renderLink_.store(link, std::memory_order_release);
    registerLinkCallbacks();
}

// Returns a copy; keep it to pass to remove later.
ABLLinkManagerListener ABLLinkManager::add(ABLLinkManagerListenerType type)
{
    listeners_.emplace_back(std::move(type));
    return listeners_.back();
}

bool ABLLinkManager::remove(const ABLLinkManagerListener& listener)
{
    auto found = std::find(listeners_.begin(), listeners_.end(), listener);
    if (found == listeners_.end())
        return false;
    listeners_.erase(found);
    return true;
}

void ABLLinkManager::removeAllListeners()
{
    listeners_.clear();
}

// try_to_lock keeps this from ever blocking. When the lock is busy, the result carries the last
// latency and quantum with sentinels everywhere else, so update starts, stops and proposes
// nothing, and the shared wishes wait for the next take. On success each one-shot wish is cleared,
// so it is applied once: after setBpm(120), the first take returns 120 and the second returns
// INVALID_BPM.
std::optional<ABLEngineData> ABLLinkManager::takeEngineData()
{
    if (!linkData_)
        return std::nullopt;
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        const ABLEngineData& local = linkData_->localEngineData;
        return ABLEngineData{local.outputLatency, INVALID_BEAT_TIME, INVALID_BPM, local.quantum, false, false};
    }
    ABLEngineData& shared = linkData_->sharedEngineData;
    const ABLEngineData taken = shared;
    shared.resetToBeatTime = INVALID_BEAT_TIME;
    shared.proposeBpm = INVALID_BPM;
    shared.requestStart = false;
    shared.requestStop = false;
    linkData_->localEngineData.outputLatency = shared.outputLatency;
    linkData_->localEngineData.quantum = shared.quantum;
    guard.unlock();
    if (taken.proposeBpm != INVALID_BPM)
        debug("ABL: output propose bpm =", taken.proposeBpm);
    return taken;
}

// The state is captured before the wishes are taken, so a failed capture returns without consuming
// them.
void ABLLinkManager::update()
{
    if (!linkData_)
        return;
    ABLLinkRef link = linkData_->linkRef;
    // The application-thread pair: the render thread owns the audio one.
    ABLLinkSessionStateRef state = ABLLinkCaptureAppSessionState(link);
    if (!state)
        return;
    const std::optional<ABLEngineData> taken = takeEngineData();
    if (!taken)
        return;
    // Changes are scheduled where they will be heard. For example, a latency of 5 ms at 1e9 ticks
    // per second adds 5,000,000 ticks to now.
    const std::uint64_t when = host_.now() + taken->outputLatency;
    // A start is sent only when the session is stopped, and a stop only when it plays, so a
    // repeated request does not move the session's start/stop time.
    if (taken->requestStart && !ABLLinkIsPlaying(state))
        ABLLinkSetIsPlaying(state, true, when);
    if (taken->requestStop && ABLLinkIsPlaying(state))
        ABLLinkSetIsPlaying(state, false, when);

    // On the first update that finds the session playing, beat 0 is requested at its start-playing
    // time, aligned to the quantum. After that the flag follows the session, so a stop followed by
    // a new start anchors beat 0 again.
    const bool sessionPlays = ABLLinkIsPlaying(state);
    bool isPlaying = linkData_->isPlaying;
    if (!isPlaying && sessionPlays) {
        ABLLinkRequestBeatAtStartPlayingTime(state, 0.0, taken->quantum);
        isPlaying = true;
    } else if (isPlaying) {
        isPlaying = sessionPlays;
    }
    // The tempo takes effect at the same scheduled host time as any start or stop.
    if (taken->proposeBpm != INVALID_BPM) {
        ABLLinkSetTempo(state, taken->proposeBpm, when);
        debug("ABL: Proposed BPM =", taken->proposeBpm);
    }
    // The saved transport flag is updated only after the commit.
    ABLLinkCommitAppSessionState(link, state);
    linkData_->isPlaying = isPlaying;
    if (isDebugging)
        debug("ABL: Current beat =", beatTime());
}

// The route observer is added once, guarded by its token, and runs on the main queue. The three
// Link callbacks hold this as their context, so they must not outlive the manager, whose
// destructor deletes the instance.
void ABLLinkManager::registerLinkCallbacks()
{
    if (!routeChangeObserver_) {
        routeChangeObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            platform::AudioSession::routeChangeNotification, platform::Delivery::mainQueue,
            [this](const platform::Notification&) { handleRouteChange(); });
    }
    if (!linkData_) {
        debug("ABL: Error getting linkRef when adding listeners");
        return;
    }
    ABLLinkRef link = linkData_->linkRef;
    ABLLinkSetSessionTempoCallback(link, &ABLLinkManager::onSessionTempoChanged, this);
    ABLLinkSetIsEnabledCallback(link, &ABLLinkManager::onEnabledStatusChanged, this);
    ABLLinkSetIsConnectedCallback(link, &ABLLinkManager::onConnectionStatusChanged, this);
}

// The !(ticks > 0) test catches zero, negative values and NaN. For example, 0.012 s × 1e9 gives
// 12,000,000 ticks, while 5 s × 1e9 = 5e9 reaches the ceiling and is clamped to 4294967295.
std::uint32_t ABLLinkManager::latencyTicks(double seconds, double ticksPerSecond)
{
    const double ticks = seconds * ticksPerSecond;
    if (!(ticks > 0.0))
        return 0;
    if (ticks >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint32_t>(ticks);
}

// The new latency sits in the shared record and reaches localEngineData and scheduling at the next
// successful take.
void ABLLinkManager::handleRouteChange()
{
    if (!linkData_) {
        debug("ABL: Error accesing LinkData during route change");
        return;
    }
    const std::uint32_t ticks = latencyTicks(host_.outputLatency(), linkData_->secondsToHostTime);
    {
        std::lock_guard guard(lock_);
        linkData_->sharedEngineData.outputLatency = ticks;
    }
    debug("ABL: Route change");
}

void ABLLinkManager::requestTransportStart()
{
    requestTransport(true);
}

void ABLLinkManager::requestTransportStop()
{
    requestTransport(false);
}

// Unlike setIsPlaying, this path requires the user's enabled switch and applies the request at
// once through update.
void ABLLinkManager::requestTransport(bool start)
{
    if (!linkData_ || !ABLLinkIsEnabled(linkData_->linkRef))
        return;
    {
        std::lock_guard guard(lock_);
        linkData_->sharedEngineData.requestStart = start;
        linkData_->sharedEngineData.requestStop = !start;
    }
    update();
}

// The listener list is copied, so a listener that adds or removes listeners during delivery does
// not disturb the loop.
void ABLLinkManager::onSessionTempoChanged(double tempo, void* context)
{
    auto& self = *static_cast<ABLLinkManager*>(context);
    self.debug("ABL: onSessionTempoChanged");
    // Not kept as a proposal: by the next update the session may have moved
    // on, and a start or stop would send this older tempo back to every peer.
    self.debug("ABL: curr bpm", tempo);
    const auto listeners = self.listeners_;
    const double quantum = self.quantum();
    for (const auto& listener : listeners) {
        if (listener.type.kind == ABLLinkManagerListenerType::Kind::tempo && listener.type.onTempo)
            listener.type.onTempo(tempo, quantum);
    }
}

void ABLLinkManager::onEnabledStatusChanged(bool enabled, void* context)
{
    auto& self = *static_cast<ABLLinkManager*>(context);
    self.debug("ABL: Link is", enabled);
    const auto listeners = self.listeners_;
    for (const auto& listener : listeners) {
        if (listener.type.kind == ABLLinkManagerListenerType::Kind::activation && listener.type.onFlag)
            listener.type.onFlag(enabled);
    }
}

void ABLLinkManager::onConnectionStatusChanged(bool connected, void* context)
{
    auto& self = *static_cast<ABLLinkManager*>(context);
    self.debug("ABL: onConnectionStatusChanged: isConnected =", connected);
    const auto listeners = self.listeners_;
    for (const auto& listener : listeners) {
        if (listener.type.kind == ABLLinkManagerListenerType::Kind::connection && listener.type.onFlag)
            listener.type.onFlag(connected);
    }
}

// Uses renderLink_ and the audio-thread capture pair rather than linkData_ or the lock. It returns
// false, leaving `timeline` untouched, when there is no instance, no peer or no capture.
bool ABLLinkManager::captureTimeline(std::uint64_t hostTime, double quantum, LinkTimeline& timeline) noexcept
{
    ABLLinkRef link = renderLink_.load(std::memory_order_acquire);
    if (!link || !ABLLinkIsConnected(link))
        return false;
    ABLLinkSessionStateRef state = ABLLinkCaptureAudioSessionState(link);
    if (!state)
        return false;
    const double tempo = ABLLinkGetTempo(state);
    const double beat = ABLLinkBeatAtTime(state, hostTime, quantum);
    // Peers are outside input: a timeline the engine cannot follow is ignored.
    if (!std::isfinite(tempo) || tempo <= 0.0 || !std::isfinite(beat))
        return false;
    timeline.tempo = tempo;
    timeline.beat = beat;
    return true;
}

// The proposal goes out in this update unless takeEngineData finds the lock busy; in that case it
// stays pending for a later update.
void ABLLinkManager::proposeTempo(double bpm)
{
    setBpm(bpm);
    update();
}

// Bypasses the shared record and writes the tempo straight into an app state. It commits only
// while no peer is connected, so it sets this instance's own tempo and never a joined session's.
void ABLLinkManager::holdTempoWhileAlone(double bpm)
{
    if (!linkData_)
        return;
    ABLLinkRef link = linkData_->linkRef;
    ABLLinkSessionStateRef state = ABLLinkCaptureAppSessionState(link);
    if (!state)
        return;
    ABLLinkSetTempo(state, bpm, host_.now());
    // Asked last, just before the commit: a session joined meanwhile keeps its tempo.
    if (ABLLinkIsConnected(link))
        return;
    debug("ABL: Alone at BPM =", bpm);
    ABLLinkCommitAppSessionState(link, state);
}

// No value unless the instance is set up, connected and captured, and its tempo is finite and
// positive.
std::optional<double> ABLLinkManager::sharedSessionTempo()
{
    if (!linkData_ || !ABLLinkIsConnected(linkData_->linkRef))
        return std::nullopt;
    ABLLinkSessionStateRef state = ABLLinkCaptureAppSessionState(linkData_->linkRef);
    const double tempo = state ? ABLLinkGetTempo(state) : 0.0;
    // Peers are outside input: no tempo a metronome could take is none.
    if (!std::isfinite(tempo) || tempo <= 0.0)
        return std::nullopt;
    return tempo;
}

} // namespace tactivo
