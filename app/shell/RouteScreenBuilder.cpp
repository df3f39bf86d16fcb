/*
 * Builds the screens the router presents for routes: the MIDI step editor, save dialog,
 * walkthrough, audio and MIDI export forms and subdivision settings, each by passing the route's
 * data and dispatch to that screen's factory. editorScreens starts from the router middleware's
 * default screens and replaces three of them with factories that capture the subdivision manager.
 * Two of those also capture a weak router, so a screen requested after the router is gone yields
 * null instead of keeping the router alive.
 */
#include "app/shell/RouteScreenBuilder.h"

#include "app/editors/AddSubdivisionView.h"
#include "app/editors/TimeSignatureScreen.h"
#include "app/store/Routable.h"
#include "app/store/TactivoStore.h"

#include "app/documents/SaveDialogView.h"
#include "app/editors/AudioExportView.h"
#include "app/editors/MIDIExportView.h"
#include "app/editors/MIDIStepView.h"
#include "app/editors/SubdivisionSettingsNavigationWrapper.h"
#include "app/editors/walkthrough/WalkthroughScreenHost.h"
#include "app/screens/sequencer/SequencerView.h"

#include "platform/ui/ViewController.h"

namespace tactivo {

RouteScreenBuilder::~RouteScreenBuilder() = default;

std::shared_ptr<platform::ViewController> RouteScreenBuilder::midiStepEditor(const RouteTypes::ShowMIDIWindow& route,
                                                                             const DispatchFunction& dispatch)
{
    // Besides the route's fields, the editor gets the builder's own midiBridge_.
    return makeMIDIStepEditor(route.subdivisionManager, midiBridge_, route.subdivision, route.positionInSequence,
                              dispatch);
}

std::shared_ptr<platform::ViewController>
RouteScreenBuilder::saveDialog(const RouteTypes::ShowSaveMetronomeWindow& route, const DispatchFunction& dispatch)
{
    return std::make_shared<SaveDialogView>(route.defaultText, route.subdirectory, route.directories, dispatch);
}

std::shared_ptr<platform::ViewController> RouteScreenBuilder::walkthrough(const DispatchFunction& dispatch)
{
    return makeWalkthroughHost(dispatch);
}

std::shared_ptr<platform::ViewController> RouteScreenBuilder::audioExportForm(const AudioExportDefaults& defaults,
                                                                              const DispatchFunction& dispatch)
{
    // Any length type other than measures is treated as time.
    const AudioExportLengthType lengthType = defaults.lengthType == AudioExportDefaults::LengthType::measures
                                                 ? AudioExportLengthType::measures
                                                 : AudioExportLengthType::time;
    return makeAudioExportForm(dispatch, lengthType, defaults.lengthInMeasures, defaults.lengthInTime);
}

std::shared_ptr<platform::ViewController> RouteScreenBuilder::midiExportForm(int lengthInMeasures,
                                                                             const DispatchFunction& dispatch)
{
    return makeMIDIExportForm(dispatch, lengthInMeasures);
}

std::shared_ptr<platform::ViewController> RouteScreenBuilder::subdivisionSettings(
    const std::shared_ptr<SubdivisionManager>& subdivisionManager, const std::string& subdivisionID,
    const std::shared_ptr<TactivoStore>& mainStore, const DispatchFunction& dispatch)
{
    // The settings wrapper calls this with a parent each time it needs a strip, and a new
    // SequencerView is made on every call.
    auto stepStrip = [subdivisionManager, dispatch](QWidget* parent) {
        auto* view = new SequencerView(platform::NotificationCenter::defaultCenter(), dispatch, parent);
        view->setSubdivisionManager(subdivisionManager);
        // The configure closure keeps only the raw view pointer, so it may be called only while
        // that view exists.
        return SubdivisionStepStrip{view, [view](const Subdivision& subdivision, const Metronome& metronome) {
                                        view->configure(subdivision, metronome, SequencerDisplaySettings{}, 0, true);
                                    }};
    };
    return SubdivisionSettingsNavigationWrapper::make(subdivisionManager, subdivisionID, mainStore, dispatch,
                                                      std::move(stepStrip));
}

RouterMiddleware::Screens
RouteScreenBuilder::editorScreens(const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                                  std::weak_ptr<Routable> router)
{
    // Starting from the defaults leaves every screen not replaced here unchanged.
    RouterMiddleware::Screens screens = RouterMiddleware::defaultScreens();
    screens.subdivisionSettings = [router, manager = subdivisionManager](const std::string& subdivisionID,
                                                                         const DispatchFunction& dispatch) {
        // The router is locked on each call; null means it is gone and no screen is built.
        auto strong = router.lock();
        return strong ? subdivisionSettings(manager, subdivisionID, strong->mainStore(), dispatch) : nullptr;
    };
    screens.addSubdivision = [router, manager = subdivisionManager](
                                 const DispatchFunction& dispatch) -> std::shared_ptr<platform::ViewController> {
        auto strong = router.lock();
        // Both the router and its main store must still exist, or no screen is returned.
        auto store = strong ? strong->mainStore() : nullptr;
        return store ? AddSubdivisionView::makeController(manager, *store, dispatch) : nullptr;
    };
    // Needs neither the router nor the store: only the manager, wrapped as an observed source.
    screens.timeSignature = [manager = subdivisionManager](const Metronome& metronome,
                                                           const DispatchFunction& dispatch) {
        return TimeSignatureScreen::makeController(metronome, ObservedSubdivisionManager::Source::of(manager),
                                                   dispatch);
    };
    return screens;
}

} // namespace tactivo
