#pragma once

#include <memory>
#include <string>
#include <vector>

#include "auext/ExtensionBridge.h"
#include "core/engine/SampleRateContext.h"
#include "core/engine/SubdivisionManager.h"
#include "core/host/TactivoAudioUnit.h"
#include "core/link/ABLLink.h"
#include "core/link/ABLLinkSettingsViewController.h"
#include "core/midi/MIDIBridge.h"
#include "platform/midi/CaptureMIDIBackend.h"

namespace tactivo::testing {

// A plug-in bridge without an engine: records the calls it gets in `calls`
// (and in a shared journal, when given one) and reports the rate of its unit,
// or of its own context without a unit, as the plug-in's bridge does; its
// Link session stays off.
class FakeExtensionBridge : public ExtensionBridge {
public:
    explicit FakeExtensionBridge(std::shared_ptr<std::vector<std::string>> journal = nullptr)
        : journal_(std::move(journal))
    {
        manager_->setSampleRateContext(context_);
    }
    ~FakeExtensionBridge() override
    {
        linkSettings_.reset();
        ABLLinkDelete(link_);
    }

    SubdivisionManager& subdivisionManager() override { return *manager_; }
    std::shared_ptr<SubdivisionManager> sharedSubdivisionManager() const override { return manager_; }
    MIDIBridge& midiBridge() override { return *midiBridge_; }

    void start(MetronomeInputType inputType, bool mixWithOthers, std::int64_t audioInputLatency,
               std::int64_t midiInputLatency) override
    {
        record("start " + std::to_string(static_cast<int>(inputType)) + (mixWithOthers ? " mix " : " solo ") +
               std::to_string(audioInputLatency) + " " + std::to_string(midiInputLatency));
    }
    void stop() override { record("stop"); }
    double getSampleRate() override { return unit_ ? unit_->outputFormat().sampleRate() : context_->sampleRate(); }
    void loadMIDISubdivision(const Subdivision& subdivision) override
    {
        record("program " + std::to_string(subdivision.midiProperties.programNumber) + " " +
               std::to_string(subdivision.midiProperties.midiChannel));
    }

    std::shared_ptr<TactivoAudioUnit> unit() const override { return unit_; }
    void setUnit(std::shared_ptr<TactivoAudioUnit> unit) override { unit_ = std::move(unit); }
    SampleRateContext& sampleRateContext() override { return *context_; }
    std::shared_ptr<ABLLinkSettingsViewController> linkSettings() override { return linkSettings_; }
    std::shared_ptr<SampleRateContext> sharedContext() const { return context_; }

    std::vector<std::string> calls;

private:
    void record(const std::string& call)
    {
        calls.push_back(call);
        if (journal_)
            journal_->push_back("bridge " + call);
    }

    std::shared_ptr<SubdivisionManager> manager_ =
        std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    std::shared_ptr<MIDIBridge> midiBridge_ =
        std::make_shared<MIDIBridge>(std::make_shared<platform::CaptureMIDIBackend>(), std::chrono::milliseconds(0));
    std::shared_ptr<SampleRateContext> context_ = std::make_shared<SampleRateContext>();
    std::shared_ptr<TactivoAudioUnit> unit_;
    // A Link session that stays off, as Link is until the user turns it on.
    ABLLinkRef link_ = ABLLinkNewWithSettings(100.0, nullptr);
    std::shared_ptr<ABLLinkSettingsViewController> linkSettings_ =
        std::make_shared<ABLLinkSettingsViewController>(link_);
    std::shared_ptr<std::vector<std::string>> journal_;
};

} // namespace tactivo::testing
