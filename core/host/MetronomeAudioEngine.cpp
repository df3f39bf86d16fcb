#include "core/host/MetronomeAudioEngine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/host/AudioInputManager.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/host/InspectorMIDIInput.h"
#include "core/engine/MetronomeNotificationEvent.h"
#include "core/engine/SubdivisionManager.h"
#include "core/engine/render/ClickEngine.h"
#include "core/engine/render/OfflineMixPool.h"
#include "core/host/TactivoAudioUnit.h"
#include "core/midi/MIDIBridge.h"
#include "core/midi/MIDIBridgeExternal.h"
#include "core/midi/MIDIBridgeInternal.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFileWriter.h"
#include "platform/audio/AudioInputNode.h"
#include "platform/audio/AudioMixerNode.h"
#include "platform/audio/AudioRenderSource.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioUnitNode.h"
#include "platform/audio/AudioUnitRegistry.h"
#include "platform/audio/M4AFileWriter.h"
#include "platform/audio/PCMBuffer.h"
#include "platform/foundation/BoundedCall.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NumberFormatting.h"
#include "platform/foundation/SystemLog.h"

namespace tactivo {

using platform::Console;

namespace {

// The metronome unit as the graph sees it: the click engine's render behind
// the graph's render-source interface.
class MetronomeUnitSource final : public platform::AudioRenderSource {
public:
    platform::AudioFormat outputFormat() const override { return unit.outputFormat(); }
    std::uint32_t maximumFramesToRender() const override { return unit.maximumFramesToRender(); }
    void setMaximumFramesToRender(std::uint32_t frames) override { unit.setMaximumFramesToRender(frames); }
    void render(double sampleTime, std::uint64_t hostTime, std::uint32_t frames, float* const* buffers,
                std::uint32_t bufferCount) override
    {
        unit.render(sampleTime, hostTime, frames, buffers, bufferCount);
    }
    // The click engine writes silence where nothing sounds.
    bool overwritesBuffers() const override { return true; }

    TactivoAudioUnit unit;
};

std::string logRate(double rate)
{
    char text[64];
    auto written = std::to_chars(text, text + sizeof text, rate, std::chars_format::fixed, 6);
    return std::string(text, written.ptr);
}

std::string fileURL(const std::filesystem::path& path)
{
    return "file://" + path.string();
}

} // namespace

// The export work under way: renders and compressions.
struct MetronomeAudioEngine::Compressions {
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    std::atomic<bool> ending{false};
};

MetronomeAudioEngine::RenderFailure::RenderFailure(RenderError error)
    : std::runtime_error("unknownRenderError"), error(error)
{ }

platform::AudioComponentDescription MetronomeAudioEngine::componentDescription()
{
    platform::AudioComponentDescription description;
    description.componentType = platform::fourCharCode("aumu");
    description.componentSubType = platform::fourCharCode("Tact");
    description.componentManufacturer = platform::fourCharCode("Tact");
    description.componentFlags = 2;
    description.componentFlagsMask = 0;
    return description;
}

MetronomeAudioEngine::MetronomeAudioEngine(std::shared_ptr<SubdivisionManager> manager, MIDIBridge* midiBridge,
                                           platform::AudioSession* session)
    : manager_(std::move(manager)), midiBridge_(midiBridge),
      session_(session ? session : &platform::AudioSession::sharedInstance()),
      audioEngine_(std::make_unique<platform::AudioEngine>(session_)),
      inputManager_(std::make_unique<AudioInputManager>(manager_, session_)),
      compressions_(std::make_shared<Compressions>()), alive_(std::make_shared<MetronomeAudioEngine*>(this))
{
    std::weak_ptr<MetronomeAudioEngine*> alive = alive_;
    routeObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::AudioSession::routeChangeNotification, platform::Delivery::mainQueue,
        [alive](const platform::Notification& notification) {
            auto engine = alive.lock();
            auto reason = notification.value<platform::AudioSession::RouteChangeReason>(
                platform::AudioSession::routeChangeReasonKey);
            if (engine && reason)
                (*engine)->routeChanged(static_cast<int>(*reason));
        });
}

MetronomeAudioEngine::~MetronomeAudioEngine()
{
    platform::NotificationCenter::defaultCenter().removeObserver(routeObserver_);
    alive_.reset();
    if (midiBridge_)
        midiBridge_->setEventListenerCallback(nullptr);
    if (playback_.engine)
        playback_.engine->stop();
    audioEngine_->stop();
}

