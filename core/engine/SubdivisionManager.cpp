/*
 * Turns main-side edits into engine programs and carries engine results back. Each change of the
 * current metronome, the volume or a setting runs publishLocked under mutex_, which snapshots the
 * metronome and attaches each subdivision's click buffers, MIDI and Link outputs and any
 * running-state edit. It then hands the program over for the click engine's next cycle. Sound
 * loads fill slots with placeholders, decode with no lock held and store results on the main
 * queue, and a generation check drops the results of superseded loads. The drain pass empties the
 * engine's queues and posts the newest tempo and furthest sample to the main queue as one
 * coalesced work item, and the shared Alive block lets queued work find the manager gone.
 */
#include "core/engine/SubdivisionManager.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <utility>

#include "core/engine/ClickSoundDecoder.h"
#include "core/engine/EngineEventDrain.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/engine/SampleRateContext.h"
#include "core/engine/render/MIDISynthInterface.h"
#include "core/engine/render/LinkTimelineSource.h"
#include "core/model/MetronomeSoundTypes.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"

// The Published<Metronome> code is made here once; the header's extern declaration keeps other
// files from making it.
template class tactivo::platform::Published<tactivo::Metronome>;

namespace tactivo {

using platform::Console;

namespace {

// A sound name that is not a known sound type decodes this built-in file under this label.
constexpr const char* fallbackSampleFileName = "Woodblock Medium";
constexpr const char* fallbackLabel = "Woodblock (Medium)";

// The two store look-ups sound loading needs, in one place.
std::optional<std::filesystem::path> builtInSoundLocation(const std::string& fileName, bool)
{
    // The inCloud flag plays no part for built-in sounds; both locators share one signature, so
    // either can be swapped for any SoundLocator.
    return MetronomeFileSystemInterface::urlForBuiltInSound(fileName);
}

std::optional<std::filesystem::path> customSoundLocation(const std::string& name, bool inCloud)
{
    return MetronomeFileSystemInterface::urlForCustomSound(name, inCloud);
}

} // namespace

// The engine reads from handOver_, which is declared before it, so the hand-over exists first.
SubdivisionManager::SubdivisionManager(EventDrainMode drainMode, std::optional<double> sampleRate)
    : alive_(std::make_shared<Alive>()), eventStorage_(std::make_unique<MetronomeEventStorage>()),
      engine_(std::make_unique<ClickEngine>(handOver_, sampleRate.value_or(getGlobalSampleRate()))),
      sampleRateContext_(&SampleRateContext::global(), [](SampleRateContext*) {}),
      builtInLocator_(&builtInSoundLocation), customLocator_(&customSoundLocation),
      translator_(keys_, delivery_, *eventStorage_)
{
    // Work queued for the main side reaches the manager only through this pointer, which the
    // destructor clears.
    alive_->manager = this;
    // A different sequence of chances each session; tests seed it themselves.
    engine_->renderState().random.reseed((static_cast<std::uint64_t>(std::random_device{}()) << 32) |
                                         std::random_device{}());
    // Each metronome change, whatever its source, makes a new program and offers the new tempo to
    // a Link session that is held alone.
    metronomeSubscription_ = currentMetronome.subscribe([this](const Metronome& metronome) {
        publishProgram();
        holdLinkTempo(metronome.bpm());
    });
    volumeSubscription_ = masterVolume.subscribe([this](const float&) { publishProgram(); });
    // In manual mode no thread is made and drain_ stays null, so publishLocked wakes nobody and
    // tests call drainEvents() themselves.
    if (drainMode == EventDrainMode::thread)
        drain_ = std::make_unique<EngineEventDrain>(
            std::function<EngineEventDrain::Pass()>([this] {
                // The pass tells the drain whether to keep polling and when the last handed-on
                // click is due. lastDue is read as nanoseconds of the steady clock, with 0 for
                // none.
                const std::uint64_t lastDue = drainPass();
                // While the engine is meant to play it makes events every cycle.
                return EngineEventDrain::Pass{playingIntended_.load(std::memory_order_relaxed),
                                              std::chrono::steady_clock::time_point(std::chrono::nanoseconds(lastDue))};
            }),
            EngineEventDrain::Timing{});
}

// The manager pointer is cleared first, under Alive's mutex. A decoded buffer or drain update that
// is already applying holds that mutex, so it finishes before destruction goes on, and any work
// that runs later finds null and returns. The drain thread then stops before the subscriptions are
// cancelled.
SubdivisionManager::~SubdivisionManager()
{
    {
        std::lock_guard lock(alive_->mutex);
        alive_->manager = nullptr;
    }
    drain_.reset();
    metronomeSubscription_.cancel();
    volumeSubscription_.cancel();
}

// ---- Tables and programs ----

void SubdivisionManager::publishProgram(EngineStateEdit edit)
{
    // publishLocked needs mutex_ held; this is the way in for callers that do not hold it.
    std::lock_guard lock(mutex_);
    publishLocked(std::move(edit));
}

void SubdivisionManager::publishLocked(EngineStateEdit edit)
{
    // The metronome is copied into a shared snapshot that the program keeps, so the engine reads a
    // fixed copy while the main side goes on changing currentMetronome.
    auto program = std::make_unique<EngineProgram>();
    auto metronome = std::make_shared<const Metronome>(currentMetronome.get());
    std::vector<std::uint32_t> keys;
    keys.reserve(metronome->subdivisions.size());
    for (const Subdivision& subdivision : metronome->subdivisions)
        keys.push_back(keys_.keyFor(subdivision.subdivisionID));
    program->setMetronome(metronome, keys);
    // A tempo goes to the engine when setTempo asked for one, or when the bpm differs from the
    // last program's. For example, with knownBpm_ at 120, a metronome arriving at 132 sends 132
    // and raises bpmGeneration_. One still at 120, with no tempoEdit_, sends nothing. The first
    // program, with knownBpm_ empty, always carries a tempo.
    std::optional<float> tempo = tempoEdit_;
    if (!tempo && knownBpm_ != metronome->bpm())
        tempo = metronome->bpm();
    tempoEdit_.reset();
    knownBpm_ = metronome->bpm();
    if (tempo) {
        // The generation lets applyRenderTempo drop engine tempo steps that were taken before this
        // edit.
        ++bpmGeneration_;
        program->tempoEdit = tempo;
    }
    program->bpmGeneration = bpmGeneration_;

    // Subdivisions with no entry in pcmBuffers_ get no buffers. keepAlive holds each buffer, so
    // the raw pointers stay valid for the program's life even after pcmBuffers_ replaces them.
    for (EngineSubdivision& layer : program->subdivisions) {
        auto buffers = pcmBuffers_.find(layer.layer().subdivisionID);
        if (buffers == pcmBuffers_.end())
            continue;
        layer.hasBuffers = true;
        for (const auto& buffer : buffers->second) {
            layer.buffers.push_back(buffer.get());
            program->keepAlive.push_back(buffer);
        }
    }
    program->masterVolume = masterVolume.get();
    program->addEvents = addEvents_;
    program->isExporting = isExporting_;
    program->hasMIDIBridge = midiOutputs_.hasBridge;
    program->internalSynth = midiOutputs_.internalSynth;
    // The internal synthesizer is readied only when some layer sends its MIDI to it.
    if (midiOutputs_.internalSynth) {
        const auto& layers = metronome->subdivisions;
        if (std::any_of(layers.begin(), layers.end(), [](const Subdivision& layer) {
                return layer.midiProperties.useMIDI && layer.midiProperties.useInternalSynth;
            }))
            midiOutputs_.internalSynth->prepareForNotes();
    }
    // An export renders into its file alone: another program on the MIDI
    // port would play or record it. The internal synthesizer stays, as it
    // sounds in the file.
    program->externalSynth = isExporting_ ? nullptr : midiOutputs_.externalSynth;
    // For example, an output latency of 0.005 s gives MIDI a delay of 0.01 s.
    program->midiOutputLatency = 2.0 * outputLatency_;
    program->link = link_;
    // The MIDI outputs and a shared Link session stay alive through every program that points at
    // them.
    if (midiOutputs_.keepAlive)
        program->keepAlive.push_back(midiOutputs_.keepAlive);
    if (linkKeepAlive_)
        program->keepAlive.push_back(linkKeepAlive_);

    // Only a running-state edit refreshes localState_. It starts from the engine's report when
    // that report has seen every earlier edit, then applies this edit, so metronomeState() shows
    // the edit before the engine picks it up. playingIntended_ follows, and it tells the drain
    // thread whether to poll.
    if (!edit.empty()) {
        localState_ = refreshedLocalState();
        edit.applyTo(localState_);
        ++editSequence_;
        playingIntended_.store(localState_.isPlaying || localState_.isPlayback, std::memory_order_relaxed);
    }
    program->edit = std::move(edit);
    // An unedited program still carries the current sequence, which refreshedLocalState compares
    // the engine's reports against.
    program->editSequence = editSequence_;
    handOver_.publish(std::move(program));
    // The render side may answer the new program (a start, a tempo commit).
    if (drain_)
        drain_->wake();
}

MetronomeState SubdivisionManager::refreshedLocalState()
{
    // A report older than the last edit would lose edits the engine has not seen yet, so the main
    // side's own copy stands instead. For example, with editSequence_ at 7 and a report at 6,
    // localState_ is returned.
    const EngineHandOver::StateReport* report = handOver_.latestState();
    if (report && report->editSequence >= editSequence_)
        return report->state;
    return localState_;
}

MetronomeState SubdivisionManager::metronomeState()
{
    std::lock_guard lock(mutex_);
    handOver_.freeRetired();
    localState_ = refreshedLocalState();
    return localState_;
}

void SubdivisionManager::setIsPlaying(bool isPlaying)
{
    // Each running-state setter sends its one field as an edit; publishProgram builds the whole
    // program anew around it.
    EngineStateEdit edit;
    edit.isPlaying = isPlaying;
    publishProgram(std::move(edit));
}

void SubdivisionManager::setIsPlayback(bool isPlayback)
{
    EngineStateEdit edit;
    edit.isPlayback = isPlayback;
    publishProgram(std::move(edit));
}

void SubdivisionManager::setStopRenderingNewBeats(bool stop)
{
    EngineStateEdit edit;
    edit.stopRenderingNewBeats = stop;
    publishProgram(std::move(edit));
}

void SubdivisionManager::setOnAudibleBars(bool onAudibleBars)
{
    EngineStateEdit edit;
    edit.onAudibleBars = onAudibleBars;
    publishProgram(std::move(edit));
}

void SubdivisionManager::setOnInaudibleBars(bool onInaudibleBars)
{
    EngineStateEdit edit;
    edit.onInaudibleBars = onInaudibleBars;
    publishProgram(std::move(edit));
}

void SubdivisionManager::captureFirstOutputTimestamp()
{
    EngineStateEdit edit;
    edit.captureFirstOutputTimestamp = true;
    publishProgram(std::move(edit));
}

void SubdivisionManager::seedRandom(std::uint64_t seed)
{
    EngineStateEdit edit;
    edit.randomSeed = seed;
    publishProgram(std::move(edit));
}

bool SubdivisionManager::addEvents() const
{
    std::lock_guard lock(mutex_);
    return addEvents_;
}

// Settings that are not running state publish with an empty edit, which leaves localState_ and
// editSequence_ as they are.
void SubdivisionManager::setAddEvents(bool addEvents)
{
    std::lock_guard lock(mutex_);
    addEvents_ = addEvents;
    publishLocked({});
}

bool SubdivisionManager::isExporting() const
{
    std::lock_guard lock(mutex_);
    return isExporting_;
}

void SubdivisionManager::setIsExporting(bool isExporting)
{
    std::lock_guard lock(mutex_);
    // While exporting, programs drop the external synthesizer and notifyDelegate delivers nothing.
    isExporting_ = isExporting;
    publishLocked({});
}

void SubdivisionManager::setLinkSession(LinkTimelineSource* link)
{
    {
        // Given raw, the session is not kept alive: the caller owns it and must keep it past every
        // program that may still read it.
        std::lock_guard lock(mutex_);
        link_ = link;
        linkKeepAlive_.reset();
        publishLocked({});
    }
    // This runs outside mutex_, since holdLinkTempo takes it through linkSession(). Clearing
    // heldLinkBpm_ makes the new session get the tempo even when it equals the one held before.
    heldLinkBpm_.reset();
    holdLinkTempo(currentMetronome.get().bpm());
}

void SubdivisionManager::setLinkSession(std::shared_ptr<LinkTimelineSource> link)
{
    {
        std::lock_guard lock(mutex_);
        link_ = link.get();
        // Given shared, the session is kept by the manager and by each program made from now on.
        linkKeepAlive_ = std::move(link);
        publishLocked({});
    }
    heldLinkBpm_.reset();
    holdLinkTempo(currentMetronome.get().bpm());
}

void SubdivisionManager::holdLinkTempo(float bpm)
{
    // A load, a session's tempo taken or a step of a ramp: the session of
    // our own follows the metronome, a shared one hears nothing of it.
    if (heldLinkBpm_ == bpm)
        return;
    // The tempo is recorded even with no session, so the same tempo is not handed on again until
    // it changes or a new session resets it.
    heldLinkBpm_ = bpm;
    if (LinkTimelineSource* link = linkSession())
        link->holdTempoWhileAlone(bpm);
}

LinkTimelineSource* SubdivisionManager::linkSession() const
{
    std::lock_guard lock(mutex_);
    return link_;
}

std::optional<float> SubdivisionManager::sharedLinkTempo() const
{
    LinkTimelineSource* link = linkSession();
    // No session, or a session no other peer shares, gives no tempo.
    const std::optional<double> tempo = link ? link->sharedSessionTempo() : std::nullopt;
    if (!tempo)
        return std::nullopt;
    return static_cast<float>(linkTempoAsSet(*tempo));
}

void SubdivisionManager::loadMetronome(Metronome metronome)
{
    // While the session is shared, the loaded metronome takes the session's tempo before it
    // becomes current, so its program carries that tempo.
    if (const std::optional<float> tempo = sharedLinkTempo())
        metronome.setTempo(*tempo);
    currentMetronome = std::move(metronome);
}

void SubdivisionManager::takeLinkSessionTempo()
{
    if (isExporting())
        return;
    const std::optional<float> tempo = sharedLinkTempo();
    // An equal tempo makes no change and sends no notification.
    if (!tempo || currentMetronome.get().bpm() == *tempo)
        return;
    // The tempo came from the session, so it is not proposed back to it.
    setTempo_bypassLink(*tempo);
    notifyDelegate(MetronomeNotificationEvent::linkTempoTaken(*tempo), 0.0);
}

void SubdivisionManager::setMIDIOutputs(MIDIOutputs outputs)
{
    std::lock_guard lock(mutex_);
    midiOutputs_ = outputs;
    publishLocked({});
}

void SubdivisionManager::setOutputLatency(double seconds)
{
    std::lock_guard lock(mutex_);
    outputLatency_ = seconds;
    publishLocked({});
}

// ---- Operations ----

void SubdivisionManager::setupMetronome()
{
    Console::printLine("Setup metronome...");
    std::lock_guard lock(mutex_);
    // Unlike resetMetronome, setup also empties the inspector's event store, and it leaves the
    // tempo as it is.
    EngineStateEdit edit;
    edit.resetState = true;
    eventStorage_->clearEvents();
    for (const Subdivision& subdivision : currentMetronome.get().subdivisions)
        edit.clearTracks.push_back(keys_.keyFor(subdivision.subdivisionID));
    publishLocked(std::move(edit));
}

void SubdivisionManager::resetMetronome()
{
    // This is read before mutex_ is taken, since metronomeState() and setTempo_bypassLink() take
    // it themselves, and the metronome must change with the lock released.
    const MetronomeState state = metronomeState();
    // Stopping restores the tempo the run started with, on the render side
    // too, even where the main side has not heard of a step yet. A stop
    // proposes nothing to Link: a shared session may have moved on since.
    if (state.tempoStart != 0.0f && state.tempoChangedFromAlteration)
        setTempo_bypassLink(state.tempoStart);
    std::lock_guard lock(mutex_);
    EngineStateEdit edit;
    for (const Subdivision& subdivision : currentMetronome.get().subdivisions)
        edit.clearTracks.push_back(keys_.keyFor(subdivision.subdivisionID));
    edit.resetState = true;
    publishLocked(std::move(edit));
}

void SubdivisionManager::notifyDelegate(const MetronomeNotificationEvent& event, double delay)
{
    if (isExporting())
        return;
    delivery_.deliverAfter(event, delay);
}

void SubdivisionManager::replaceSubdivision(const Subdivision& subdivision)
{
    // The check comes first so that an unknown ID makes no metronome change at all; only the first
    // subdivision with the ID is replaced.
    const auto& subdivisions = currentMetronome.get().subdivisions;
    const bool found = std::any_of(subdivisions.begin(), subdivisions.end(),
                                   [&](const Subdivision& s) { return s.subdivisionID == subdivision.subdivisionID; });
    if (!found)
        return;
    currentMetronome.modify([&](Metronome& metronome) {
        for (Subdivision& existing : metronome.subdivisions) {
            if (existing.subdivisionID == subdivision.subdivisionID) {
                existing = subdivision;
                return;
            }
        }
    });
}

void SubdivisionManager::setTempo(float bpm)
{
    // The metronome changes first, and then a Link session is proposed the same tempo.
    setTempo_bypassLink(bpm);
    if (LinkTimelineSource* link = linkSession())
        link->proposeTempo(bpm);
}

void SubdivisionManager::setTempo_bypassLink(float bpm)
{
    {
        std::lock_guard lock(mutex_);
        // tempoEdit_ is set before the metronome changes, so the program that change makes carries
        // the tempo even when the bpm equals knownBpm_.
        tempoEdit_ = bpm;
    }
    currentMetronome.modify([bpm](Metronome& metronome) { metronome.setTempo(bpm); });
}

void SubdivisionManager::setTimeSignature(std::vector<std::int64_t> numerators, std::vector<std::int64_t> denominators)
{
    // The numerators and denominators change in two steps. The position counters are reset by a
    // further program that carries the edit, made after both.
    currentMetronome.modify([&](Metronome& metronome) { metronome.setTimeSignatureNumerators(std::move(numerators)); });
    currentMetronome.modify(
        [&](Metronome& metronome) { metronome.setTimeSignatureDenominators(std::move(denominators)); });
    EngineStateEdit edit;
    edit.resetPositionCounters = true;
    publishProgram(std::move(edit));
}

void SubdivisionManager::setSubdivisions(std::vector<Subdivision> subdivisions)
{
    currentMetronome.modify([&](Metronome& metronome) { metronome.subdivisions = std::move(subdivisions); });
}

void SubdivisionManager::clearEventStorage()
{
    // The store locks itself, so mutex_ is not taken.
    eventStorage_->clearEvents();
}

std::optional<std::vector<std::shared_ptr<platform::PCMBuffer>>>
SubdivisionManager::pcmBuffers(const std::string& subdivisionID) const
{
    std::lock_guard lock(mutex_);
    auto found = pcmBuffers_.find(subdivisionID);
    if (found == pcmBuffers_.end())
        return std::nullopt;
    // This returns a copy of the list; the buffers in it are shared, not copied.
    return found->second;
}

void SubdivisionManager::setSampleRateContext(std::shared_ptr<SampleRateContext> context)
{
    if (!context)
        return;
    std::lock_guard lock(mutex_);
    // Decoders made from now on use the new context; ones already running keep the context they
    // captured.
    sampleRateContext_ = std::move(context);
}

std::shared_ptr<SampleRateContext> SubdivisionManager::sampleRateContext() const
{
    std::lock_guard lock(mutex_);
    return sampleRateContext_;
}

void SubdivisionManager::setSoundDecoder(SoundDecoder decoder)
{
    std::lock_guard lock(mutex_);
    decoder_ = std::move(decoder);
}

void SubdivisionManager::setSoundLocators(SoundLocator builtIn, SoundLocator custom)
{
    std::lock_guard lock(mutex_);
    builtInLocator_ = std::move(builtIn);
    customLocator_ = std::move(custom);
}

bool SubdivisionManager::setSampleRate(double sampleRate)
{
    // Rejects zero, negative and NaN rates, as well as the rate the engine already renders at.
    if (!(sampleRate > 0.0) || sampleRate == engine_->sampleRate())
        return false;
    // What the old state still holds reaches the delegate and the store first.
    drainEvents();
    {
        // drainMutex_ keeps a drain pass from reading the render state while the engine changes
        // rate.
        std::lock_guard drainLock(drainMutex_);
        engine_->setSampleRate(sampleRate);
    }
    std::vector<SoundRequest> reload;
    {
        std::lock_guard lock(mutex_);
        // A program goes out at once, so the fresh running state has one to pick up.
        publishLocked({});
        // The requests are copied under the lock and reloaded after it is released, since
        // loadSound takes mutex_ itself.
        for (const auto& entry : soundRequests_)
            reload.push_back(entry.second);
    }
    for (const SoundRequest& request : reload)
        loadSound(request.subdivision, request.soundTypes, request.inCloud);
    return true;
}

// ---- Sound loading ----

void SubdivisionManager::loadSound(const Subdivision& subdivision, const std::vector<std::string>& soundTypes,
                                   bool inCloud)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        const std::string& id = subdivision.subdivisionID;
        EngineStateEdit edit;
        edit.clearTracks.push_back(keys_.keyFor(id));
        // One silent buffer stands in every slot until its sound arrives.
        auto placeholder =
            platform::PCMBuffer::make(platform::AudioFormat::standard(sampleRateContext_->sampleRate(), 1), 0);
        // If no placeholder can be made, the track is still cleared, but the old buffers and the
        // old request stay.
        if (!placeholder) {
            publishLocked(std::move(edit));
            return;
        }
        // For example, three sound types fill three slots with one shared placeholder; the old
        // buffers go at once, and clearTracks empties the engine's track.
        pcmBuffers_[id] = std::vector<std::shared_ptr<platform::PCMBuffer>>(soundTypes.size(), placeholder);
        soundRequests_[id] = SoundRequest{subdivision, soundTypes, inCloud};
        // Loads still running for this subdivision belong to an older list.
        generation = ++soundGenerations_[id];
        publishLocked(std::move(edit));
    }
    // Each slot is located and decoded with mutex_ released.
    for (std::size_t slot = 0; slot < soundTypes.size(); ++slot)
        loadOneSound(slot, soundTypes[slot], subdivision.subdivisionID, generation, inCloud);
}

