#include "app/store/SettingsKey.h"

#include <utility>

namespace tactivo {

namespace {

// In the order of SettingsKey::Value.
constexpr std::array<std::string_view, SettingsKey::count> rawValues = {
    "masterVolume",
    "playInBackground",
    "mixWithOthers",
    "keepScreenOn",
    "slidersDoVolume",
    "showVisualMetronome",
    "animateSubdivisions",
    "controlsScrollDirection",
    "showInspectorTab",
    "inspectorShowPeakLines",
    "inspectorPeakAmplificationFactor",
    "inspectorInputType",
    "inspectorMidiChannel",
    "inspectorAudioLatencyCompensation",
    "inspectorMidiLatencyCompensation",
    "hasCalibratedInspector",
    "showWheelTab",
    "wheelShowSubdivisionCircles",
    "wheelShowSubdivisionShapes",
    "wheelHighlightPrimaryNode",
    "wheelCircleDirection",
    "wheelBeatIndicatorMode",
    "showGridTab",
    "tempoHoldRoundToTens",
    "track_usage",
    "insertEveryBeatOnTimeSignatureChange",
    "showDownbeat",
    "useHapticFeedback",
    "useCloud",
    "currentMetronomeLocation",
    "appearanceTheme",
    "midiKeyboardFirstOctave",
    "midiKeyboardNumberOfOctaves",
    "exportType",
    "exportLengthInMeasures",
    "exportLengthInTime",
    "migratedMetronomes",
};

} // namespace

std::optional<SettingsKey> SettingsKey::fromRawValue(std::string_view rawValue)
{
    for (std::size_t index = 0; index < count; ++index) {
        if (rawValues[index] == rawValue)
            return SettingsKey(static_cast<Value>(index));
    }
    return std::nullopt;
}

const std::array<SettingsKey, SettingsKey::count>& SettingsKey::allCases()
{
    static const std::array<SettingsKey, count> cases = []<std::size_t... index>(std::index_sequence<index...>)
    {
        return std::array<SettingsKey, count>{SettingsKey(static_cast<Value>(index))...};
    }
    (std::make_index_sequence<count>{});
    return cases;
}

std::string_view SettingsKey::rawValue() const
{
    return rawValues[value_];
}

} // namespace tactivo
