#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/render/ClickEngine.h"
#include "core/engine/render/EngineHandOver.h"
#include "core/engine/render/EngineRenderState.h"
#include "core/engine/EngineEventDelivery.h"
#include "core/engine/EngineMIDIOutputs.h"
#include "core/engine/EngineEventTranslator.h"
#include "core/engine/inspector/MetronomeEventStorage.h"
#include "core/model/Metronome.h"
#include "core/model/MetronomeState.h"
#include "core/model/SubdivisionManagerInstanceType.h"
#include "platform/audio/PCMBuffer.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

// Made once, in SubdivisionManager.cpp, not in every file that reads the
// current metronome.
extern template class tactivo::platform::Published<tactivo::Metronome>;

namespace tactivo {

class EngineEventDrain;
class SampleRateContext;
class LinkTimelineSource;
class MIDISynthInterface;

// The heart of the click engine: the metronome being played, the master gain,
// the running state, the click buffers of each subdivision, the inspector's
// event store and the way out to the delegate.
//
// Three sides, each member below saying which it belongs to:
// - the main side (the main thread, or an export's background thread) edits.
//   Its fields sit behind one plain mutex that is never held while
//   `currentMetronome` is modified, so the manager's own subscription to it
//   is the one road from a metronome change to a new program;
// - the render side (the click engine) plays. It shares nothing with the main
//   side but the lock-free hand-over: every edit makes a new program that the
//   engine picks up at its next cycle, running-state edits and an explicit
//   tempo travel with it;
// - the drain side empties the engine's event queues (EngineEventTranslator)
//   and hands what only the main side may apply back to the main queue.
class SubdivisionManager {
public:
    // In the model, so the store names it without the engine.
    using SubdivisionManagerInstanceType = tactivo::SubdivisionManagerInstanceType;

    // Manual: nothing drains the event queues until drainEvents() is called
    // (tests). Thread: a drain thread runs for the manager's life, polling
    // while the engine is meant to play and sleeping between edits otherwise.
    enum class EventDrainMode { thread, manual };

    // Where MIDI subdivisions send their notes.
    using MIDIOutputs = EngineMIDIOutputs;

    // Reads a sound file into a click buffer and calls back (any thread) with
    // it or nullptr. Built-in sounds are normalised unless asked otherwise.
    using SoundDecoder = std::function<void(const std::filesystem::path& path, bool normalise,
                                            std::function<void(std::shared_ptr<platform::PCMBuffer>)> completion)>;
    // Finds a sound file: (name, inCloud) -> location, absent when none.
    using SoundLocator = std::function<std::optional<std::filesystem::path>(const std::string& name, bool inCloud)>;

    // Main side. `sampleRate`: the rate its click engine renders at for its
    // whole life; absent takes the global sample rate of this moment.
    explicit SubdivisionManager(EventDrainMode drainMode = EventDrainMode::thread,
                                std::optional<double> sampleRate = std::nullopt);
    // Main side, once no render thread calls the engine any more.
    ~SubdivisionManager();
    SubdivisionManager(const SubdivisionManager&) = delete;
    SubdivisionManager& operator=(const SubdivisionManager&) = delete;

    // ---- Public fields (main side) ----

    // Every change makes a new program for the engine; a tempo different from
    // the one the manager last knew replaces the engine's tempo.
    platform::Published<Metronome> currentMetronome;
    platform::Published<float> masterVolume{1.0f}; // no range check
    // The render cycle's sample time while inspector events are recorded;
    // set on the main queue.
    platform::Published<double> furthestSample{0.0};

    // Main side. The running state as the main side sees it: the engine's
    // latest report with the main side's not yet picked-up edits applied.
    MetronomeState metronomeState();
    // Main side: running-state edits, taking effect at the engine's next cycle.
    void setIsPlaying(bool isPlaying);
    void setIsPlayback(bool isPlayback);
    void setStopRenderingNewBeats(bool stop);
    // Which half of the audible/silent bar cycle plays.
    void setOnAudibleBars(bool onAudibleBars);
    void setOnInaudibleBars(bool onInaudibleBars);
    // The next playing render cycle records its sample and host time as the
    // start timestamps and prints them.
    void captureFirstOutputTimestamp();

