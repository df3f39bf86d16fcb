#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace tactivo {

// The keys of the app-group settings store; the raw value is the key's text in
// the store, which the plug-in and older releases share, so it never changes.
class SettingsKey {
public:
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
    static constexpr std::size_t count = migratedMetronomes + 1;

    constexpr SettingsKey(Value value) : value_(value) { }
    // Absent for any text that is no key (the comparison is case-sensitive).
    static std::optional<SettingsKey> fromRawValue(std::string_view rawValue);
    // Every key in declaration order.
    static const std::array<SettingsKey, count>& allCases();

    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }
    std::string_view rawValue() const;

private:
    Value value_;
};

} // namespace tactivo

template <> struct std::hash<tactivo::SettingsKey> {
    std::size_t operator()(tactivo::SettingsKey key) const noexcept
    {
        return std::hash<std::string_view>{}(key.rawValue());
    }
};