void SubdivisionManager::loadOneSound(std::size_t slot, const std::string& name, const std::string& subdivisionID,
                                      std::uint64_t generation, bool inCloud)
{
    // A known sound type loads its own sample file, labelled with its name; any other name loads
    // the fallback file under the fallback label.
    std::string fileName = fallbackSampleFileName;
    std::string label = fallbackLabel;
    if (auto sound = MetronomeSoundTypes::fromRawValue(name)) {
        fileName = std::string(sound->sampleFileName());
        label = name;
    }
    SoundDecoder decoder;
    SoundLocator builtIn;
    SoundLocator custom;
    {
        std::lock_guard lock(mutex_);
        // These are copied under the lock, so a setter may replace them while this load runs.
        decoder = decoder_;
        // Sounds are made at the rate of this manager's own context.
        if (!decoder) {
            // The default decoder captures the context's shared_ptr, so it decodes at that
            // context's rate even if the manager's context is replaced in the meantime.
            decoder = [context = sampleRateContext_](const std::filesystem::path& path, bool normalise,
                                                     std::function<void(std::shared_ptr<platform::PCMBuffer>)> done) {
                ClickSoundDecoder::decodeClickSound(path, normalise, std::move(done), context->sampleRate());
            };
        }
        builtIn = builtInLocator_;
        custom = customLocator_;
    }
    const auto location = builtIn(fileName, inCloud);
    // With no built-in file, the slot keeps its placeholder and no custom sound is tried.
    if (!location)
        return;
    Console::printLine("Load built-in " + fileName + " from " + name);

    // store moves the buffer to the main queue; the weak pointer lets it find the manager gone and
    // drop the buffer.
    std::weak_ptr<Alive> weakAlive = alive_;
    auto store = [weakAlive, slot, subdivisionID, generation](std::shared_ptr<platform::PCMBuffer> buffer) {
        Console::printLine("Setting buffer " + std::to_string(slot) + " for " + subdivisionID);
        platform::DispatchQueue::main().async([weakAlive, slot, subdivisionID, generation, buffer] {
            auto alive = weakAlive.lock();
            if (!alive)
                return;
            // Holding Alive's mutex keeps the destructor from going past its first step while
            // storeBuffer runs.
            std::lock_guard lock(alive->mutex);
            if (alive->manager)
                alive->manager->storeBuffer(slot, subdivisionID, generation, buffer);
        });
    };
    // Built-in sounds are normalised, except one labelled UREI. A custom sound with the same name
    // is looked up only after the built-in one decodes, and it is stored after it in the same
    // slot, replacing it. A failed built-in decode leaves the placeholder in place and tries no
    // custom sound.
    decoder(*location, label != "UREI",
            [store, decoder, custom, name, inCloud](std::shared_ptr<platform::PCMBuffer> buffer) {
                if (!buffer)
                    return;
                store(buffer);
                const auto own = custom(name, inCloud);
                if (!own)
                    return;
                Console::printLine("Load custom sound: " + name);
                decoder(*own, false, [store](std::shared_ptr<platform::PCMBuffer> ownBuffer) {
                    if (ownBuffer)
                        store(ownBuffer);
                });
            });
}