void MetronomeAudioEngine::initializeAudio(bool mixWithOthers, bool installTap, std::int64_t audioInputLatency)
{
    Console::printLine(std::string("Init audio... mix:") + (mixWithOthers ? "true" : "false") +
                       " tap:" + (installTap ? "true" : "false"));
    std::string ignored;
    session_->setActive(false, ignored);

    if (unitNode_)
        unitNode_->reset();
    audioEngine_->reset();
    unitNode_.reset();
    audioEngine_ = std::make_unique<platform::AudioEngine>(session_);

    instantiateMetronomeUnit();

    Console::printLine("Setting up internal MIDI synth");
    if (midiBridge_) {
        midiBridge_->internalSynth().attachToEngine(*audioEngine_);
        midiBridge_->connectMIDISources();
        // The internal synthesizer plays once it has a graph.
        manager_->setMIDIOutputs(midiBridge_->midiOutputs());
        for (const Subdivision& subdivision : manager_->currentMetronome.get().subdivisions) {
            const auto& midi = subdivision.midiProperties;
            if (!midi.useMIDI || midi.programNumber == -1)
                continue;
            // A program is one byte; a stored number beyond it is no program.
            if (midi.programNumber < 0 || midi.programNumber > 255)
                continue;
            MIDISynthInterface& synth = midi.useInternalSynth
                                            ? static_cast<MIDISynthInterface&>(midiBridge_->internalSynth())
                                            : static_cast<MIDISynthInterface&>(midiBridge_->externalSynth());
            Console::print("Using synth:", midi.useInternalSynth ? "MIDIBridgeInternal" : "MIDIBridgeExternal",
                           "program:", midi.programNumber);
            synth.sendProgramChange(static_cast<std::uint8_t>(midi.programNumber), midi.midiChannel);
        }
    }

    configureSession(mixWithOthers, installTap);

    if (installTap) {
        installInputTap();
        if (unitNode_) {
            AudioInputManager* inputManager = inputManager_.get();
            unitNode_->installTap(0, 1024, unitNode_->outputFormat(0),
                                  [inputManager](platform::PCMBuffer& buffer, const platform::AudioTime&) {
                                      inputManager->writeOutputTapBuffer(buffer);
                                  });
        }
        inputManager_->state.latencyShift = audioInputLatency;
    }

    Console::printLine("Preparing engine...");
    audioEngine_->prepare();
}

void MetronomeAudioEngine::instantiateMetronomeUnit()
{
    Console::printLine("Creating audio unit...");
    platform::AudioUnitRegistry::shared().registerSubclass(
        componentDescription(), "Tactivo", 2, [](std::string&) -> std::shared_ptr<platform::AudioRenderSource> {
            return std::make_shared<MetronomeUnitSource>();
        });
    platform::AudioUnitNode::instantiate(
        componentDescription(), 0,
        [this](std::shared_ptr<platform::AudioUnitNode> node, std::optional<std::string> error) {
            attachMetronomeUnit(std::move(node), error ? &*error : nullptr);
        });
}

void MetronomeAudioEngine::attachMetronomeUnit(std::shared_ptr<platform::AudioUnitNode> node, const std::string* error)
{
    if (!node)
        return;
    if (error)
        Console::print("ERRORR::::::", *error);
    if (auto* source = dynamic_cast<MetronomeUnitSource*>(node->renderSource().get()))
        source->unit.setSubdivisionManager(manager_);
    unitNode_ = node;
    platform::AudioFormat format = node->outputFormat(0);
    Console::print("Connecting to main mixer node with format:", format.description());
    node->auAudioUnit().setMaximumFramesToRender(maximumFramesToRender);
    audioEngine_->attach(node);
    audioEngine_->connect(node, audioEngine_->mainMixerNode(), format);
}

void MetronomeAudioEngine::configureSession(bool mixWithOthers, bool installTap)
{
    std::uint32_t options = installTap ? platform::AudioSession::defaultToSpeaker
                                       : (mixWithOthers ? platform::AudioSession::mixWithOthers : 0u);
    if (!activateSession(installTap, options))
        return;
    manager_->setOutputLatency(session_->outputLatency());
    // Notes of the internal synthesizer come out of the device that much later
    // than the clicks would without it.
    if (midiBridge_)
        midiBridge_->internalSynth().setOutputLatency(2.0 * session_->outputLatency());
}

