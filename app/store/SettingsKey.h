/*
 * Lists every settings key as an enumerator whose stored text sits at the same index in
 * SettingsKeyCases::rawValues, and ties the pair together in SettingsKey through RawValueKey. Code
 * uses the enumerator; the store only ever sees the text.
 */
#pragma once

#include "core/model/RawValueKey.h"

#include <array>
#include <string_view>

namespace tactivo {

struct SettingsKeyCases {
    enum Value : unsigned char {
        masterVolume,
        playInBackground,
        mixWithOthers,
        keepScreenOn,
        slidersDoVolume,
        showVisualMetronome,
        animateSubdivisions,
        controlsScrollDirection,
        showInspectorTab,
        inspectorShowPeakLines,
        inspectorPeakAmplificationFactor,
        inspectorInputType,
        inspectorMidiChannel,
        inspectorAudioLatencyCompensation,
        inspectorMidiLatencyCompensation,
        hasCalibratedInspector,
        showWheelTab,
        wheelShowSubdivisionCircles,
        wheelShowSubdivisionShapes,
        wheelHighlightPrimaryNode,
        wheelCircleDirection,
        wheelBeatIndicatorMode,
        showGridTab,
        tempoHoldRoundToTens,
        // Stored as "track_usage", not under its own name: the text always comes from rawValues,
        // never from the enumerator.
        trackUsage,
        insertEveryBeatOnTimeSignatureChange,
        showDownbeat,
        useHapticFeedback,
        useCloud,
        currentMetronomeLocation,
        appearanceTheme,
        midiKeyboardFirstOctave,
        midiKeyboardNumberOfOctaves,
        exportType,
        exportLengthInMeasures,
        exportLengthInTime,
        migratedMetronomes,
    };
    // Sized from the last enumerator, 36 + 1 = 37; a case added after migratedMetronomes must
    // become this bound.
    static const std::array<std::string_view, migratedMetronomes + 1> rawValues;
};

// The keys of the app-group settings store; the raw value is the key's text in
// the store, which the plug-in and older releases share, so it never changes.
class SettingsKey : public RawValueKey<SettingsKey, SettingsKeyCases> {
public:
    using RawValueKey::RawValueKey;
};

} // namespace tactivo

// Lets SettingsKey serve as a key of std::unordered_map and std::unordered_set.
template <> struct std::hash<tactivo::SettingsKey> : tactivo::RawValueKeyHash<tactivo::SettingsKey> { };
