#include "core/host/MetronomeToAuV3Bridge.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/engine/MetronomeNotificationEvent.h"
#include "core/engine/SampleRateContext.h"
#include "core/host/HostMIDIOutput.h"
#include "core/host/TactivoAudioUnit.h"
#include "core/link/ABLLink.h"
#include "core/link/ABLLinkManager.h"
#include "core/host/LinkTempoFollowing.h"
#include "core/midi/MIDIBridge.h"
#include "platform/foundation/SystemLog.h"
#include "platform/midi/MIDIBackend.h"

namespace tactivo {

namespace {

// "%f": six decimals, whatever the locale.
std::string sixDecimals(double value)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, written.ec == std::errc() ? written.ptr : text);
}

// A MIDI system with no ports: inside a host MIDI travels through the host,
// so the plug-in neither lists, opens nor publishes a port of the machine's.
class NoPortMIDIBackend final : public platform::MIDIBackend {
public:
    std::string apiName() const override { return "null"; }
    std::vector<platform::MIDIDevice> devices() override { return {}; }
    std::unique_ptr<platform::MIDIInputConnection> connectInput(const platform::MIDIEndpoint&, InputHandler,
                                                                std::string& error) override
    {
        error = "no MIDI ports inside a host";
        return nullptr;
    }
    std::unique_ptr<platform::MIDIVirtualSource> createVirtualSource(const std::string& name, std::string&) override
    {
        struct Source final : platform::MIDIVirtualSource {
            explicit Source(std::string n) : sourceName(std::move(n)) { }
            std::string name() const override { return sourceName; }
            std::string sourceName;
        };
        return std::make_unique<Source>(name);
    }
    bool send(platform::MIDIVirtualSource&, const std::uint8_t*, std::size_t, std::string&) override { return true; }
};

ABLLinkManagerHost linkHost(std::shared_ptr<SampleRateContext> context)
{
    ABLLinkManagerHost host = ABLLinkManagerHost::system();
    // The instance's rate and no device latency of its own: the host
    // compensates its own output latency.
    host.sampleRate = [context] { return context->sampleRate(); };
    host.outputLatency = [] { return 0.0; };
    return host;
}

} // namespace

MetronomeToAuV3Bridge::MetronomeToAuV3Bridge(Options options)
    : context_(std::make_shared<SampleRateContext>(options.sampleRate, options.sampleRate)),
      manager_(std::make_shared<SubdivisionManager>(options.drainMode, options.sampleRate)),
      midiBridge_(std::make_shared<MIDIBridge>(options.midiBackend ? std::move(options.midiBackend)
                                                                   : std::make_shared<NoPortMIDIBackend>())),
      hostMIDIOutput_(std::move(options.hostMIDIOutput)),
      linkManager_(options.linkManager ? std::move(options.linkManager)
                                       : std::make_shared<ABLLinkManager>(linkHost(context_)))
{
    manager_->setSampleRateContext(context_);
    // No audio engine of its own, so the bridge connects the sources itself;
    // inside a host there are none to connect.
    midiBridge_->connectMIDISources();
    EngineMIDIOutputs outputs = midiBridge_->midiOutputs();
    if (hostMIDIOutput_) {
        // No internal synthesizer in a plug-in: every MIDI layer plays on the host's output.
        outputs.internalSynth = nullptr;
        outputs.externalSynth = hostMIDIOutput_.get();
        outputs.keepAlive = std::shared_ptr<const void>(hostMIDIOutput_);
    }
    manager_->setMIDIOutputs(outputs);
    const std::optional<float> tempo = options.startingTempo;
    if (tempo && std::isfinite(*tempo) && *tempo > 0.0f)
        manager_->currentMetronome.modify([tempo](Metronome& metronome) { metronome.setTempo(*tempo); });
    setupLink();
}

MetronomeToAuV3Bridge::~MetronomeToAuV3Bridge()
{
    // Link may outlive the bridge: it must not call back into it.
    ABLLinkSetStartStopCallback(linkManager_->linkRef(), nullptr, nullptr);
    linkTempoFollowing_.reset();
    manager_->setLinkSession(nullptr);
}

void MetronomeToAuV3Bridge::setupLink()
{
    // Made at the metronome's tempo: a peer that finds this session alone reads it.
    linkManager_->setup(manager_->currentMetronome.get().bpm(), ABLLinkManager::QUANTUM_DEFAULT);
    ABLLinkSetStartStopCallback(linkManager_->linkRef(), &MetronomeToAuV3Bridge::linkStartStopCallback, this);
    manager_->setLinkSession(linkManager_.get());
    // Joined, the metronome shows the session's tempo, playing or stopped.
    linkTempoFollowing_ = std::make_unique<LinkTempoFollowing>(*linkManager_, manager_);
}

void MetronomeToAuV3Bridge::linkStartStopCallback(bool isPlaying, void* context)
{
    if (!context)
        return;
    auto* bridge = static_cast<MetronomeBridge*>(context);
    const bool playing = bridge->subdivisionManager().metronomeState().isPlaying;
    if (isPlaying && !playing)
        bridge->start(MetronomeInputType::none, true, -1, -1);
    else if (!isPlaying && playing)
        bridge->stop();
}

std::shared_ptr<ABLLinkSettingsViewController> MetronomeToAuV3Bridge::linkSettings()
{
    return linkManager_->settingsViewController();
}

double MetronomeToAuV3Bridge::getSampleRate()
{
    return unit_ ? unit_->outputFormat().sampleRate() : context_->sampleRate();
}

void MetronomeToAuV3Bridge::loadMIDISubdivision(const Subdivision& subdivision)
{
    if (!hostMIDIOutput_) {
        midiBridge_->loadSubdivision(subdivision);
        return;
    }
    const auto& midi = subdivision.midiProperties;
    // Beyond these a program or channel byte would be read as a status byte.
    if (!midi.useMIDI || midi.programNumber < 0 || midi.programNumber > 127 || midi.midiChannel > 15)
        return;
    hostMIDIOutput_->sendProgramChange(static_cast<std::uint8_t>(midi.programNumber), midi.midiChannel);
}

void MetronomeToAuV3Bridge::start(MetronomeInputType, bool, std::int64_t, std::int64_t)
{
    platform::SystemLog::log("default", "Starting auv3");
    // The host's audio runs at the instance's rate: that is its session here.
    platform::SystemLog::log("default", "Sample rate of session: " + sixDecimals(context_->sampleRate()));
    platform::SystemLog::log("default", "Sample rate as reported by output bus: " +
                                            sixDecimals(unit_ ? unit_->outputFormat().sampleRate() : 0.0));
    // Each MIDI layer's program first, as the program's engine sends them when it starts.
    for (const Subdivision& subdivision : manager_->currentMetronome.get().subdivisions)
        loadMIDISubdivision(subdivision);
    manager_->setupMetronome();
    if (unit_) {
        platform::SystemLog::log("default", "TURN ON");
        manager_->captureFirstOutputTimestamp();
    }
    manager_->setIsPlaying(true);
    linkManager_->requestTransportStart();
    manager_->notifyDelegate(MetronomeNotificationEvent::metronomeStarted(), 0.0);
}

void MetronomeToAuV3Bridge::stop()
{
    // Link first, unlike the program's bridge.
    linkManager_->requestTransportStop();
    manager_->resetMetronome();
    midiBridge_->allNotesOff();
    if (hostMIDIOutput_)
        hostMIDIOutput_->allNotesOff();
    manager_->notifyDelegate(MetronomeNotificationEvent::metronomeStopped(), 0.0);
}

} // namespace tactivo