bool MetronomeAudioEngine::activateSession(bool playAndRecord, std::uint32_t options)
{
    using Category = platform::AudioSession::Category;
    std::string error;
    double preferred = preferredGlobalSampleRate.load(std::memory_order_relaxed);
    if (!session_->setPreferredSampleRate(preferred, error) || !session_->setActive(true, error) ||
        !session_->setCategory(playAndRecord ? Category::playAndRecord : Category::playback, options, error)) {
        Console::printLine("********** ERROR SETTING SESSION: " + error);
        return false;
    }
    setGlobalSampleRate(session_->sampleRate());
    renderAtSessionRate();
    Console::printLine("Sample rate " + platform::formatNumber(getGlobalSampleRate()) +
                       " (Preffered: " + platform::formatNumber(preferred) + ")");
    platform::SystemLog::log("audio", "Sample rate " + logRate(getGlobalSampleRate()));
    return true;
}

void MetronomeAudioEngine::renderAtSessionRate()
{
    // The graph does not convert rates: a unit or click engine left at another
    // rate than the device's would play fast or slow, at the wrong pitch.
    const double rate = getGlobalSampleRate();
    manager_->setSampleRate(rate);
    if (!unitNode_ || unitNode_->outputFormat(0).sampleRate() == rate)
        return;
    audioEngine_->detach(unitNode_);
    unitNode_.reset();
    instantiateMetronomeUnit();
}

void MetronomeAudioEngine::installInputTap()
{
    auto input = audioEngine_->inputNode();
    platform::AudioFormat format = input->outputFormat(0);
    // Set only here, once the reset has ended the last run's taps: a restart
    // after a lost device comes while that run's microphone tap still reads it.
    inputManager_->subdivisionManager = manager_;
    inputManager_->state = {};
    // A restart after a lost device goes on with the take: making the files
    // afresh would throw away what the player recorded before the loss.
    if (!continuedTimeline_)
        inputManager_->createRecordingFiles(*audioEngine_);
    AudioInputManager* inputManager = inputManager_.get();
    input->installTap(0, 1024, format, [inputManager](platform::PCMBuffer& buffer, const platform::AudioTime& time) {
        inputManager->processInputBuffer(buffer, time);
    });
}

void MetronomeAudioEngine::start(MetronomeInputType inputType, bool mixWithOthers, std::int64_t audioInputLatency,
                                 std::int64_t midiInputLatency)
{
    switch (inputType) {
    case MetronomeInputType::none:
        removeMIDITap();
        manager_->setAddEvents(false);
        break;
    case MetronomeInputType::audio:
        manager_->setAddEvents(true);
        removeMIDITap();
        break;
    case MetronomeInputType::midi:
        manager_->setAddEvents(true);
        addMIDITap(midiInputLatency);
        break;
    }
    initializeAudio(mixWithOthers, inputType == MetronomeInputType::audio, audioInputLatency);
    if (unitNode_ && dynamic_cast<MetronomeUnitSource*>(unitNode_->renderSource().get())) {
        platform::SystemLog::log("audio", "TURN ON");
        manager_->captureFirstOutputTimestamp();
    }
    if (auto from = std::exchange(continuedTimeline_, std::nullopt))
        audioEngine_->continueTimelineFrom(*from);
    std::string error;
    if (!audioEngine_->start(error))
        Console::print("Audio engine start error:", error);
    playing_ = StartArguments{inputType, mixWithOthers, audioInputLatency, midiInputLatency};
    tellIfSilent();
}

void MetronomeAudioEngine::tellIfSilent()
{
    // At every start that found no sound device, not only the first after a
    // loss: the run before may have said so, this one plays silently too.
    if (std::optional<std::string> reasons = session_->silentFallbackReasons())
        platform::NotificationCenter::defaultCenter().post(
            platform::AudioSession::silentFallbackNotification,
            {{platform::AudioSession::silentFallbackReasonsKey, std::move(*reasons)},
             {platform::AudioSession::silentFallbackAfterLossKey, session_->hadSoundDevice()}});
}

void MetronomeAudioEngine::routeChanged(int reason)
{
    if (reason != static_cast<int>(platform::AudioSession::RouteChangeReason::oldDeviceUnavailable) || !playing_)
        return;
    // The rebuild closes the vanished device and opens what is there now.
    // The clicks ahead were placed on the lost device's clock: a new one
    // counting from zero would stay silent until it caught up with it.
    continuedTimeline_ = audioEngine_->renderedUntil();
    StartArguments arguments = *playing_;
    start(arguments.inputType, arguments.mixWithOthers, arguments.audioInputLatency, arguments.midiInputLatency);
}

