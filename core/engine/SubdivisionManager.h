#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/engine/ClickEngine.h"
#include "core/engine/EngineHandOver.h"
#include "core/engine/EngineRenderState.h"
#include "core/engine/EngineEventDelivery.h"
#include "core/engine/MetronomeEventStorage.h"
#include "core/model/Metronome.h"
#include "core/model/MetronomeState.h"
#include "platform/audio/PCMBuffer.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

namespace tactivo {

class EngineEventDrain;
class LinkTimelineSource;
class MIDISynthInterface;

// The heart of the click engine: the metronome being played, the master gain,
// the running state, the click buffers of each subdivision, the inspector's
// event store and the way out to the delegate.
//
// The main side (the main thread, or an export's background thread; calls are
// serialised internally) edits; the render thread plays. They share nothing
// but the lock-free hand-over: every edit makes a new program that the render
// thread picks up at its next cycle, running-state edits travel with it, and
// what the render thread learns comes back through the event queues (drained
// off the render thread) and a state report.
class SubdivisionManager {
public:
    enum class SubdivisionManagerInstanceType { application, audioUnitExtension };

    // Manual: nothing drains the event queues until drainEvents() is called
    // (tests). Thread: a drain thread runs for the manager's life.
    enum class EventDrainMode { thread, manual };

    // Where MIDI subdivisions send their notes. `hasBridge` false: no MIDI
    // bridge at all (nothing is sent, note groups wait).
    struct MIDIOutputs {
        bool hasBridge = false;
        MIDISynthInterface* internalSynth = nullptr; // only when it is set up
        MIDISynthInterface* externalSynth = nullptr;
    };

    // Reads a sound file into a click buffer and calls back (any thread) with
    // it or nullptr. Built-in sounds are normalised unless asked otherwise.
    using SoundDecoder = std::function<void(const std::filesystem::path& path, bool normalise,
                                            std::function<void(std::shared_ptr<platform::PCMBuffer>)> completion)>;
    // Finds a sound file: (name, inCloud) -> location, absent when none.
    using SoundLocator = std::function<std::optional<std::filesystem::path>(const std::string& name, bool inCloud)>;

    // `sampleRate`: the rate its click engine renders at for its whole life;
    // absent takes the global sample rate of this moment.
    explicit SubdivisionManager(EventDrainMode drainMode = EventDrainMode::thread,
                                std::optional<double> sampleRate = std::nullopt);
    ~SubdivisionManager();
    SubdivisionManager(const SubdivisionManager&) = delete;
    SubdivisionManager& operator=(const SubdivisionManager&) = delete;

    // ---- Public fields ----

    platform::Published<Metronome> currentMetronome;
    platform::Published<float> masterVolume{1.0f}; // no range check
    // The render cycle's sample time while inspector events are recorded.
    platform::Published<double> furthestSample{0.0};

    // The running state as the main side sees it: the render thread's latest
    // report with the main side's not yet picked-up edits applied.
    MetronomeState metronomeState();
    void setIsPlaying(bool isPlaying);
    void setIsPlayback(bool isPlayback);
    void setStopRenderingNewBeats(bool stop);
    // The next playing render cycle records its sample and host time as the
    // start timestamps and prints them.
    void captureFirstOutputTimestamp();

    MetronomeEventStorage& eventStorage() { return *eventStorage_; }

    SubdivisionManagerInstanceType instanceType = SubdivisionManagerInstanceType::application;
    bool isExtension() const { return instanceType == SubdivisionManagerInstanceType::audioUnitExtension; }

    bool addEvents() const;
    void setAddEvents(bool addEvents);
    bool isExporting() const;
    void setIsExporting(bool isExporting);

    void setDelegate(std::weak_ptr<MetronomeDelegate> delegate) { delivery_.setDelegate(std::move(delegate)); }
    std::weak_ptr<MetronomeDelegate> delegate() const { return delivery_.delegate(); }

    // The Link session the render thread follows and tempo changes are
    // proposed to; null for none. Must outlive its use here.
    void setLinkSession(LinkTimelineSource* link);
    LinkTimelineSource* linkSession() const;

    void setMIDIOutputs(MIDIOutputs outputs);
    // The audio session's output latency; MIDI delays get twice this added.
    void setOutputLatency(double seconds);

