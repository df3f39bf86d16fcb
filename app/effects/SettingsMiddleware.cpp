/*
 * Writes changes made on the settings screen into the shared settings store and runs each change's
 * follow-up before passing the action on. Switch controls are looked up in a table that pairs each
 * control with its settings key and one follow-up, while segmented controls are handled case by
 * case. Every write goes through store, which sets the value and synchronises at once, and drops
 * the write when there is no shared defaults object; follow-ups still run in that case. The
 * dark-appearance flag is one process-wide atomic, read and written only through the static
 * accessors.
 */
#include "app/effects/SettingsMiddleware.h"

#include <atomic>
#include <optional>
#include <string_view>

#include "app/effects/IdleTimer.h"
#include "app/store/SettingsKey.h"
#include "app/store/SharedDefaults.h"

namespace tactivo {

namespace {

using Control = ControlType::Kind;

// What a switch change needs once its value is stored; each table row names exactly one.
enum class FollowUp { none, applyDisplaySettings, stopMetronome, reloadViews };

struct SwitchSetting {
    Control control;
    SettingsKey key;
    FollowUp followUp;
};

// Searched in order, and the first row whose control matches wins. A control missing from the
// table stores nothing and starts no follow-up.
constexpr SwitchSetting switchSettings[] = {
    {Control::disableAutolock, SettingsKey::keepScreenOn, FollowUp::applyDisplaySettings},
    {Control::playInBackground, SettingsKey::playInBackground, FollowUp::none},
    // The engine reads the mixing choice when it starts: stop so the next start uses it.
    {Control::mixWithOthers, SettingsKey::mixWithOthers, FollowUp::stopMetronome},
    {Control::hapticFeedback, SettingsKey::useHapticFeedback, FollowUp::none},
    {Control::insertEveryBeat, SettingsKey::insertEveryBeatOnTimeSignatureChange, FollowUp::none},
    {Control::showDownbeat, SettingsKey::showDownbeat, FollowUp::none},
    {Control::showVisualMetronome, SettingsKey::showVisualMetronome, FollowUp::none},
    {Control::animateSubdivisions, SettingsKey::animateSubdivisions, FollowUp::none},
    {Control::inspectorShowTab, SettingsKey::showInspectorTab, FollowUp::reloadViews},
    {Control::inspectorShowPeakLines, SettingsKey::inspectorShowPeakLines, FollowUp::none},
    {Control::wheelShowTab, SettingsKey::showWheelTab, FollowUp::reloadViews},
    {Control::gridShowTab, SettingsKey::showGridTab, FollowUp::reloadViews},
};

// Atomic, so reads and writes from different threads do not race; false until something sets it.
std::atomic<bool> darkAppearance{false};

// Synchronises after every single set, so the other program reading the app group sees the value
// without waiting.
void store(SettingsKey key, platform::PropertyList value)
{
    if (auto defaults = sharedDefaults()) {
        defaults->set(key.rawValue(), std::move(value));
        defaults->synchronize();
    }
}

void switchChanged(const TactivoActions::SwitchChanged& change, const DispatchFunction& dispatch)
{
    for (const SwitchSetting& setting : switchSettings) {
        if (setting.control != change.type.kind())
            continue;
        // Stored before the follow-up runs, so applyDisplaySettings reads the new keepScreenOn
        // value back from the store.
        store(setting.key, change.value);
        switch (setting.followUp) {
        case FollowUp::none:
            break;
        case FollowUp::applyDisplaySettings:
            SettingsMiddleware::applyDisplaySettings();
            break;
        case FollowUp::stopMetronome:
            dispatch(TactivoActions::sendMetronomeStopCommand());
            break;
        case FollowUp::reloadViews:
            dispatch(TactivoActions::reloadViews());
            break;
        }
        // Stops at the first matching row, so each switch change stores one key and runs one
        // follow-up.
        return;
    }
}

void segmentedChanged(const TactivoActions::SegmentedChanged& change, const DispatchFunction& dispatch)
{
    switch (change.type.kind()) {
    case Control::theme: {
        const SettingsKey key = SettingsKey::appearanceTheme;
        auto defaults = sharedDefaults();
        // With no store the stored value is -1, which differs from any segment index, so the
        // follow-ups still run; an unchanged theme returns with no write, no display update and no
        // reload.
        const std::int64_t stored = defaults ? defaults->integerForKey(key.rawValue()) : -1;
        if (stored == change.value)
            return;
        store(key, change.value);
        SettingsMiddleware::applyDisplaySettings();
        dispatch(TactivoActions::reloadViews());
        return;
    }
    case Control::sliderMode:
        // Kept as a bool: segment 1 stores true, and any other index stores false.
        store(SettingsKey::slidersDoVolume, change.value == 1);
        return;
    case Control::inspectorInputType:
        store(SettingsKey::inspectorInputType, change.value);
        return;
    case Control::inspectorMidiChannel:
        store(SettingsKey::inspectorMidiChannel, change.value);
        return;
    // Other segmented controls store nothing here, but the action still passes on.
    default:
        return;
    }
}

} // namespace

std::function<DispatchFunction(DispatchFunction next)> SettingsMiddleware::middleware(DispatchFunction dispatch,
                                                                                      GetState)
{
    return [dispatch = std::move(dispatch)](DispatchFunction next) -> DispatchFunction {
        // Follow-up actions are dispatched before this action reaches next, and next runs for
        // every action, whether or not it was handled.
        return [dispatch, next = std::move(next)](const TactivoActions& action) {
            if (action.kind() == TactivoActions::Kind::switchChanged) {
                // A kind whose payload does not cast is skipped without any write.
                if (const auto* change = action.as<TactivoActions::SwitchChanged>())
                    switchChanged(*change, dispatch);
            } else if (action.kind() == TactivoActions::Kind::segmentedChanged) {
                if (const auto* change = action.as<TactivoActions::SegmentedChanged>())
                    segmentedChanged(*change, dispatch);
            }
            next(action);
        };
    };
}

void SettingsMiddleware::applyDisplaySettings()
{
    auto defaults = sharedDefaults();
    // Without a store this passes false, so the idle timer stays enabled.
    IdleTimer::shared()->setIdleTimerDisabled(defaults &&
                                              defaults->boolForKey(SettingsKey(SettingsKey::keepScreenOn).rawValue()));
    // Only a stored theme of 1 turns the flag on; any other value, or no store, turns it off.
    setDarkAppearance(defaults && defaults->integerForKey(SettingsKey(SettingsKey::appearanceTheme).rawValue()) == 1);
}

bool SettingsMiddleware::isDarkAppearance()
{
    return darkAppearance.load();
}

void SettingsMiddleware::setDarkAppearance(bool dark)
{
    darkAppearance.store(dark);
}

} // namespace tactivo
