#include "auext/lv2/PluginInstance.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include <unistd.h>

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>

#include "auext/lv2/AtomMIDIOutput.h"
#include "auext/lv2/PluginMainRunner.h"
#include "core/engine/SubdivisionManager.h"
#include "core/host/MetronomeToAuV3Bridge.h"
#include "core/host/TactivoAudioUnit.h"
#include "core/link/ABLLink.h"
#include "core/model/Metronome.h"
#include "core/model/SequenceRepeatConversion.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/HostTime.h"
#include "platform/foundation/UserDefaults.h"

namespace tactivo::lv2 {

namespace {

// The plug-in's own settings store; never one named after the host.
constexpr const char* programIdentifier = "com.quorbel.Tactivo.TactivoAU";

// The process's folders, fixed once: the host's executable says nothing
// about where the plug-in's files are.
void setUpProcess(const std::filesystem::path& bundle)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        platform::UserDefaults::setProgramIdentifier(programIdentifier);
        StoreRoots roots;
        roots.local = platform::Folders::groupContainer();
        roots.cloud = platform::Folders::cloudDocuments();
        roots.caches = platform::Folders::caches();
        roots.resources = PluginInstance::resourcesFor(bundle);
        StoreRoots::use(roots);
    });
}

// Whether the user turned Link on, in the plug-in's own settings where Link
// keeps it. The store opened for it is let go again, and its watcher with it.
bool linkTurnedOn()
{
    bool on = false;
    if (auto settings = platform::UserDefaults::standard())
        on = settings->boolForKey(ABLLinkEnabledKey);
    platform::UserDefaults::releaseUnusedStores();
    return on;
}

// Whether the program's sounds come from the cloud folder, as its settings
// page keeps the switch in the shared settings.
bool soundsInCloud()
{
    auto shared = MetronomeUserDefaultsInterface::appGroupDefaults();
    return shared && shared->boolForKey("useCloud");
}

// The tempo of the metronome the instance loads: the current one where the
// program and every instance keep it, else the default one.
float startingTempo()
{
    const std::optional<Metronome> current = MetronomeUserDefaultsInterface::loadCurrentMetronome();
    return (current ? *current : Metronome::defaultMetronome()).bpm();
}

void report(const LV2_Log_Log* log, LV2_URID error, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    if (log && error)
        log->vprintf(log->handle, error, format, arguments);
    else
        std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

} // namespace

std::filesystem::path PluginInstance::resourcesFor(const std::filesystem::path& bundle)
{
    if (const char* given = std::getenv("TACTIVO_RESOURCES"); given && *given)
        return std::filesystem::path(given);
    // Hosts give the bundle's path with a trailing separator.
    std::filesystem::path folder = bundle.lexically_normal();
    if (folder.filename().empty())
        folder = folder.parent_path();
    return folder / "resources";
}

std::unique_ptr<PluginInstance> PluginInstance::make(double sampleRate, const std::string& bundlePath,
                                                     const Features& features)
{
    const LV2_URID errorType =
        features.map ? features.map->map(features.map->handle, "http://lv2plug.in/ns/ext/log#Error") : 0;
    if (!features.map) {
        report(features.log, errorType, "Tactivo: the host offers no urid:map\n");
        return nullptr;
    }
    if (!std::isfinite(sampleRate) || sampleRate < 1.0 || sampleRate > 1.0e6) {
        report(features.log, errorType, "Tactivo: no sample rate to run at (%f)\n", sampleRate);
        return nullptr;
    }
    std::unique_ptr<PluginInstance> instance(new PluginInstance);
    try {
        instance->sampleRate_ = sampleRate;
        instance->bundlePath_ = bundlePath;
        instance->log_ = features.log;
        instance->errorType_ = errorType;
        instance->process_ = ::getpid();
        setUpProcess(std::filesystem::path(bundlePath));
        instance->mainRunner_ = PluginMainRunner::acquire();
        instance->makeBridge_ = &PluginInstance::makeBridge;

        const LV2_URID_Map* map = features.map;
        instance->midiOutput_ = std::make_shared<AtomMIDIOutput>(sampleRate, map->map(map->handle, LV2_MIDI__MidiEvent),
                                                                 map->map(map->handle, LV2_ATOM__Sequence));

        // What the host asks of the plug-in's factory: the unit at its rate,
        // which plays the bridge's manager once there is one.
        instance->unit_ = std::make_shared<TactivoAudioUnit>(sampleRate);
        if (features.maxBlockLength > 0)
            instance->unit_->setMaximumFramesToRender(features.maxBlockLength);
    } catch (const std::exception& error) {
        report(features.log, errorType, "Tactivo: the instance could not be set up: %s\n", error.what());
        return nullptr;
    } catch (...) {
        report(features.log, errorType, "Tactivo: the instance could not be set up\n");
        return nullptr;
    }
    return instance;
}

std::shared_ptr<MetronomeToAuV3Bridge> PluginInstance::bridge()
{
    std::lock_guard lock(bridgeMutex_);
    if (!bridge_)
        bridge_ = makeBridge_(*this);
    return bridge_;
}