void MetronomeAudioEngine::stop()
{
    playing_.reset();
    if (audioEngine_->isRunning()) {
        Console::printLine("Stop engine...");
        audioEngine_->stop();
    }
    std::string ignored;
    session_->setActive(false, ignored);
}

bool MetronomeAudioEngine::isRunning() const
{
    return audioEngine_->isRunning();
}

void MetronomeAudioEngine::preparePlaybackEngine(platform::AudioPlayerNode::Completion outputPlayedBack)
{
    // The recordings take the device: the metronome must not come back on a
    // route change while they play.
    playing_.reset();
    audioEngine_->stop();
    playback_ = InspectorRecordingPlayback::makeGraph(session_);
    std::string ignored;
    session_->setActive(false, ignored);
    if (unitNode_)
        unitNode_->reset();
    playback_.engine->reset();
    Console::printLine("Created engine");
    InspectorRecordingPlayback::scheduleRecordings(playback_, inputManager_->state.latencyShift,
                                                   std::move(outputPlayedBack), nullptr);
}

void MetronomeAudioEngine::startPlayback()
{
    std::weak_ptr<MetronomeAudioEngine*> alive = alive_;
    // A completion of an earlier playback may still wait on the main queue;
    // the generation tells it apart from this playback's.
    const std::uint64_t generation = playbackGeneration_.fetch_add(1, std::memory_order_acq_rel) + 1;
    // The completion comes on the players' delivery thread; the graph it stops
    // belongs to the main thread.
    preparePlaybackEngine([alive, generation](platform::AudioPlayerNodeCompletionCallbackType) {
        platform::DispatchQueue::main().async([alive, generation] {
            if (auto engine = alive.lock())
                (*engine)->outputRecordingPlayedBack(generation);
        });
    });
    if (!playback_.engine)
        return;
    std::weak_ptr<MetronomeAudioEngine*> tracked = alive_;
    playback_.engine->mainMixerNode()->installTap(
        0, 256, std::nullopt, [tracked](platform::PCMBuffer& buffer, const platform::AudioTime& when) {
            trackPlaybackPosition(tracked, buffer, when);
        });
    activateSession(false, platform::AudioSession::defaultToSpeaker);
    Console::printLine("About to prepare");
    manager_->setIsPlaying(true);
    manager_->setIsPlayback(true);
    manager_->notifyDelegate(MetronomeNotificationEvent::playbackStarted(), 0.0);
    playback_.engine->prepare();
    Console::printLine("Prepared");
    std::string error;
    if (playback_.engine->start(error)) {
        playback_.outputPlayerNode->play();
        playback_.inputPlayerNode->play();
        Console::printLine("Started...");
    } else {
        Console::printLine(error);
    }
    tellIfSilent();
}

void MetronomeAudioEngine::trackPlaybackPosition(const std::weak_ptr<MetronomeAudioEngine*>& alive,
                                                 const platform::PCMBuffer& buffer, const platform::AudioTime& when)
{
    // The tap thread only posts: the manager's main side is the main queue's.
    const double sampleTime = when.sampleTime;
    const double half = static_cast<double>(buffer.frameLength() / 2);
    const double rate = buffer.format().sampleRate();
    auto publish = [alive](double position) {
        auto engine = alive.lock();
        if (engine && (*engine)->manager_->metronomeState().isPlayback)
            (*engine)->manager_->furthestSample.set(position);
    };
    platform::DispatchQueue::main().async([publish, sampleTime] { publish(sampleTime); });
    if (rate > 0.0)
        platform::DispatchQueue::main().asyncAfter(half / rate,
                                                   [publish, sampleTime, half] { publish(sampleTime + half); });
}

void MetronomeAudioEngine::outputRecordingPlayedBack(std::uint64_t generation)
{
    if (generation != playbackGeneration_.load(std::memory_order_acquire))
        return;
    Console::printLine("Output file done");
    if (playback_.engine)
        playback_.engine->stop();
    manager_->setIsPlaying(false);
    manager_->setIsPlayback(false);
    manager_->notifyDelegate(MetronomeNotificationEvent::playbackStopped(), 0.0);
}

void MetronomeAudioEngine::renderPlaybackExport(PlaybackExportType type)
{
    // The export stops the graph itself; the played-back completion must not
    // stop it again from the delivery thread, nor one of an earlier playback.
    playbackGeneration_.fetch_add(1, std::memory_order_acq_rel);
    // A short render of the recordings: waited for, not stopped.
    if (!beginExportWork())
        return;
    struct Working {
        MetronomeAudioEngine& engine;
        ~Working() { engine.endExportWork(); }
    } working{*this};
    preparePlaybackEngine([](platform::AudioPlayerNodeCompletionCallbackType) {});
    InspectorRecordingPlayback::renderExport(playback_, type);
}

