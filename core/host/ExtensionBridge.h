#pragma once

#include <memory>

#include "core/host/MetronomeBridge.h"

namespace tactivo {

class ABLLinkSettingsViewController;
class SampleRateContext;
class Subdivision;
class TactivoAudioUnit;

// The plug-in's engine bridge as its shell sees it: a MetronomeBridge that
// refers to the audio unit the host had made and owns the instance's own
// sample-rate context, which its subdivision manager decodes sounds at.
// Main thread.
class ExtensionBridge : public MetronomeBridge {
public:
    virtual std::shared_ptr<SubdivisionManager> sharedSubdivisionManager() const = 0;

    virtual std::shared_ptr<TactivoAudioUnit> unit() const = 0;
    virtual void setUnit(std::shared_ptr<TactivoAudioUnit> unit) = 0;

    // Sends a MIDI layer's program on its channel where its notes play.
    virtual void loadMIDISubdivision(const Subdivision& subdivision) = 0;

    // This instance's rate; never another instance's.
    virtual SampleRateContext& sampleRateContext() = 0;

    // What the Link tab shows of the bridge's Link session; null when the
    // bridge has none, and the plug-in then has no Link tab.
    virtual std::shared_ptr<ABLLinkSettingsViewController> linkSettings() = 0;
};

} // namespace tactivo
