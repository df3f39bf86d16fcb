/*
 * Builds each new store state from an action and the previous state, one slice at a time, and
 * keeps the slices in step with the engine and the settings store. The root reducer hands each
 * slice reducer only its own previous slice, or null on the first reduction, when each slice falls
 * back to its defaults or stored settings. The metronome slice takes the playing state and current
 * metronome from the shared SubdivisionManager, and the instance-type slice pushes the chosen type
 * into it. The saved-items slice loads and persists the cloud flag and the current metronome
 * location. Two file-local helpers turn the stored location text into a path and a path back into
 * text.
 */
#include "app/store/MainReducers.h"

#include <string>
#include <string_view>

#include "app/store/SettingsKey.h"
#include "app/store/SettingsProvider.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/Console.h"

namespace tactivo {

namespace {

// Value of one hexadecimal digit in either case, or -1 for any other character: 'B' gives 11 and
// 'g' gives -1.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The stored location is a URL text that the other program or a hand-edited
// file may have written: only a local file URL names a location here.
std::optional<std::filesystem::path> locationFromURL(const std::optional<std::string>& url)
{
    constexpr std::string_view scheme = "file://";
    if (!url || !url->starts_with(scheme))
        return std::nullopt;
    std::string_view encoded = std::string_view(*url).substr(scheme.size());
    // Only "localhost" is dropped, so its trailing slash stays as the path's root.
    if (encoded.starts_with("localhost/"))
        encoded.remove_prefix(std::string_view("localhost").size());
    if (!encoded.starts_with('/'))
        return std::nullopt;
    std::string path;
    // Percent-decodes byte by byte, so "/tmp/My%20Song" yields "/tmp/My Song". A '%' without two
    // valid hex digits after it, as in "%zz" or a trailing "%4", is kept as a literal character,
    // and '+' is not turned into a space.
    for (std::size_t index = 0; index < encoded.size(); ++index) {
        const char c = encoded[index];
        if (c == '%' && index + 2 < encoded.size()) {
            const int high = hexValue(encoded[index + 1]);
            const int low = hexValue(encoded[index + 2]);
            if (high >= 0 && low >= 0) {
                // high * 16 + low spans 0 to 255. For example, "%C3" gives 195, stored as one
                // byte, so multi-byte UTF-8 sequences are rebuilt byte for byte.
                path += static_cast<char>(high * 16 + low);
                index += 2;
                continue;
            }
        }
        path += c;
    }
    // An encoded NUL would cut the path short at the first file call.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(path);
}

// Written as the absolute path, which the settings store reads back as a file URL.
std::optional<std::string> urlFromLocation(const std::optional<std::filesystem::path>& location)
{
    // An absent location stays absent and reaches the settings store as an empty optional.
    if (!location)
        return std::nullopt;
    return location->string();
}

} // namespace

MainReducers::MainReducers(std::shared_ptr<SubdivisionManager> subdivisionManager)
    : subdivisionManager(std::move(subdivisionManager))
{ }

// Each slice reducer sees only its own part of the previous state, and a null state passes null to
// all four.
AppState MainReducers::reduceAppState(const TactivoActions& action, const AppState* state)
{
    AppState next;
    next.appMetronomeState = reduceAppMetronomeState(action, state ? &state->appMetronomeState : nullptr);
    next.navigationState = reduceNavigationState(action, state ? &state->navigationState : nullptr);
    next.appInstanceTypeState = reduceAppInstanceTypeState(action, state ? &state->appInstanceTypeState : nullptr);
    next.savedItemsState = reduceSavedItemState(action, state ? &state->savedItemsState : nullptr);
    return next;
}

AppMetronomeState MainReducers::reduceAppMetronomeState(const TactivoActions& action, const AppMetronomeState* state)
{
    AppMetronomeState next;
    if (state) {
        next = *state;
    } else {
        // This default is replaced by the engine's current metronome before the reducer returns.
        next.metronome = Metronome();
        next.metronomeState = MetronomeState();
        next.playbackState.hasPlaybackFiles = false;
    }
    using Kind = TactivoActions::Kind;
    switch (action.kind()) {
    case Kind::changeBeatInMeasure: {
        // A beat is shown a little after it is rendered, so one of a run the
        // main side has stopped meanwhile can come after the stop: it must not
        // make the store say playing again.
        const MetronomeState& beat = action.as<TactivoActions::ChangeBeatInMeasure>()->metronomeState;
        // Example: a beat with isPlaying true can arrive after metronomeStopped while the engine
        // reports neither playing nor playback. That beat is dropped and the stopped state stays.
        // A beat whose two flags are both false is always taken.
        const MetronomeState running = subdivisionManager->metronomeState();
        if ((beat.isPlaying || beat.isPlayback) && !running.isPlaying && !running.isPlayback)
            break;
        next.metronomeState = beat;
        break;
    }
    // Only the elapsed seconds change; the rest of the metronome state is kept.
    case Kind::timerIncremented:
        next.metronomeState.metronomePlayedForTimeInSeconds =
            action.as<TactivoActions::TimerIncremented>()->elapsedSeconds;
        break;
    // For start and stop, the slice copies the engine's whole state, so the store matches the
    // engine after the change.
    case Kind::metronomeStarted:
    case Kind::metronomeStopped:
    case Kind::playbackStarted:
    case Kind::playbackStopped:
        next.metronomeState = subdivisionManager->metronomeState();
        break;
    // No case in this reducer clears the flag. Only a first reduction starts it as false.
    case Kind::playbackFilesCreated:
        next.playbackState.hasPlaybackFiles = true;
        break;
    default:
        break;
    }
    // Edits that middlewares made before the action got here show in this dispatch.
    next.metronome = subdivisionManager->currentMetronome.get();
    return next;
}

AppNavigationState MainReducers::reduceNavigationState(const TactivoActions& action, const AppNavigationState* state)
{
    AppNavigationState next = state ? *state : AppNavigationState{};
    // Every action, a tab selection or not, overwrites location with its own description, so the
    // slice records the last action reduced.
    next.location = action.description();
    if (const auto* selected = action.as<TactivoActions::TabSelected>())
        next.activeTab = selected->tab;
    return next;
}

AppInstanceTypeState MainReducers::reduceAppInstanceTypeState(const TactivoActions& action,
                                                              const AppInstanceTypeState* state)
{
    AppInstanceTypeState next = state ? *state : AppInstanceTypeState{};
    if (const auto* instance = action.as<TactivoActions::SetAppInstanceType>()) {
        // The engine's field is written first and then read back, so the slice holds what the
        // engine holds after the assignment. Other actions leave both the engine and the slice
        // untouched.
        subdivisionManager->instanceType = instance->instanceType;
        next.instanceType = subdivisionManager->instanceType;
    }
    return next;
}

SavedItemState MainReducers::reduceSavedItemState(const TactivoActions& action, const SavedItemState* state)
{
    SavedItemState next;
    if (state) {
        next = *state;
    } else {
        auto store = sharedDefaults();
        // A missing shared store reads as cloud off.
        next.usingCloud = store && store->boolForKey(SettingsKey(SettingsKey::useCloud).rawValue());
        // A stored URL that is absent or not a local file URL gives no location.
        next.currentMetronomeLocation = locationFromURL(SettingsProvider::url(SettingsKey::currentMetronomeLocation));
    }
    // At most one branch runs per action, and each Set action replaces its field wholesale rather
    // than merging.
    if (const auto* location = action.as<TactivoActions::SetCurrentMetronomeLocation>()) {
        next.currentMetronomeLocation = location->url;
        // The location is persisted when it is set, so a later first reduction reads it back
        // through locationFromURL.
        SettingsProvider::setURL(urlFromLocation(location->url), SettingsKey::currentMetronomeLocation);
    } else if (const auto* cloud = action.as<TactivoActions::SetUseCloud>()) {
        platform::Console::printLine(std::string("CHANGING USING CLOUD: ") + (cloud->useCloud ? "true" : "false"));
        next.usingCloud = cloud->useCloud;
        // Without a shared store, the slice still changes but nothing is written.
        if (auto store = sharedDefaults()) {
            store->set(SettingsKey(SettingsKey::useCloud).rawValue(), platform::PropertyList(cloud->useCloud));
            store->synchronize();
        }
    } else if (const auto* items = action.as<TactivoActions::SetSavedMetronomes>()) {
        // The saved lists are replaced, not merged with the previous items.
        next.metronomes = items->items;
    } else if (const auto* items = action.as<TactivoActions::SetSavedPlaylists>()) {
        next.playlists = items->items;
    } else if (const auto* items = action.as<TactivoActions::SetSavedSamples>()) {
        next.samples = items->items;
    } else if (const auto* items = action.as<TactivoActions::SetSavedPresets>()) {
        next.presets = items->items;
    }
    return next;
}

} // namespace tactivo