void MetronomeAudioEngine::addMIDITap(std::int64_t midiInputLatency)
{
    if (!midiBridge_)
        return;
    auto input = std::make_shared<InspectorMIDIInput>(manager_, midiInputLatency);
    MIDIBridge* bridge = midiBridge_;
    midiBridge_->setEventListenerCallback([input, bridge](const platform::MIDICommand& command) {
        input->handleMIDIInput(command.bytes.data(), command.bytes.size(), command.timeStamp,
                               bridge->eventListenerChannel());
    });
}

void MetronomeAudioEngine::removeMIDITap()
{
    if (midiBridge_)
        midiBridge_->setEventListenerCallback(nullptr);
}

namespace {

// Clicks sounding at once where the offline pool takes a cycle's mixing:
// a metronome this dense mixes its export on several threads.
constexpr double denseClicks = OfflineMixPool::handOverWork;

// The clicks of the current metronome sounding at once, about: each layer's
// clicks a second, as often as they play, times its sounds' mean length.
double soundingClicks(const SubdivisionManager& manager, double sampleRate)
{
    const Metronome& metronome = manager.currentMetronome.get();
    const auto& denominators = metronome.timeSignatureDenominators();
    const double quartersPerBeat =
        denominators.empty() || denominators[0] <= 0 ? 1.0 : 4.0 / static_cast<double>(denominators[0]);
    const double beatsPerSecond = static_cast<double>(metronome.bpm()) / 60.0;
    double sounding = 0.0;
    for (const Subdivision& subdivision : metronome.subdivisions) {
        const auto buffers = manager.pcmBuffers(subdivision.subdivisionID);
        if (subdivision.midiProperties.useMIDI || subdivision.denominator <= 0 || !buffers || buffers->empty())
            continue;
        double frames = 0.0;
        for (const auto& buffer : *buffers)
            frames += buffer ? static_cast<double>(buffer->frameLength()) : 0.0;
        const double seconds = frames / static_cast<double>(buffers->size()) / sampleRate;
        const double clicksPerSecond = beatsPerSecond * static_cast<double>(subdivision.numerator) /
                                       static_cast<double>(subdivision.denominator) * quartersPerBeat;
        sounding += clicksPerSecond * static_cast<double>(subdivision.probability) / 100.0 * seconds;
    }
    return sounding;
}

} // namespace

AudioExportResult MetronomeAudioEngine::setupAndPerformOfflineRender(std::int64_t runTimeInSeconds,
                                                                     std::int64_t runTimeInMeasures,
                                                                     platform::M4AStreamWriter* compressing)
{
    // The export takes the graph: a later route change must not restart it.
    playing_.reset();
    double rate = unitNode_ ? unitNode_->outputFormat(0).sampleRate() : getGlobalSampleRate();
    AudioExportResult result;
    const auto failed = [&result](std::string reason) {
        platform::SystemLog::log("default", "Export failed: " + reason);
        result.error = std::move(reason);
        return result;
    };
    if (!beginExportWork())
        return failed(exportStopped);
    struct Working {
        MetronomeAudioEngine& engine;
        ~Working() { engine.endExportWork(); }
    } working{*this};
    std::string error;
    const std::uint32_t cycles =
        soundingClicks(*manager_, rate) >= denseClicks ? offlineCyclesPerDenseRender : offlineCyclesPerRender;
    if (!audioEngine_->enableManualRenderingMode(platform::AudioEngineManualRenderingMode::offline,
                                                 platform::AudioFormat::standard(rate, 2),
                                                 offlineFramesPerRender * cycles, error))
        return failed(error);
    // Every way out puts the graph back on the device: left in manual mode,
    // a later start would run without ever being pulled.
    struct BackToTheDevice {
        platform::AudioEngine& engine;
        ~BackToTheDevice()
        {
            engine.stop();
            engine.reset();
            engine.disableManualRenderingMode();
        }
    } backToTheDevice{*audioEngine_};
    if (!audioEngine_->start(error))
        return failed(error);
    try {
        doOfflineRendering(runTimeInSeconds, runTimeInMeasures, compressing);
    } catch (const std::exception& failure) {
        return failed(failure.what());
    }
    result.written = true;
    return result;
}

