#include "app/store/SettingsKey.h"

namespace tactivo {

// In the order of SettingsKeyCases::Value; a text missing or left over fails
// to compile.
const std::array<std::string_view, SettingsKey::count> SettingsKeyCases::rawValues = std::to_array<std::string_view>({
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
});

} // namespace tactivo