std::shared_ptr<MetronomeToAuV3Bridge> PluginInstance::makeBridge(PluginInstance& instance)
{
    MetronomeToAuV3Bridge::Options options;
    options.sampleRate = instance.sampleRate_;
    options.hostMIDIOutput = instance.midiOutput_;
    options.startingTempo = startingTempo();
    auto bridge = std::make_shared<MetronomeToAuV3Bridge>(std::move(options));
    // The engine may join a running stream: the unit reads its manager
    // atomically and renders silence until then.
    instance.unit_->setSubdivisionManager(bridge->sharedSubdivisionManager());
    bridge->setUnit(instance.unit_);
    return bridge;
}

void PluginInstance::setMetronome(SubdivisionManager& manager, Metronome metronome, bool inCloud)
{
    convertSequenceRepeatTypes(metronome);
    manager.loadMetronome(std::move(metronome));
    for (const Subdivision& subdivision : manager.currentMetronome.get().subdivisions)
        manager.loadSound(subdivision, subdivision.sampleName, inCloud);
}

std::shared_ptr<MetronomeToAuV3Bridge> PluginInstance::madeBridge() const
{
    std::lock_guard lock(bridgeMutex_);
    return bridge_;
}

PluginInstance::~PluginInstance()
{
    if (!mainRunner_)
        return;
    // Main-queue objects go on the main thread: this one, for the moment.
    PluginMainRunner::Borrow main(*mainRunner_);
    editorState_.reset();
    if (bridge_)
        bridge_->setUnit(nullptr);
    if (unit_)
        unit_->setSubdivisionManager(nullptr);
    unit_.reset();
    bridge_.reset();
}

void PluginInstance::attachUI()
{
    mainRunner_->attachUI();
}

void PluginInstance::detachUI()
{
    mainRunner_->detachUI();
}

void PluginInstance::runDue()
{
    mainRunner_->runDue();
}

void PluginInstance::connectPort(std::uint32_t port, void* data)
{
    switch (port) {
    case outLeft:
    case outRight:
        outputs_[port] = static_cast<float*>(data);
        break;
    case midiOut:
        midiPort_ = static_cast<LV2_Atom_Sequence*>(data);
        break;
    default:
        break;
    }
}

void PluginInstance::activate()
{
    sampleTime_ = 0.0;
    active_ = true;
    auto bridge = madeBridge();
    if (!bridge) {
        joinLinkSession();
        return;
    }
    // Positions counted before mean nothing from sample 0 on: a playing
    // metronome starts over at the first frame the host renders next.
    runOnMainQueue([bridge] {
        SubdivisionManager& manager = bridge->subdivisionManager();
        if (!manager.metronomeState().isPlaying)
            return;
        manager.setupMetronome();
        manager.captureFirstOutputTimestamp();
        manager.setIsPlaying(true);
    });
}

void PluginInstance::joinLinkSession()
{
    // A checker may make each call in a child process of its own that ends
    // with its one thread, and waits for it: the engine side's threads
    // would keep that child alive for good. A host that plays the plug-in
    // activates it in the process that made it.
    if (::getpid() != process_ || !linkTurnedOn())
        return;
    std::shared_ptr<MetronomeToAuV3Bridge> bridge;
    try {
        bridge = this->bridge();
    } catch (const std::exception& error) {
        report(log_, errorType_, "Tactivo: Link could not be joined: %s\n", error.what());
        return;
    } catch (...) {
        report(log_, errorType_, "Tactivo: Link could not be joined\n");
        return;
    }
    // What the interface's store loads when it opens: the current metronome
    // where the program and every instance keep it, and its sounds.
    runOnMainQueue([bridge] {
        SubdivisionManager& manager = bridge->subdivisionManager();
        manager.instanceType = SubdivisionManager::SubdivisionManagerInstanceType::audioUnitExtension;
        std::optional<Metronome> current = MetronomeUserDefaultsInterface::loadCurrentMetronome();
        setMetronome(manager, current ? std::move(*current) : Metronome::defaultMetronome(), soundsInCloud());
    });
}

void PluginInstance::runOnMainQueue(platform::Task task)
{
    if (platform::DispatchQueue::isMainThread() || !mainRunner_->uiAttached())
        platform::DispatchQueue::main().sync(std::move(task));
    else
        platform::DispatchQueue::main().async(std::move(task));
}

void PluginInstance::deactivate()
{
    active_ = false;
}

void PluginInstance::run(std::uint32_t frames)
{
    midiOutput_->beginRun(frames);
    if (frames > 0 && outputs_[0] && outputs_[1]) {
        const std::uint64_t hostTime = platform::HostTime::now();
        const std::uint32_t maximum = std::max<std::uint32_t>(1, unit_->maximumFramesToRender());
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t piece = std::min(maximum, frames - done);
            float* buffers[2] = {outputs_[0] + done, outputs_[1] + done};
            const auto hostOffset = static_cast<std::uint64_t>(static_cast<double>(done) / sampleRate_ * 1e9);
            midiOutput_->beginPiece(done);
            unit_->render(sampleTime_, hostTime + hostOffset, piece, buffers, 2);
            sampleTime_ += piece;
            done += piece;
        }
    } else if (frames > 0) {
        // A host that left an output unconnected still hears nothing wrong.
        for (float* output : outputs_) {
            if (output)
                std::fill(output, output + frames, 0.0f);
        }
        sampleTime_ += frames;
    }
    midiOutput_->writeTo(midiPort_);
}

} // namespace tactivo::lv2
