/*
 * Converts between the metronome's state and the dictionaries exchanged with the watch.
 * watchMessage builds the outgoing dictionary from a Metronome and the playing flag.
 * handleWatchMessage walks an incoming one: it filters keys with isKnownKey, decodes each value as
 * an integer, turns it into a store action through actionFor, and dispatches that action through
 * the manager.
 */
#include "app/effects/WatchMessage.h"

#include "app/effects/WatchSessionManager.h"
#include "app/store/TactivoActions.h"
#include "core/model/Metronome.h"

#include <functional>
#include <optional>
#include <string_view>

namespace tactivo {

namespace {

std::optional<TactivoActions> actionFor(std::string_view key, std::int64_t value)
{
    // Every up/down key builds the same action shape and passes the decoded integer through as the
    // step.
    auto step = [value](UpDownControlTypes type) {
        return TactivoActions::upDownPressed(ControlType::upDown(), type, value);
    };
    if (key == "startStop")
        return TactivoActions::sendMetronomeToggleCommand();
    if (key == "tempo")
        return step(UpDownControlTypes::tempo);
    // The integer becomes the tempo directly, for example 120 becomes 120.0f.
    if (key == "tempoAbsolute")
        return TactivoActions::upDownValueEntered(ControlType::upDown(),
                                                  UpDownValueType::changeTempo(static_cast<float>(value)));
    if (key == "timeSignature")
        return step(UpDownControlTypes::timeSignature);
    if (key == "downbeatEvery")
        return step(UpDownControlTypes::downbeatEvery);
    if (key == "repeatBars")
        return step(UpDownControlTypes::repeatBar);
    if (key == "audibleBars")
        return step(UpDownControlTypes::audibleBars);
    if (key == "inaudibleBars")
        return step(UpDownControlTypes::inaudibleBars);
    // The value only has to decode as an integer. What is sent is a request to push fresh state
    // back to the watch.
    if (key == "awakeMessage")
        return TactivoActions::sendUpdateToWatch();
    // "timestamp" passes isKnownKey but has no action here, so it is decoded and then dropped.
    return std::nullopt;
}

bool isKnownKey(std::string_view key)
{
    // The list must stay in step with actionFor. A key missing here is skipped before decoding,
    // even if actionFor handles it.
    return key == "startStop" || key == "tempo" || key == "tempoAbsolute" || key == "timeSignature" ||
           key == "downbeatEvery" || key == "repeatBars" || key == "audibleBars" || key == "inaudibleBars" ||
           key == "timestamp" || key == "awakeMessage";
}

} // namespace

WatchMessageDictionary watchMessage(const Metronome& metronome, bool isPlaying)
{
    WatchMessageDictionary message;
    message.set("startStop", platform::PropertyList(isPlaying));
    message.set("tempo", platform::PropertyList(metronome.bpm()));
    message.set("timeSignature", platform::PropertyList(metronome.timeSignatureString()));
    message.set("downbeatEvery", platform::PropertyList(metronome.downbeatEvery));
    message.set("repeatBars", platform::PropertyList(metronome.repeatForBars));
    message.set("audibleBars", platform::PropertyList(metronome.totalAudibleBars()));
    message.set("inaudibleBars", platform::PropertyList(metronome.totalInaudibleBars()));
    return message;
}

void handleWatchMessage(const WatchMessageDictionary& message, const WatchSessionManager& manager)
{
    for (const auto& entry : message) {
        if (!isKnownKey(entry.key))
            continue;
        // Integers, and reals that are exactly one; never a bool, a text or 2.5.
        std::optional<std::int64_t> value = entry.value.tryDecode<std::int64_t>();
        if (!value)
            continue;
        std::optional<TactivoActions> action = actionFor(entry.key, *value);
        // An entry is dropped without notice when it has no action or when the store's dispatch
        // has not been set yet.
        if (action && manager.dispatch)
            manager.dispatch(*action);
    }
}

} // namespace tactivo
