/*
 * Checks that SettingsKey maps each case to the text it is stored under and back again, that
 * allCases() lists the cases in declaration order, and that text without an exact match finds no
 * key.
 */
#include "app/store/SettingsKey.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tactivo {
namespace {

// The key texts are what the stored files and the plug-in share.
TEST(SettingsKey, EveryCaseHasItsStoredTextAndIsFoundByIt)
{
    // Rows follow declaration order; trackUsage is the one case whose stored text, track_usage,
    // differs from its name.
    const std::pair<SettingsKey, std::string_view> table[] = {
        {SettingsKey::masterVolume, "masterVolume"},
        {SettingsKey::playInBackground, "playInBackground"},
        {SettingsKey::mixWithOthers, "mixWithOthers"},
        {SettingsKey::keepScreenOn, "keepScreenOn"},
        {SettingsKey::slidersDoVolume, "slidersDoVolume"},
        {SettingsKey::showVisualMetronome, "showVisualMetronome"},
        {SettingsKey::animateSubdivisions, "animateSubdivisions"},
        {SettingsKey::controlsScrollDirection, "controlsScrollDirection"},
        {SettingsKey::showInspectorTab, "showInspectorTab"},
        {SettingsKey::inspectorShowPeakLines, "inspectorShowPeakLines"},
        {SettingsKey::inspectorPeakAmplificationFactor, "inspectorPeakAmplificationFactor"},
        {SettingsKey::inspectorInputType, "inspectorInputType"},
        {SettingsKey::inspectorMidiChannel, "inspectorMidiChannel"},
        {SettingsKey::inspectorAudioLatencyCompensation, "inspectorAudioLatencyCompensation"},
        {SettingsKey::inspectorMidiLatencyCompensation, "inspectorMidiLatencyCompensation"},
        {SettingsKey::hasCalibratedInspector, "hasCalibratedInspector"},
        {SettingsKey::showWheelTab, "showWheelTab"},
        {SettingsKey::wheelShowSubdivisionCircles, "wheelShowSubdivisionCircles"},
        {SettingsKey::wheelShowSubdivisionShapes, "wheelShowSubdivisionShapes"},
        {SettingsKey::wheelHighlightPrimaryNode, "wheelHighlightPrimaryNode"},
        {SettingsKey::wheelCircleDirection, "wheelCircleDirection"},
        {SettingsKey::wheelBeatIndicatorMode, "wheelBeatIndicatorMode"},
        {SettingsKey::showGridTab, "showGridTab"},
        {SettingsKey::tempoHoldRoundToTens, "tempoHoldRoundToTens"},
        {SettingsKey::trackUsage, "track_usage"},
        {SettingsKey::insertEveryBeatOnTimeSignatureChange, "insertEveryBeatOnTimeSignatureChange"},
        {SettingsKey::showDownbeat, "showDownbeat"},
        {SettingsKey::useHapticFeedback, "useHapticFeedback"},
        {SettingsKey::useCloud, "useCloud"},
        {SettingsKey::currentMetronomeLocation, "currentMetronomeLocation"},
        {SettingsKey::appearanceTheme, "appearanceTheme"},
        {SettingsKey::midiKeyboardFirstOctave, "midiKeyboardFirstOctave"},
        {SettingsKey::midiKeyboardNumberOfOctaves, "midiKeyboardNumberOfOctaves"},
        {SettingsKey::exportType, "exportType"},
        {SettingsKey::exportLengthInMeasures, "exportLengthInMeasures"},
        {SettingsKey::exportLengthInTime, "exportLengthInTime"},
        {SettingsKey::migratedMetronomes, "migratedMetronomes"},
    };
    // A new case without a row here makes the sizes differ and stops the test.
    ASSERT_EQ(std::size(table), SettingsKey::allCases().size());
    for (std::size_t index = 0; index < std::size(table); ++index) {
        const auto& [key, text] = table[index];
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(key.rawValue(), text);
        // Comparing by index requires allCases() to return the cases in the same order as this
        // table.
        EXPECT_EQ(SettingsKey::allCases()[index].value(), key.value()) << "declaration order";
        auto found = SettingsKey::fromRawValue(text);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->value(), key.value());
    }
}

TEST(SettingsKey, TextsThatAreNoKeyFindNothing)
{
    // "current_metronome" lives in the same store but is no settings key.
    for (std::string_view text : {"", "trackUsage", "Track_usage", "masterVolume ", "current_metronome"}) {
        SCOPED_TRACE(std::string(text));
        EXPECT_FALSE(SettingsKey::fromRawValue(text).has_value());
    }
}

} // namespace
} // namespace tactivo