void SubdivisionManager::storeBuffer(std::size_t slot, const std::string& subdivisionID, std::uint64_t generation,
                                     std::shared_ptr<platform::PCMBuffer> buffer)
{
    std::lock_guard lock(mutex_);
    // Generations start at 1, so an ID with no counted load reads 0 here and is refused, as is any
    // stale load.
    if (soundGenerations_[subdivisionID] != generation)
        return;
    auto found = pcmBuffers_.find(subdivisionID);
    // A slot past the end of the current list is dropped.
    if (found == pcmBuffers_.end() || found->second.size() <= slot)
        return;
    found->second[slot] = std::move(buffer);
    // Each stored buffer makes a new program.
    publishLocked({});
}

// ---- Offline use ----

void SubdivisionManager::scheduleClicks(std::uint32_t frameCount, double sampleTime)
{
    engine_->scheduleClicks(frameCount, sampleTime);
}

std::optional<std::vector<std::pair<std::int64_t, double>>>
SubdivisionManager::startFrames(const std::string& subdivisionID)
{
    // An ID that was never given a key yields nothing.
    const auto key = keys_.existingKey(subdivisionID);
    if (!key)
        return std::nullopt;
    // This reads the engine's render state directly, which is why it is only for offline use.
    ClickTrack* track = engine_->renderState().trackForKey(*key);
    if (!track || !track->hasStartFrames)
        return std::nullopt;
    std::vector<std::pair<std::int64_t, double>> clicks;
    // Only the first clickCount entries are live.
    for (std::size_t i = 0; i < track->clickCount; ++i)
        clicks.emplace_back(track->clicks[i].step, track->clicks[i].position);
    return clicks;
}