    // Seeds the render thread's random source (tests replay runs with it).
    void seedRandom(std::uint64_t seed);

    // ---- Operations ----

    void setupMetronome();
    void resetMetronome();
    void notifyDelegate(const MetronomeNotificationEvent& event, double delay);

    void replaceSubdivision(const Subdivision& subdivision);
    void setTempo(float bpm);
    void setTempo_bypassLink(float bpm);
    void setTimeSignature(std::vector<std::int64_t> numerators, std::vector<std::int64_t> denominators);
    void setSubdivisions(std::vector<Subdivision> subdivisions);
    void loadSound(const Subdivision& subdivision, const std::vector<std::string>& soundTypes, bool inCloud);
    void clearEventStorage();

    // The click buffers of a subdivision; absent when it has no buffer list.
    std::optional<std::vector<std::shared_ptr<platform::PCMBuffer>>> pcmBuffers(const std::string& subdivisionID) const;

    // Sound loading's file access, replaceable for tests.
    void setSoundDecoder(SoundDecoder decoder);
    void setSoundLocators(SoundLocator builtIn, SoundLocator custom);

    // ---- Offline use (exports); never while a render thread plays ----

    // One scheduler cycle on the calling thread.
    void scheduleClicks(std::uint32_t frameCount, double sampleTime);
    // (step, sample position) of the clicks scheduled for a subdivision and
    // not yet finished; absent when it has no table.
    std::optional<std::vector<std::pair<std::int64_t, double>>> startFrames(const std::string& subdivisionID);

    // ---- Render side ----

    // The render side this manager feeds; hosts render through it.
    ClickEngine& engine() { return *engine_; }

    // Empties the event queues: notifications to the delegate, inspector
    // events to the store, console lines, tempo and sample-position updates
    // to the main queue. The drain thread calls it; with EventDrainMode::manual
    // tests do. One caller at a time.
    void drainEvents();

    // The subdivision identifier of a table key (drain side).
    std::string subdivisionIDForKey(std::uint32_t key) const;

private:
    struct Alive {
        std::mutex mutex;
        SubdivisionManager* manager = nullptr;
    };

    std::uint32_t keyFor(const std::string& subdivisionID);
    void publishProgram(EngineStateEdit edit = {});
    MetronomeState refreshedLocalState();
    void applyRenderTempo(float bpm, std::uint64_t bpmGeneration);
    void loadOneSound(std::size_t slot, const std::string& name, const std::string& subdivisionID,
                      std::uint64_t generation, bool inCloud);
    void storeBuffer(std::size_t slot, const std::string& subdivisionID, std::uint64_t generation,
                     std::shared_ptr<platform::PCMBuffer> buffer);

    mutable std::recursive_mutex mutex_; // the main side's fields; never taken by the render thread
    std::shared_ptr<Alive> alive_;
    std::unique_ptr<MetronomeEventStorage> eventStorage_;
    EngineEventDelivery delivery_;

    EngineHandOver handOver_;
    std::unique_ptr<ClickEngine> engine_; // after the hand-over it reads from

    std::map<std::string, std::vector<std::shared_ptr<platform::PCMBuffer>>> pcmBuffers_;
    std::map<std::string, std::uint64_t> soundGenerations_;
    SoundDecoder decoder_;
    SoundLocator builtInLocator_;
    SoundLocator customLocator_;

    bool addEvents_ = false;
    bool isExporting_ = false;
    LinkTimelineSource* link_ = nullptr;
    MIDIOutputs midiOutputs_;
    double outputLatency_ = 0.0;

    float lastPublishedBpm_ = 0.0f;
    std::uint64_t bpmGeneration_ = 0;
    bool applyingRenderTempo_ = false;
    std::uint64_t editSequence_ = 0;
    MetronomeState localState_;

    mutable std::mutex keysMutex_;
    std::unordered_map<std::string, std::uint32_t> keys_;
    std::vector<std::string> keyNames_;

    std::mutex drainMutex_;

    platform::Subscription metronomeSubscription_;
    platform::Subscription volumeSubscription_;
    std::unique_ptr<EngineEventDrain> drain_; // last: stops before the rest goes
};

} // namespace tactivo