void MetronomeAudioEngine::doOfflineRendering(std::int64_t runTimeInSeconds, std::int64_t runTimeInMeasures,
                                              platform::M4AStreamWriter* compressing)
{
    platform::AudioEngine& engine = *audioEngine_;
    std::uint32_t capacity = engine.manualRenderingMaximumFrameCount();
    auto renderBuffer = platform::PCMBuffer::make(engine.manualRenderingFormat(), capacity);
    double fileRate = getGlobalSampleRate();
    platform::AudioFormat fileFormat = platform::AudioFormat::standard(fileRate, 2);
    auto outBuffer = platform::PCMBuffer::make(fileFormat, capacity);
    if (!renderBuffer || !outBuffer)
        throw std::runtime_error("the render buffers cannot be made");
    if (compressing && (compressing->sampleRate() != fileRate || compressing->channelCount() != 2))
        throw std::runtime_error("the compression does not take the file's format");

    auto url = MetronomeFileSystemInterface::urlForExport();
    if (!url)
        throw std::runtime_error("There is no exports folder");
    std::error_code ignored;
    std::filesystem::remove(*url, ignored);
    Console::print("Exporting to:", fileURL(*url));

    std::string error;
    auto file = platform::AudioFileWriter::create(*url, platform::AudioFileWriter::Container::caf, fileRate, 2, error);
    if (!file)
        throw std::runtime_error(error);
    // The unit renders at its own rate; only a different file rate converts.
    std::unique_ptr<platform::AudioConverter> converter;
    if (renderBuffer->format().sampleRate() != fileRate) {
        converter = platform::AudioConverter::make(renderBuffer->format(), fileFormat);
        if (!converter)
            throw std::runtime_error("no converter to the file's format");
    }
    // Without any length the loop would never end: nothing is rendered.
    if (runTimeInSeconds == -1 && runTimeInMeasures == -1) {
        if (!file->finish(error))
            throw std::runtime_error(error);
        return;
    }

    const auto sampleLimit =
        runTimeInSeconds == -1 ? 0 : static_cast<std::int64_t>(static_cast<double>(runTimeInSeconds) * fileRate);
    // An export by time knows its length: the file system finds its blocks
    // at once instead of one at a time as the writes reach them.
    if (runTimeInSeconds != -1 && runTimeInMeasures == -1)
        file->reserve(sampleLimit);
    // An export by time renders several cycles a call, up to the same last
    // cycle: the engine decides each cycle as before, and the cycles of a
    // call mix side by side. By measures the stop is looked at after every
    // cycle; a converter or compression takes what it always took; and a
    // synthesizer places a cycle's notes from where its last call ended.
    bool midiLayers = false;
    for (const Subdivision& subdivision : manager_->currentMetronome.get().subdivisions)
        midiLayers = midiLayers || subdivision.midiProperties.useMIDI;
    const bool severalCycles =
        runTimeInSeconds != -1 && runTimeInMeasures == -1 && !converter && !compressing && !midiLayers;
    // A call whose cycles mix on other threads renders into one buffer
    // while the block before, in the other, goes to the file beside the
    // mix, on whichever of the pool's threads is free: the write then costs
    // the export little the mix does not. A call this thread mixes alone is
    // written at once, from its cache. The pool hands these over to the
    // thread that writes and back (release and acquire) with its pieces.
    decltype(renderBuffer) spareBuffer;
    const platform::PCMBuffer* unwritten = nullptr;
    bool mixedAside = false;
    bool writeFailed = false;
    std::string writeError;
    // The export renders the engine alone until it ends: it decides every
    // offlineFramesPerRender frames however many a call takes, and mixes a
    // call's cycles on several cores.
    struct OfflineMixing {
        ClickEngine* engine = nullptr;
        std::uint32_t maximumFrames = 0; // the engine's own, given back
        ~OfflineMixing()
        {
            if (!engine)
                return;
            engine->endOfflineMixing();
            engine->setMaximumFrames(maximumFrames);
        }
    } offlineMixing;
    if (severalCycles) {
        offlineMixing.engine = &manager_->engine();
        offlineMixing.maximumFrames = offlineMixing.engine->maximumFrames();
        offlineMixing.engine->setMaximumFrames(offlineFramesPerRender);
        // Within the render, which must not see it: a failure is thrown
        // once the render is over (the writer allocates nothing after it
        // is made, so nothing else is thrown).
        // A light metronome's cycles mix on this thread however many are
        // free: starting the pool, its threads and their scratch, cost its
        // export more than the few cycles it would take.
        unsigned threads = offlineMixThreads_;
        if (threads == 0 && soundingClicks(*manager_, engine.manualRenderingFormat().sampleRate()) < denseClicks)
            threads = 1;
        offlineMixing.engine->beginOfflineMixing(threads, [&] {
            mixedAside = true;
            // At once, not gathered: the mix takes longer than a block's write.
            if (unwritten && !writeFailed)
                writeFailed = !file->write(*unwritten, writeError) || !file->flush(writeError);
            unwritten = nullptr;
        });
    }
    auto render = [&] {
        std::uint32_t frames = offlineFramesPerRender;
        if (severalCycles) {
            const std::int64_t left = sampleLimit - engine.manualRenderingSampleTime();
            const std::int64_t cycles =
                std::max<std::int64_t>(1, (left + offlineFramesPerRender - 1) / offlineFramesPerRender);
            frames = static_cast<std::uint32_t>(std::min<std::int64_t>(cycles * offlineFramesPerRender, capacity));
        }
        return engine.renderOffline(frames, *renderBuffer, &error);
    };
    auto status = render();
    for (;;) {
        switch (status) {
        case platform::AudioEngineManualRenderingStatus::success: {
            const platform::PCMBuffer* written = renderBuffer.get();
            if (converter) {
                converter->convert(*renderBuffer, *outBuffer, error);
                written = outBuffer.get();
            }
            if (writeFailed)
                throw std::runtime_error(writeError);
            if (unwritten && !file->write(*unwritten, error))
                throw std::runtime_error(error);
            unwritten = nullptr;
            if (mixedAside) {
                // Made for the first call that needs it: a light export would
                // fault its pages in for nothing.
                if (!spareBuffer)
                    spareBuffer = platform::PCMBuffer::make(engine.manualRenderingFormat(), capacity);
                if (!spareBuffer)
                    throw std::runtime_error("the render buffers cannot be made");
                unwritten = written;
                std::swap(renderBuffer, spareBuffer);
            } else if (!file->write(*written, error)) {
                throw std::runtime_error(error);
            }
            mixedAside = false;
            // A compression stopped by the program's end says so as the render would.
            if (compressing && !compressing->write(written->floatChannelData(), written->frameLength(), error))
                throw std::runtime_error(compressions_->ending.load(std::memory_order_relaxed) ? exportStopped : error);
            break;
        }
        case platform::AudioEngineManualRenderingStatus::error:
            throw RenderFailure(RenderError::unknownRenderError);
        case platform::AudioEngineManualRenderingStatus::insufficientDataFromInputNode:
        case platform::AudioEngineManualRenderingStatus::cannotDoInCurrentContext:
            break;
        }
        if (compressions_->ending.load(std::memory_order_relaxed))
            throw std::runtime_error(exportStopped);
        std::int64_t sampleTime = engine.manualRenderingSampleTime();
        if (runTimeInSeconds != -1 && sampleTime >= sampleLimit) {
            Console::print("Breaking at", sampleTime, "for", runTimeInSeconds);
            break;
        }
        if (runTimeInMeasures != -1) {
            MetronomeState state = manager_->metronomeState();
            if (state.curMeasure >= runTimeInMeasures) {
                manager_->setStopRenderingNewBeats(true);
                if (sampleTime >= static_cast<std::int64_t>(state.endOfCurrentBeatSamplePosition))
                    break;
            }
        }
        status = render();
    }
    if (writeFailed)
        throw std::runtime_error(writeError);
    if ((unwritten && !file->write(*unwritten, error)) || !file->finish(error))
        throw std::runtime_error(error);
}

