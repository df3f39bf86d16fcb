/*
 * Turns dispatched actions into navigation. Each action first goes through handle and then passes
 * once to `next`. Depending on its kind, handle routes it on the router, rebuilds the tabs, or
 * turns a button or link press into an alert, a sheet, a save or a hosted screen. Alert closures
 * run after the current call returns, so they capture `dispatch` by value. Where they need the
 * router or the subdivision manager later, they also hold a shared_ptr to the middleware itself.
 * The Screens passed at construction decide which hosted screens a link can open: an empty
 * builder, or one that returns null, shows nothing.
 */
#include "app/shell/RouterMiddleware.h"

#include "app/effects/FileSystemMiddleware.h"
#include "app/effects/UsageInterface.h"
#include "app/shell/MetronomeInfoView.h"
#include "app/store/Routable.h"
#include "app/store/SettingsProvider.h"
#include "app/store/TactivoActions.h"
#include "app/store/ValueDescription.h"
#include "core/engine/SubdivisionManager.h"
#include "core/model/Playlist.h"
#include "platform/foundation/Console.h"

namespace tactivo {

namespace {

// showSaveMetronomeWindow compares the current name with this one; a metronome still carrying it
// gets empty default text instead of this name.
constexpr const char* defaultMetronomeName = "Default Metronome";

} // namespace

RouterMiddleware::RouterMiddleware(std::shared_ptr<Routable> router_,
                                   std::shared_ptr<SubdivisionManager> subdivisionManager_, Screens screens)
    : router(std::move(router_)), subdivisionManager(std::move(subdivisionManager_)), screens_(std::move(screens))
{ }

// Only metronomeInfo is filled in, so by default the subdivision, add-subdivision, time-signature
// and link-settings links open nothing.
RouterMiddleware::Screens RouterMiddleware::defaultScreens()
{
    Screens screens;
    screens.metronomeInfo = [](const Metronome& metronome, const DispatchFunction& dispatch) {
        return MetronomeInfoView::makeController(metronome, dispatch);
    };
    return screens;
}

std::function<DispatchFunction(DispatchFunction next)> RouterMiddleware::middleware(DispatchFunction dispatch,
                                                                                    GetState getState)
{
    // The returned closures hold this shared_ptr, so the middleware lives as long as the store's
    // chain. This is also why it must be created through make_shared: shared_from_this would throw
    // otherwise.
    auto self = shared_from_this();
    return [self, dispatch, getState](DispatchFunction next) -> DispatchFunction {
        return [self, dispatch, getState, next](const TactivoActions& action) {
            // handle runs before `next`, so any route or alert is already requested when later
            // middleware and the reducers see the same action.
            self->handle(action, dispatch, getState);
            next(action);
        };
    };
}

// With no router every route is dropped silently, including alerts whose closures would have
// dispatched follow-up actions.
void RouterMiddleware::route(const RouteTypes& value) const
{
    if (router)
        router->route(value);
}

// Only four action kinds do anything here; every other kind just passes through to `next`.
void RouterMiddleware::handle(const TactivoActions& action, const DispatchFunction& dispatch, const GetState& getState)
{
    using Kind = TactivoActions::Kind;
    switch (action.kind()) {
    case Kind::route:
        route(action.as<TactivoActions::Route>()->type);
        break;
    case Kind::reloadViews:
        // Tabs are rebuilt with this middleware's subdivision manager, not with anything carried
        // by the action.
        if (router)
            router->rebuildTabs(subdivisionManager);
        break;
    case Kind::buttonPressed:
        buttonPressed(action.as<TactivoActions::ButtonPressed>()->type, dispatch, getState);
        break;
    case Kind::linkPressed:
        linkPressed(action.as<TactivoActions::LinkPressed>()->type, dispatch);
        break;
    default:
        break;
    }
}

// Each case either routes something for the user to confirm or choose, or dispatches a follow-up
// action; kinds not listed do nothing.
void RouterMiddleware::buttonPressed(const ControlType& control, const DispatchFunction& dispatch,
                                     const GetState& getState)
{
    using Kind = ControlType::Kind;
    switch (control.kind()) {
    case Kind::matchSwingButton: {
        const std::string subdivisionID = control.as<ControlType::SubdivisionControl>()->subdivisionID;
        // Builds the handler for one sheet choice. The two choices differ only in applyToAll,
        // which travels inside the matchSwing control; the 0.0f slider value is fixed.
        auto matchSwing = [dispatch, subdivisionID](bool applyToAll) {
            return [dispatch, subdivisionID, applyToAll](const AlertAction&) {
                dispatch(TactivoActions::sliderChanged(ControlType::matchSwing(subdivisionID, applyToAll), 0.0f));
            };
        };
        // Choices and handlers pair by position: "Same duration" runs matchSwing(false) and "All
        // subdivisions" runs matchSwing(true). The cancel handler does nothing.
        route(RouteTypes::showChoicesActionSheet(
            "Match swing",
            "Match swing amount of all other subdivisions to this subdivision or just subdivisions of the same "
            "duration?",
            {"Same duration", "All subdivisions"}, {matchSwing(false), matchSwing(true)}, [](const AlertAction&) {}));
        break;
    }
    case Kind::removeButton:
        platform::Console::printLine("Remove button");
        route(RouteTypes::dismiss());
        break;
    case Kind::resetStats: {
        auto callback = control.as<ControlType::ResetStats>()->callback;
        // Statistics are reset only from the confirm handler. The control's callback is optional
        // and runs after the reset, only if set.
        route(RouteTypes::showConfirmationAlert(
            "Reset stats?", "Are you sure you want to reset all of your usage statistics?", "Reset",
            [callback](const AlertAction&) {
                UsageInterface::shared().resetStats();
                if (callback)
                    callback();
            },
            [](const AlertAction&) {}));
        break;
    }
    case Kind::upDownValueButton: {
        const auto& button = *control.as<ControlType::UpDownValueButton>();
        route(RouteTypes::showTextInputAlert(button.title, button.message, button.defaultText, button.keyboardType,
                                             "Okay", button.completionBlock));
        break;
    }
    case Kind::saveMetronome: {
        const auto& save = *control.as<ControlType::SaveMetronome>();
        // Works on a copy. The saved item takes the title, but the live metronome in the manager
        // is not renamed here. `true` is passed as the item being the current one.
        Metronome metronome = subdivisionManager->currentMetronome.get();
        metronome.metronomeName = save.title;
        FileSystemItem item(FileSystemItemType::file(), AnyMetronomeItem(std::move(metronome)), Directory::metronomes,
                            SettingsProvider::useCloud(), save.subdirectory);
        FileSystemMiddleware::saveItemCheckingOverwrite(std::move(item), std::nullopt, true, subdivisionManager,
                                                        dispatch, router);
        break;
    }
    case Kind::showSaveMetronomeWindow:
        platform::Console::printLine("Save");
        showSaveMetronomeWindow(control.as<ControlType::ShowSaveMetronomeWindow>()->subdirectory, getState);
        break;
    case Kind::exportMetronomeItemData: {
        const auto& data = *control.as<ControlType::ExportMetronomeItemData>();
        dispatch(TactivoActions::exportMetronomeItem(data.metronomeItem, data.senderView));
        break;
    }
    case Kind::renameItem:
        renameItem(control.as<ControlType::RenameItem>()->metronomeItem, dispatch, getState);
        break;
    case Kind::playlistAddSongButton: {
        const auto& button = *control.as<ControlType::PlaylistAddSongButton>();
        route(RouteTypes::showSongPickerWindow(button.songs, button.callback));
        break;
    }
    case Kind::exportAll:
        dispatch(TactivoActions::exportAllMetronomes());
        break;
    case Kind::exportAudio:
        route(RouteTypes::showAudioExportWindow());
        break;
    case Kind::exportMIDI:
        route(RouteTypes::showMIDIExportWindow());
        break;
    case Kind::inaudibleBarsButton: {
        // The current setting is read when the button is pressed. The confirm handler dispatches
        // its opposite, so it toggles relative to that moment, not to the value when the alert is
        // answered.
        const bool random = subdivisionManager->currentMetronome.get().randomAudibleBars;
        route(RouteTypes::showConfirmationAlert(
            "Random audible bars", random ? "Disable random audible bars?" : "Enable random audible bars?",
            random ? "Disable" : "Enable",
            [dispatch, random](const AlertAction&) {
                dispatch(TactivoActions::upDownValueEntered(ControlType::upDown(),
                                                            UpDownValueType::changeRandomAudibleBarsEnabled(!random)));
            },
            [](const AlertAction&) {}));
        break;
    }
    case Kind::addPlaylist:
        addPlaylist(dispatch);
        break;
    default:
        break;
    }
}

void RouterMiddleware::showSaveMetronomeWindow(const std::optional<std::string>& subdirectory, const GetState& getState)
{
    // For example, a current metronome named "Groove" pre-fills "Groove", while one still named
    // the default pre-fills an empty field.
    const Metronome current = subdivisionManager->currentMetronome.get();
    const std::string defaultText = current.metronomeName == defaultMetronomeName ? "" : current.metronomeName;
    std::vector<FileSystemItem> directories;
    // Without getState, or when it gives null, the dialog gets no folder choices. Only directory
    // entries of the saved metronomes become choices, each marked with the state's cloud flag.
    if (auto state = getState ? getState() : nullptr) {
        for (const auto& entry : state->savedItemsState.metronomes) {
            if (entry.filetype != FilesystemRepresentation::FileType::directory)
                continue;
            directories.emplace_back(FileSystemItemType::directory(entry.filename), std::nullopt, std::nullopt,
                                     state->savedItemsState.usingCloud, std::nullopt);
        }
    }
    route(RouteTypes::showSaveMetronomeWindow(defaultText, std::move(directories), subdirectory));
}

void RouterMiddleware::renameItem(const FileSystemItem& item, const DispatchFunction& dispatch,
                                  const GetState& getState)
{
    // isCurrent is true only when the item holds a Metronome equal to the app's current one.
    // Playlists, other items and a missing state all give false.
    bool isCurrent = false;
    if (item.metronomeItem) {
        if (const auto* metronome = std::get_if<Metronome>(&*item.metronomeItem)) {
            if (auto state = getState ? getState() : nullptr)
                isCurrent = *metronome == state->appMetronomeState.metronome;
        }
    }
    // The text-input closure runs after this call returns, so it keeps the middleware alive to
    // reach router and subdivisionManager.
    auto self = shared_from_this();
    route(RouteTypes::showTextInputAlert(
        "Rename", "Enter a name for this item", std::string(), KeyboardType::defaultType, "Save",
        [self, item, dispatch, isCurrent](const std::string& name) {
            // A directory is renamed through its type. A file is renamed through its item only
            // when it has one, so a file without an item keeps its old name.
            FileSystemItem renamed = item;
            if (!renamed.isFile())
                renamed.type = FileSystemItemType::directory(name);
            else if (renamed.metronomeItem)
                renamed.setName(name);
            // Directories go to the folder rename, which checks the name is free. Files are saved
            // with the original passed as the item being replaced, keeping isCurrent from when the
            // alert opened.
            if (!item.isFile()) {
                platform::Console::printLine("Rename directory " + describe(item) + " to : " + describe(renamed));
                FileSystemMiddleware::renameFolderIfNameFree(item, renamed, dispatch, self->router);
                return;
            }
            FileSystemMiddleware::saveItemCheckingOverwrite(renamed, item, isCurrent, self->subdivisionManager,
                                                            dispatch, self->router);
        }));
}

// The playlist is saved empty with inCloud false, while the file item's own cloud flag comes from
// the settings. Saving checks for overwrite as a non-current item.
void RouterMiddleware::addPlaylist(const DispatchFunction& dispatch)
{
    auto self = shared_from_this();
    route(RouteTypes::showTextInputAlert(
        "Save", "Enter a name for this playlist", std::string(), KeyboardType::defaultType, "Save",
        [self, dispatch](const std::string& name) {
            Playlist playlist(name, {});
            playlist.inCloud = false;
            FileSystemItem item(FileSystemItemType::file(), AnyMetronomeItem(std::move(playlist)), Directory::playlists,
                                SettingsProvider::useCloud(), std::nullopt);
            FileSystemMiddleware::saveItemCheckingOverwrite(std::move(item), std::nullopt, false,
                                                            self->subdivisionManager, dispatch, self->router);
        }));
}

void RouterMiddleware::linkPressed(const ControlType& control, const DispatchFunction& dispatch)
{
    using Kind = ControlType::Kind;
    // Only a non-null controller is presented, and without a navigation wrapper. The
    // metronome-info and link-settings cases push onto the navigation stack instead.
    auto present = [this](const std::shared_ptr<platform::ViewController>& controller) {
        if (controller)
            route(RouteTypes::presentViewController__NoNavWrapper(controller));
    };
    switch (control.kind()) {
    case Kind::subdivisionInfo:
        // Subdivision settings need a router that has a main store, as well as a builder. Missing
        // either shows nothing, and nothing is logged.
        if (router && router->mainStore() && screens_.subdivisionSettings)
            present(
                screens_.subdivisionSettings(control.as<ControlType::SubdivisionControl>()->subdivisionID, dispatch));
        break;
    case Kind::metronomeInfo: {
        const auto& metronome = control.as<ControlType::MetronomeInfo>()->metronome;
        // An info link without a metronome, or with no info builder, opens nothing.
        if (!metronome || !screens_.metronomeInfo)
            break;
        if (auto controller = screens_.metronomeInfo(*metronome, dispatch))
            route(RouteTypes::pushViewController(controller));
        break;
    }
    case Kind::help:
        route(RouteTypes::presentSafariController(manualAddress));
        break;
    case Kind::walkthrough:
        route(RouteTypes::walkthrough());
        break;
    case Kind::abletonLink:
        if (screens_.linkSettings) {
            if (auto controller = screens_.linkSettings())
                route(RouteTypes::pushViewController(controller));
        }
        break;
    case Kind::addSubdivision:
        if (router && router->mainStore() && screens_.addSubdivision)
            present(screens_.addSubdivision(dispatch));
        break;
    case Kind::timeSignatureButton:
        if (screens_.timeSignature)
            present(screens_.timeSignature(subdivisionManager->currentMetronome.get(), dispatch));
        break;
    // These kinds are accepted and deliberately do nothing here, so only kinds outside every case
    // reach the "Unhandled link" log.
    case Kind::playlistScreen:
    case Kind::navigateToDirectory:
    case Kind::about:
    case Kind::usage:
    case Kind::downbeatSettings:
    case Kind::presets:
        break;
    default:
        platform::Console::printLine("Unhandled link");
        break;
    }
}

} // namespace tactivo
