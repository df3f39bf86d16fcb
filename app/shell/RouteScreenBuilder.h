#pragma once

#include "app/shell/RouterMiddleware.h"
#include "app/store/Middleware.h"
#include "app/store/RouteTypes.h"

#include <memory>
#include <string>
#include <utility>

namespace tactivo {

class MIDIBridge;
class Routable;
class SubdivisionManager;
class TactivoStore;

namespace platform {
class ViewController;
} // namespace platform

// Builds the screens that routes open. The screens come with their own
// parts of the program; until one exists its builder gives null and the
// route shows nothing.
class RouteScreenBuilder {
public:
    virtual ~RouteScreenBuilder();

    // The engine's MIDI bridge, whose input the MIDI step editor listens to;
    // held weakly. Without one the editor does not open.
    void setMIDIBridge(std::weak_ptr<MIDIBridge> midiBridge) { midiBridge_ = std::move(midiBridge); }

    // The MIDI step editor; null also when the subdivision manager has no MIDI bridge.
    virtual std::shared_ptr<platform::ViewController> midiStepEditor(const RouteTypes::ShowMIDIWindow& route,
                                                                     const DispatchFunction& dispatch);
    virtual std::shared_ptr<platform::ViewController> saveDialog(const RouteTypes::ShowSaveMetronomeWindow& route,
                                                                 const DispatchFunction& dispatch);
    virtual std::shared_ptr<platform::ViewController> walkthrough(const DispatchFunction& dispatch);

    struct AudioExportDefaults {
        enum class LengthType { measures, time };
        LengthType lengthType = LengthType::time;
        int lengthInMeasures = 16;
        int lengthInTime = 60;
    };
    virtual std::shared_ptr<platform::ViewController> audioExportForm(const AudioExportDefaults& defaults,
                                                                      const DispatchFunction& dispatch);
    virtual std::shared_ptr<platform::ViewController> midiExportForm(int lengthInMeasures,
                                                                     const DispatchFunction& dispatch);

    // A new settings form for one subdivision, its step strip the sequencer
    // display (which the editors may not build themselves).
    static std::shared_ptr<platform::ViewController>
    subdivisionSettings(const std::shared_ptr<SubdivisionManager>& subdivisionManager, const std::string& subdivisionID,
                        const std::shared_ptr<TactivoStore>& mainStore, const DispatchFunction& dispatch);

    // The hosted screens the router middleware opens on a link (the
    // metronome's info, a layer's settings, adding a layer, the time
    // signature), editing the store of the router they are given (held weakly):
    // the program's and the plug-in's alike.
    static RouterMiddleware::Screens editorScreens(const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                                                   std::weak_ptr<Routable> router);

private:
    std::weak_ptr<MIDIBridge> midiBridge_;
};

} // namespace tactivo
