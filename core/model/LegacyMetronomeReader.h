#pragma once

#include <cstdint>
#include <vector>

#include "core/model/Metronome.h"
#include "platform/foundation/PropertyList.h"

namespace tactivo {

// Readers of the two metronome layouts older versions wrote. Nothing writes
// them: a metronome read here is saved back in the current layout.
class LegacyMetronomeReader {
public:
    // Time-signature keys of the last-version layout (app_version 3.5 to 8).
    struct LastVersionCodingKeys {
        static constexpr const char* isCompoundMeter = "isCompoundMeter";
        static constexpr const char* compoundSegments = "compoundSegments";
        static constexpr const char* timeSignature = "timesignature";
    };

    // Keys of the old layout, where layer settings sit in dictionaries keyed
    // by layer name.
    struct OldCodingKeys {
        static constexpr const char* metronomeName = "metronome_name";
        static constexpr const char* subdivisionNames = "subdivision_names";
        static constexpr const char* randomOrSequencer = "randomOrSequencer";
        static constexpr const char* soundTypes = "soundTypes";
        static constexpr const char* subdivisionNumerators = "subdivisionNumerators";
        static constexpr const char* subdivisionDenominators = "subdivisionDenominators";
        static constexpr const char* probabilities = "probabilities";
        static constexpr const char* bpm = "bpm";
        static constexpr const char* downbeatEvery = "downbeatevery";
        static constexpr const char* repeatForBars = "repeatForBars";
        static constexpr const char* isCompoundMeter = "isCompoundMeter";
        static constexpr const char* compoundSegments = "compoundSegments";
        static constexpr const char* timeSignature = "timesignature";
        static constexpr const char* playerVolumes = "playerVolumes";
        static constexpr const char* volumeVariations = "volumeVariations";
        static constexpr const char* playerMinVolumes = "playerMinVolumes";
        static constexpr const char* volumeVariationChances = "volumeVariationChances";
        static constexpr const char* swings = "swings";
        static constexpr const char* swingAmounts = "swingAmounts";
        static constexpr const char* independence = "independence";
        static constexpr const char* totalPlayedBars = "totalPlayedBars";
        static constexpr const char* totalQuietBars = "totalQuietBars";
        static constexpr const char* sequencerData = "sequencerData";
    };

    // Both read into a metronome holding the defaults and throw
    // platform::PropertyListError on a malformed value.
    static void readLastVersionLayout(Metronome& metronome, const platform::PropertyList::Dictionary& container);
    static void readOldLayout(Metronome& metronome, const platform::PropertyList::Dictionary& container);

    // The layer with its old "<bar>-<position>" sequencer keys turned into
    // step indexes (position + bar × numerator); unreadable keys are skipped.
    static Subdivision convertOldSequencerData(const platform::PropertyList::Dictionary& sequencerData,
                                               const Subdivision& layer);

private:
    struct Meter {
        bool isCompound = false;
        std::vector<std::int64_t> segments;
        std::int64_t beats = 0;
    };
    static void setTimeSignature(Metronome& metronome, const Meter& meter);
};

} // namespace tactivo
