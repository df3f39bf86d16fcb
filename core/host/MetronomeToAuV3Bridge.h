#pragma once

#include <memory>
#include <optional>

#include "core/engine/SubdivisionManager.h"
#include "core/host/ExtensionBridge.h"

namespace tactivo {

class ABLLinkManager;
class LinkTempoFollowing;
class HostMIDIOutput;
class SampleRateContext;

namespace platform {
class MIDIBackend;
}

// The plug-in's bridge: owns one instance's subdivision manager (its click
// engine at the instance's rate), its sample-rate context, its MIDI bridge
// and the Link session the manager follows, and refers to the audio unit the
// host had made. It only arms what the unit's render reads; the host drives
// rendering. Main thread.
//
// Inside a host the plug-in opens no MIDI port: the MIDI bridge's sources
// are those of `midiBackend` (by default one with no ports, so connecting
// them connects nothing), and MIDI layers play on `hostMIDIOutput`, the
// host's MIDI output, when one is given.
class MetronomeToAuV3Bridge : public ExtensionBridge {
public:
    struct Options {
        // The instance's rate; the context and the engine start at it.
        double sampleRate = 48000.0;
        std::shared_ptr<HostMIDIOutput> hostMIDIOutput;
        std::shared_ptr<platform::MIDIBackend> midiBackend;
        // Null makes one over the system's Link at the instance's rate.
        std::shared_ptr<ABLLinkManager> linkManager;
        SubdivisionManager::EventDrainMode drainMode = SubdivisionManager::EventDrainMode::thread;
        // The tempo of the metronome the instance will load, which its
        // metronome and Link start at: a session never carries a blank
        // metronome's. Absent: the blank metronome's.
        std::optional<float> startingTempo;
    };

    explicit MetronomeToAuV3Bridge(Options options);
    ~MetronomeToAuV3Bridge() override;
    MetronomeToAuV3Bridge(const MetronomeToAuV3Bridge&) = delete;
    MetronomeToAuV3Bridge& operator=(const MetronomeToAuV3Bridge&) = delete;

    SubdivisionManager& subdivisionManager() override { return *manager_; }
    std::shared_ptr<SubdivisionManager> sharedSubdivisionManager() const override { return manager_; }
    MIDIBridge& midiBridge() override { return *midiBridge_; }
    ABLLinkManager& linkManager() { return *linkManager_; }

    std::shared_ptr<TactivoAudioUnit> unit() const override { return unit_; }
    void setUnit(std::shared_ptr<TactivoAudioUnit> unit) override { unit_ = std::move(unit); }
    SampleRateContext& sampleRateContext() override { return *context_; }
    std::shared_ptr<SampleRateContext> sharedSampleRateContext() const { return context_; }
    std::shared_ptr<ABLLinkSettingsViewController> linkSettings() override;

    // The arguments are not read: inside a host nothing is listened to and
    // nothing mixes. Every call repeats the steps.
    void start(MetronomeInputType inputType, bool mixWithOthers, std::int64_t audioInputLatency,
               std::int64_t midiInputLatency) override;
    void stop() override;
    // The unit's output rate; without a unit, the instance's context's.
    double getSampleRate() override;
    // On the host's MIDI output when there is one (nothing plays on the
    // internal synthesizer inside a host), else through the MIDI bridge.
    void loadMIDISubdivision(const Subdivision& subdivision) override;

private:
    void setupLink();
    static void linkStartStopCallback(bool isPlaying, void* context);

    std::shared_ptr<SampleRateContext> context_;
    std::shared_ptr<SubdivisionManager> manager_;
    std::shared_ptr<MIDIBridge> midiBridge_;
    std::shared_ptr<HostMIDIOutput> hostMIDIOutput_;
    std::shared_ptr<ABLLinkManager> linkManager_;
    std::unique_ptr<LinkTempoFollowing> linkTempoFollowing_;
    std::shared_ptr<TactivoAudioUnit> unit_;
};

} // namespace tactivo