namespace {
// The scratch file goes whatever the outcome: after a failure the disk may well be full.
void reportCompression(const std::filesystem::path& from, const AudioExportResult& result,
                       const std::function<void(const AudioExportResult&)>& callback)
{
    if (result.written)
        Console::printLine("Completed! " + fileURL(from));
    else
        Console::printLine("Not completed: failed: " + result.error);
    if (auto exports = MetronomeFileSystemInterface::urlForExport())
        MetronomeFileSystemInterface::removeFileIfExists(exports->parent_path() / from.filename());
    if (callback)
        callback(result);
}
} // namespace

void MetronomeAudioEngine::exportCompressedAudio(const std::filesystem::path& from, const std::filesystem::path& to,
                                                 std::function<void(const AudioExportResult&)> callback)
{
    Console::printLine("<AudioAsset: URL = " + fileURL(from) + ">");
    MetronomeFileSystemInterface::removeOldCompressedFile();
    auto compressions = compressions_;
    if (!beginExportWork()) {
        AudioExportResult result;
        result.error = exportStopped;
        reportCompression(from, result, callback);
        return;
    }
    std::thread([compressions, from, to, callback = std::move(callback)] {
        AudioExportResult result;
        result.written = platform::M4AFileWriter::write(from, to, result.error, &compressions->ending);
        reportCompression(from, result, callback);
        std::lock_guard lock(compressions->mutex);
        --compressions->running;
        compressions->finished.notify_all();
    }).detach();
}