    // Any thread (the store locks itself).
    MetronomeEventStorage& eventStorage() { return *eventStorage_; }

    // Main side.
    SubdivisionManagerInstanceType instanceType = SubdivisionManagerInstanceType::application;
    bool isExtension() const { return instanceType == SubdivisionManagerInstanceType::audioUnitExtension; }

    // Main side.
    bool addEvents() const;
    void setAddEvents(bool addEvents);
    // While exporting, nothing is notified and no MIDI goes to the external synthesizer.
    bool isExporting() const;
    void setIsExporting(bool isExporting);

    // Any thread.
    void setDelegate(std::weak_ptr<MetronomeDelegate> delegate) { delivery_.setDelegate(std::move(delegate)); }
    std::weak_ptr<MetronomeDelegate> delegate() const { return delivery_.delegate(); }

    // Main side. The Link session the engine follows and tempo changes are
    // proposed to; null for none. Must outlive the manager, or be given
    // shared, so programs that may still read it keep it alive. While the
    // session has no other peer it holds the metronome's tempo, from here on
    // and at every change of it (a load proposes nothing to peers).
    void setLinkSession(LinkTimelineSource* link);
    void setLinkSession(std::shared_ptr<LinkTimelineSource> link);
    void setLinkSession(std::nullptr_t) { setLinkSession(static_cast<LinkTimelineSource*>(nullptr)); }
    LinkTimelineSource* linkSession() const;
    // Main side. A metronome loaded whole (a document, the current one at
    // start) becomes the current metronome; while the Link session is shared
    // with another peer it comes at the session's tempo, so a load moves
    // nobody. Alone, the session follows it.
    void loadMetronome(Metronome metronome);
    // Main side, on Link's news of a tempo or a peer: while the session is
    // shared with another peer the metronome takes its tempo, proposing
    // nothing, and the delegate hears linkTempoTaken. Not during an export,
    // which renders the tempo it started with.
    void takeLinkSessionTempo();

    // Main side.
    void setMIDIOutputs(MIDIOutputs outputs);
    // Main side. The audio session's output latency; MIDI delays get twice this added.
    void setOutputLatency(double seconds);

    // Main side, while no render thread plays: the click engine renders at
    // `sampleRate` from now on (a fresh running state that picks up the
    // current program) and every sound loaded so far is loaded again, so
    // it is decoded at the sample-rate context's rate of this moment. False, and
    // nothing done, when the engine renders at that rate already.
    bool setSampleRate(double sampleRate);

    // Main side. Seeds the engine's random source (tests replay runs with it).
    void seedRandom(std::uint64_t seed);

    // ---- Operations (main side) ----

    void setupMetronome();
    void resetMetronome();
    // Any thread but the render thread.
    void notifyDelegate(const MetronomeNotificationEvent& event, double delay);

    void replaceSubdivision(const Subdivision& subdivision);
    // The tempo is an explicit edit: it replaces whatever the engine plays,
    // even a tempo equal to the last one set.
    void setTempo(float bpm);
    void setTempo_bypassLink(float bpm);
    void setTimeSignature(std::vector<std::int64_t> numerators, std::vector<std::int64_t> denominators);
    void setSubdivisions(std::vector<Subdivision> subdivisions);
    void loadSound(const Subdivision& subdivision, const std::vector<std::string>& soundTypes, bool inCloud);
    void clearEventStorage();

    // The click buffers of a subdivision; absent when it has no buffer list.
    std::optional<std::vector<std::shared_ptr<platform::PCMBuffer>>> pcmBuffers(const std::string& subdivisionID) const;

    // The rate sounds and placeholders are made at; the process-wide one
    // unless a host instance gives its own. Main side; a null context is
    // ignored.
    void setSampleRateContext(std::shared_ptr<SampleRateContext> context);
    std::shared_ptr<SampleRateContext> sampleRateContext() const;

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

