#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/link/ABLLink.h"
#include "core/link/ABLLinkSettingsViewController.h"
#include "core/engine/render/LinkTimelineSource.h"
#include "platform/foundation/NotificationCenter.h"

namespace tactivo {

// What the main side wants of the Link session, waiting for the next update.
struct ABLEngineData {
    std::uint32_t outputLatency = 0; // host ticks added to "now" for every change an update schedules
    double resetToBeatTime = 0.0;
    double proposeBpm = 0.0;
    double quantum = 0.0;
    bool requestStart = false;
    bool requestStop = false;
};

struct ABLLinkData {
    ABLLinkRef linkRef = nullptr;
    double sampleRate = 0.0;
    double secondsToHostTime = 0.0; // host ticks per second
    ABLEngineData sharedEngineData; // written only under the manager's lock
    ABLEngineData localEngineData;  // the update side's copy
    std::uint64_t timeAtLastClick = 0;
    bool isPlaying = false; // the session's transport as the last update saw it
};

// A listener's kind and its callback.
struct ABLLinkManagerListenerType {
    enum class Kind { tempo, activation, connection };

    // (session tempo in BPM, quantum)
    static ABLLinkManagerListenerType tempo(std::function<void(double, double)> callback);
    // Link enabled
    static ABLLinkManagerListenerType activation(std::function<void(bool)> callback);
    // connected to at least one peer
    static ABLLinkManagerListenerType connection(std::function<void(bool)> callback);

    Kind kind = Kind::tempo;
    std::function<void(double, double)> onTempo;
    std::function<void(bool)> onFlag;
};

struct ABLLinkManagerListener {
    explicit ABLLinkManagerListener(ABLLinkManagerListenerType type);

    std::string id;
    ABLLinkManagerListenerType type;

    friend bool operator==(const ABLLinkManagerListener& a, const ABLLinkManagerListener& b) { return a.id == b.id; }
};

// What the manager needs of its surroundings; tests give their own.
struct ABLLinkManagerHost {
    std::function<ABLLinkRef(double bpm)> makeLink; // ABLLinkNew
    std::function<std::uint64_t()> now;             // the host clock
    std::function<double()> sampleRate;             // the audio session's rate
    std::function<double()> outputLatency;          // the audio session's output latency, seconds
    std::uint32_t timebaseNumerator = 1;            // the host clock's time base
    std::uint32_t timebaseDenominator = 1;

    static ABLLinkManagerHost system();
};

// One Link instance for the click engine: the main side's tempo, quantum and
// transport wishes wait in a lock-guarded record until update() applies them
// to the session; Link's events go to the registered listeners. Main thread,
// except captureTimeline (the render thread).
class ABLLinkManager : public LinkTimelineSource {
public:
    static constexpr double INVALID_BEAT_TIME = std::numeric_limits<double>::min();
    static constexpr double INVALID_BPM = std::numeric_limits<double>::min();
    static constexpr double QUANTUM_DEFAULT = 4.0;

    ABLLinkManager();
    explicit ABLLinkManager(ABLLinkManagerHost host);
    ~ABLLinkManager() override;
    ABLLinkManager(const ABLLinkManager&) = delete;
    ABLLinkManager& operator=(const ABLLinkManager&) = delete;

    std::mutex& lock() { return lock_; }
    const std::optional<ABLLinkData>& linkData() const { return linkData_; }
    bool isDebugging = false;
    const std::vector<ABLLinkManagerListener>& listeners() const { return listeners_; }

    ABLLinkRef linkRef() const;
    void setActive(bool active);
    bool isConnected() const;
    bool isEnabled() const;
    bool isPlaying();
    // Asks for a transport start (true) or stop (false) at the next update.
    void setIsPlaying(bool isPlaying);
    double bpm();
    void setBpm(double bpm);
    double beatTime();
    double quantum();
    void setQuantum(double quantum);
    std::shared_ptr<ABLLinkSettingsViewController> settingsViewController();

    // Creates the Link instance at `bpm`, with nothing proposed to a session;
    // `quantum` is not read (both records start at 4).
    void setup(double bpm, double quantum);
    ABLLinkManagerListener add(ABLLinkManagerListenerType type);
    bool remove(const ABLLinkManagerListener& listener);
    void removeAllListeners();
    // The pending wishes, cleared as they are taken; without waiting for the
    // lock (when busy: no wishes, the last latency and quantum).
    std::optional<ABLEngineData> takeEngineData();
    // Applies the pending wishes to the session.
    void update();
    void registerLinkCallbacks();
    // Recomputes the output latency from the audio session.
    void handleRouteChange();

    // The engine bridges' transport requests: nothing unless Link is set up
    // and enabled by the user; otherwise the request flags are set and the
    // session updated.
    void requestTransportStart();
    void requestTransportStop();

    // Output latency seconds as host ticks: truncated, 0 for no latency or
    // none that makes sense, the largest count for one beyond it.
    static std::uint32_t latencyTicks(double seconds, double ticksPerSecond);

    // ---- LinkTimelineSource ----
    bool captureTimeline(std::uint64_t hostTime, double quantum, LinkTimeline& timeline) noexcept override;
    void proposeTempo(double bpm) override;
    void holdTempoWhileAlone(double bpm) override;
    std::optional<double> sharedSessionTempo() override;

private:
    static void onSessionTempoChanged(double tempo, void* context);
    static void onEnabledStatusChanged(bool enabled, void* context);
    static void onConnectionStatusChanged(bool connected, void* context);
    void requestTransport(bool start);
    template <typename... Items> void debug(const Items&... items) const;

    ABLLinkManagerHost host_;
    std::mutex lock_;
    std::optional<ABLLinkData> linkData_;
    std::vector<ABLLinkManagerListener> listeners_;
    std::atomic<ABLLink*> renderLink_{nullptr}; // the render thread's view of linkRef
    platform::ObserverToken routeChangeObserver_;
};

} // namespace tactivo
