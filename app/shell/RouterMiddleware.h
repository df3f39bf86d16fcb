#pragma once

#include "app/store/Middleware.h"
#include "core/model/Metronome.h"

#include <functional>
#include <memory>
#include <string>

namespace tactivo {

class Routable;
class SubdivisionManager;

namespace platform {
class ViewController;
} // namespace platform

// The first step of the chain: performs `route` actions on the router,
// rebuilds the tabs on `reloadViews`, and turns the buttons and links of
// certain controls into alerts, sheets and hosted screens. Whatever it did,
// the action then passes on exactly once.
class RouterMiddleware : public std::enable_shared_from_this<RouterMiddleware> {
public:
    // The hosted screens links open. A builder that is empty, or gives null,
    // shows nothing: those screens come with their own parts of the program.
    struct Screens {
        std::function<std::shared_ptr<platform::ViewController>(const Metronome&, const DispatchFunction&)>
            metronomeInfo;
        std::function<std::shared_ptr<platform::ViewController>(const std::string& subdivisionID,
                                                                const DispatchFunction&)>
            subdivisionSettings;
        std::function<std::shared_ptr<platform::ViewController>(const DispatchFunction&)> addSubdivision;
        std::function<std::shared_ptr<platform::ViewController>(const Metronome&, const DispatchFunction&)>
            timeSignature;
        std::function<std::shared_ptr<platform::ViewController>()> linkSettings;
    };

    // The online manual the help link opens.
    static constexpr const char* manualAddress = "https://tactivo.quorbel.com/manual/";

    // Create through make_shared: the handler holds the object.
    RouterMiddleware(std::shared_ptr<Routable> router, std::shared_ptr<SubdivisionManager> subdivisionManager,
                     Screens screens = defaultScreens());

    std::function<DispatchFunction(DispatchFunction next)> middleware(DispatchFunction dispatch, GetState getState);

    // The info sheet; the other screens are not built yet.
    static Screens defaultScreens();

    std::shared_ptr<Routable> router;
    const std::shared_ptr<SubdivisionManager> subdivisionManager;

private:
    void handle(const TactivoActions& action, const DispatchFunction& dispatch, const GetState& getState);
    void buttonPressed(const ControlType& control, const DispatchFunction& dispatch, const GetState& getState);
    void linkPressed(const ControlType& control, const DispatchFunction& dispatch);
    void route(const RouteTypes& route) const;
    void showSaveMetronomeWindow(const std::optional<std::string>& subdirectory, const GetState& getState);
    void renameItem(const FileSystemItem& item, const DispatchFunction& dispatch, const GetState& getState);
    void addPlaylist(const DispatchFunction& dispatch);

    Screens screens_;
};

} // namespace tactivo