    // The render side this manager feeds; hosts render through it. The
    // reference is taken on the main side; render() is the host's render thread's.
    ClickEngine& engine() { return *engine_; }

    // ---- Drain side ----

    // Empties the event queues: notifications to the delegate, inspector
    // events to the store, console lines; the newest committed tempo and
    // furthest sample go to the main queue (one waiting work item at most). The drain thread calls it; with
    // EventDrainMode::manual tests do. One caller at a time.
    void drainEvents();

private:
    // drainEvents(), saying when the last click or beat it handed on is due (host time, 0 for none).
    std::uint64_t drainPass();

    struct Alive {
        std::mutex mutex;
        SubdivisionManager* manager = nullptr;
        // What the drain has for the main side and not yet handed over: one
        // work item at a time carries the newest, so nothing piles up while
        // the main queue does not run.
        std::mutex updateMutex;
        EngineEventTranslator::MainSideUpdate update;
        bool updatePosted = false;
        std::uint64_t postSerial = 0;
    };

    // Makes and hands over a program of the current metronome (with `edit`);
    // publishLocked() with mutex_ held.
    void publishProgram(EngineStateEdit edit = {});
    void publishLocked(EngineStateEdit edit);
    MetronomeState refreshedLocalState();
    void applyRenderTempo(float bpm, std::uint64_t bpmGeneration);
    // Main side: a tempo the metronome now has, for a Link session of its own.
    void holdLinkTempo(float bpm);
    // Main side: the Link session's tempo as set, while another peer shares it.
    std::optional<float> sharedLinkTempo() const;
    void loadOneSound(std::size_t slot, const std::string& name, const std::string& subdivisionID,
                      std::uint64_t generation, bool inCloud);
    void storeBuffer(std::size_t slot, const std::string& subdivisionID, std::uint64_t generation,
                     std::shared_ptr<platform::PCMBuffer> buffer);

    mutable std::mutex mutex_; // the main side's fields below; never taken by the render thread
    std::shared_ptr<Alive> alive_;
    std::unique_ptr<MetronomeEventStorage> eventStorage_;
    EngineEventDelivery delivery_;
    SubdivisionKeys keys_;

    EngineHandOver handOver_;
    std::unique_ptr<ClickEngine> engine_; // after the hand-over it reads from

    std::map<std::string, std::vector<std::shared_ptr<platform::PCMBuffer>>> pcmBuffers_;
    std::map<std::string, std::uint64_t> soundGenerations_;
    struct SoundRequest {
        Subdivision subdivision;
        std::vector<std::string> soundTypes;
        bool inCloud = false;
    };
    std::map<std::string, SoundRequest> soundRequests_; // the last load of each subdivision
    // Empty: the click-sound decoder at the context's rate.
    SoundDecoder decoder_;
    std::shared_ptr<SampleRateContext> sampleRateContext_;
    SoundLocator builtInLocator_;
    SoundLocator customLocator_;

    bool addEvents_ = false;
    bool isExporting_ = false;
    LinkTimelineSource* link_ = nullptr;
    std::shared_ptr<LinkTimelineSource> linkKeepAlive_;
    MIDIOutputs midiOutputs_;
    double outputLatency_ = 0.0;

    // A tempo set through setTempo, waiting for the program its metronome
    // change makes.
    std::optional<float> tempoEdit_;
    // The tempo of the metronome the last program was made from; a
    // metronome arriving with another tempo carries a tempo edit.
    std::optional<float> knownBpm_;
    std::uint64_t bpmGeneration_ = 0; // counts tempo edits
    std::uint64_t editSequence_ = 0;
    MetronomeState localState_;

    std::mutex drainMutex_;
    EngineEventTranslator translator_;
    // The main side's last edit left the engine playing: the drain thread polls.
    std::atomic<bool> playingIntended_{false};

    // Main side: the tempo last handed to the Link session to hold while alone.
    std::optional<float> heldLinkBpm_;

    platform::Subscription metronomeSubscription_;
    platform::Subscription volumeSubscription_;
    std::unique_ptr<EngineEventDrain> drain_; // last: stops before the rest goes
};

} // namespace tactivo