std::unique_ptr<platform::M4AStreamWriter> MetronomeAudioEngine::startCompressing(const std::filesystem::path& to,
                                                                                  std::string& error)
{
    MetronomeFileSystemInterface::removeOldCompressedFile();
    auto compression = platform::M4AStreamWriter::start(to, getGlobalSampleRate(), 2, error, &compressions_->ending);
    if (!compression)
        Console::printLine("Not completed: failed: " + error);
    return compression;
}

void MetronomeAudioEngine::finishCompressing(std::unique_ptr<platform::M4AStreamWriter> compression,
                                             const std::filesystem::path& from,
                                             std::function<void(const AudioExportResult&)> callback)
{
    Console::printLine("<AudioAsset: URL = " + fileURL(from) + ">");
    if (!beginExportWork()) {
        compression.reset();
        AudioExportResult result;
        result.error = exportStopped;
        reportCompression(from, result, callback);
        return;
    }
    compression->finish(
        [compressions = compressions_, from, callback = std::move(callback)](bool written, const std::string& error) {
            AudioExportResult result;
            result.written = written;
            result.error = error;
            reportCompression(from, result, callback);
            std::lock_guard lock(compressions->mutex);
            --compressions->running;
            compressions->finished.notify_all();
        });
}

void MetronomeAudioEngine::removeStaleExportFiles()
{
    removeStaleExportFiles(*compressions_);
}

void MetronomeAudioEngine::removeStaleExportFiles(Compressions& compressions)
{
    std::lock_guard lock(compressions.mutex);
    if (compressions.running > 0)
        return;
    const std::optional<std::filesystem::path> scratch = MetronomeFileSystemInterface::urlForExport();
    if (!scratch)
        return;
    // Our own names only: ".Tactivo Export.caf.XXXXXX" and
    // ".Tactivo Export <date>.m4a.XXXXXX", as the file writers make them.
    const auto isPartial = [](const std::string& name) {
        static constexpr std::string_view prefix = ".Tactivo Export";
        constexpr std::size_t suffix = 6;
        if (name.size() < prefix.size() + 4 + 1 + suffix || name.compare(0, prefix.size(), prefix) != 0)
            return false;
        const std::size_t dot = name.size() - suffix - 1;
        if (name[dot] != '.')
            return false;
        for (std::size_t i = dot + 1; i < name.size(); ++i)
            if (!std::isalnum(static_cast<unsigned char>(name[i])))
                return false;
        const std::string extension = name.substr(dot - 4, 4);
        return extension == ".caf" || extension == ".m4a";
    };
    std::error_code error;
    const auto isFile = [](const std::filesystem::path& path) {
        std::error_code ignored;
        return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored));
    };
    if (isFile(*scratch))
        std::filesystem::remove(*scratch, error);
    std::filesystem::directory_iterator entries(scratch->parent_path(), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path path = entries->path();
        if (isPartial(path.filename().string()) && isFile(path)) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
}

void MetronomeAudioEngine::waitForCompressions()
{
    std::unique_lock lock(compressions_->mutex);
    compressions_->finished.wait(lock, [&] { return compressions_->running == 0; });
}

bool MetronomeAudioEngine::beginExportWork()
{
    std::lock_guard lock(compressions_->mutex);
    if (compressions_->ending.load(std::memory_order_relaxed))
        return false;
    ++compressions_->running;
    return true;
}

void MetronomeAudioEngine::endExportWork()
{
    std::lock_guard lock(compressions_->mutex);
    --compressions_->running;
    compressions_->finished.notify_all();
}

bool MetronomeAudioEngine::endExports(std::chrono::steady_clock::time_point deadline)
{
    {
        std::unique_lock lock(compressions_->mutex);
        compressions_->ending.store(true, std::memory_order_relaxed);
        if (!compressions_->finished.wait_until(lock, deadline, [&] { return compressions_->running == 0; }))
            return false;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero())
        return true;
    // A removal still under way at the deadline holds only what it shares.
    return platform::finishedWithin(left, [compressions = compressions_] { removeStaleExportFiles(*compressions); });
}

} // namespace tactivo