// ---- Drain side ----

void SubdivisionManager::applyRenderTempo(float bpm, std::uint64_t bpmGeneration)
{
    {
        std::lock_guard lock(mutex_);
        // A tempo the main side set since then (a stop restoring the start
        // tempo included) wins over a step the engine took before seeing it.
        if (bpmGeneration != bpmGeneration_)
            return;
        if (currentMetronome.get().bpm() == bpm)
            return;
        // Already the engine's tempo: the program this change makes carries no tempo edit.
        knownBpm_ = bpm;
    }
    // The metronome is modified after mutex_ is released, since its subscription publishes a
    // program and takes mutex_ itself.
    currentMetronome.modify([bpm](Metronome& metronome) { metronome.setTempo(bpm); });
}

void SubdivisionManager::drainEvents()
{
    drainPass();
}

std::uint64_t SubdivisionManager::drainPass()
{
    std::lock_guard drainLock(drainMutex_);
    // The translator hands on notifications, inspector events and console lines itself; the update
    // it returns holds only what the main side must apply.
    const EngineEventTranslator::MainSideUpdate update = translator_.drain(engine_->renderState());
    // With nothing for the main side, nothing is posted.
    if (update.empty())
        return update.lastDue;
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(alive_->updateMutex);
        EngineEventTranslator::MainSideUpdate& pending = alive_->update;
        // Newer values overwrite older waiting ones, and a field this update lacks keeps what was
        // waiting.
        if (update.tempo) {
            pending.tempo = update.tempo;
            pending.tempoGeneration = update.tempoGeneration;
        }
        if (update.furthestSample)
            pending.furthestSample = update.furthestSample;
        // A work item that is already waiting will take the merged values, so only one is ever
        // posted.
        if (alive_->updatePosted)
            return update.lastDue;
        alive_->updatePosted = true;
        serial = ++alive_->postSerial;
    }
    std::weak_ptr<Alive> weakAlive = alive_;
    // A work item thrown away unrun (its queue replaced) lets the next drain post again.
    std::shared_ptr<void> posting(nullptr, [weakAlive, serial](void*) {
        if (auto alive = weakAlive.lock()) {
            std::lock_guard lock(alive->updateMutex);
            if (alive->postSerial == serial)
                alive->updatePosted = false;
        }
    });
    platform::DispatchQueue::main().async([weakAlive, posting] {
        auto alive = weakAlive.lock();
        if (!alive)
            return;
        EngineEventTranslator::MainSideUpdate update;
        {
            std::lock_guard lock(alive->updateMutex);
            // Taking the update and clearing the flag together means a drain that posts now starts
            // a fresh item instead of merging into this one.
            update = std::exchange(alive->update, {});
            alive->updatePosted = false;
            ++alive->postSerial;
        }
        // Alive's mutex is taken only after updateMutex is released, and it is held while
        // applying, so the destructor waits for the apply to finish.
        std::lock_guard lock(alive->mutex);
        SubdivisionManager* manager = alive->manager;
        if (!manager)
            return;
        if (update.tempo)
            manager->applyRenderTempo(*update.tempo, update.tempoGeneration);
        if (update.furthestSample)
            manager->furthestSample.set(*update.furthestSample);
    });
    return update.lastDue;
}

} // namespace tactivo
