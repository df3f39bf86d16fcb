#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Subdivision.h"
#include "core/model/MetronomeItem.h"
#include "platform/foundation/PropertyList.h"

namespace tactivo {

class LegacyMetronomeReader;

// One metronome document: its click layers, tempo, (compound) time signature,
// bar cycles, tempo alteration, count-off, timer and format version.
//
// The time-signature arrays are private: every write goes through a setter or
// a modify helper so the derived totals can never be skipped. `bpm` and the
// two bar totals are changed only through their setters.
class Metronome : public MetronomeItem {
public:
    // Key texts of the current keyed layout; file format, used exactly.
    struct CodingKeys {
        static constexpr const char* appVersion = "app_version";
        static constexpr const char* bpm = "bpm";
        static constexpr const char* downbeatEvery = "downbeatevery";
        static constexpr const char* metronomeName = "metronome_name";
        static constexpr const char* timeSignatureNumerators = "timeSignatureNumerators";
        static constexpr const char* timeSignatureDenominators = "timeSignatureDenominators";
        static constexpr const char* totalInaudibleBars = "totalQuietBars";
        static constexpr const char* totalAudibleBars = "totalPlayedBars";
        static constexpr const char* repeatForBars = "repeatforbars";
        static constexpr const char* independenceModeOn = "independence";
        static constexpr const char* randomAudibleBars = "randomAudibleBars";
        static constexpr const char* audibleBarsProbability = "audibleProbability";
        static constexpr const char* downbeatAudibleDuringInaudibleBars = "downbeatAudibleDuringQuietBars";
        static constexpr const char* tempoVariationIncrement = "tempoVariationIncrement";
        static constexpr const char* tempoVariationBarsBetweenIncrements = "tempoVariationIntervalBetweenIncrements";
        static constexpr const char* tempoVariationEndTempo = "tempoVariationEndTempo";
        static constexpr const char* countoffLength = "countoffLength";
        static constexpr const char* metronomeTimerInSeconds = "metronomeTimer";
        static constexpr const char* subdivisions = "subdivisions";
    };

    // Time-signature keys of the last-version layout ("app_version" 3.5 up to 8).
    struct LastVersionCodingKeys {
        static constexpr const char* isCompoundMeter = "isCompoundMeter";
        static constexpr const char* compoundSegments = "compoundSegments";
        static constexpr const char* timeSignature = "timesignature";
    };

    // Keys of the old layout, where layer settings sit in dictionaries keyed
    // by layer name. Read only; nothing writes this layout.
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

    Metronome();
    // Out of line, like the layers' own.
    Metronome(const Metronome&);
    Metronome(Metronome&&) noexcept;
    Metronome& operator=(const Metronome&);
    Metronome& operator=(Metronome&&) noexcept;
    ~Metronome() override;

    // The largest beat count or note value of one segment the editors can set.
    static constexpr std::int64_t largestTimeSignaturePart = 199;
    // The most beats a bar holds, all its segments together: the longest bar the
    // stepper makes (199/1). What walks a bar segment by segment or beat by beat
    // (the beat indicator, the wheel, the grid, the engine's segment checks, the
    // time signature screen's rows) and the sequences a bar is rescaled to then
    // cost no more than that bar does.
    static constexpr std::int64_t largestBeatsInBar = largestTimeSignaturePart;
    // The longest timer a typed entry sets (60 hours).
    static constexpr std::int64_t largestTimerInSeconds = 216000;

    // A time signature the editors could have made: at least one segment, a
    // denominator for each numerator, every part from 1 to the largest, and no
    // more beats in all than the largest bar.
    static bool isValidTimeSignature(const std::vector<std::int64_t>& numerators,
                                     const std::vector<std::int64_t>& denominators);

    // Built-in metronomes; each call builds a new copy.
    static Metronome defaultMetronome();
    static Metronome MIDIdefaultMetronome();

    // Stored fields, in interface order (private ones through accessors).
    std::vector<Subdivision> subdivisions;
    std::string metronomeName;

    float bpm() const { return bpm_; }
    // Stored unchanged: no clamping, no check.
    void setTempo(float bpm) { bpm_ = bpm; }
    void setTempo(double bpm) { bpm_ = static_cast<float>(bpm); }
    template <std::integral Integer> void setTempo(Integer bpm) { bpm_ = static_cast<float>(bpm); }

    const std::vector<std::int64_t>& timeSignatureNumerators() const { return timeSignatureNumerators_; }
    const std::vector<std::int64_t>& timeSignatureDenominators() const { return timeSignatureDenominators_; }
    // Stores the numerators, their sum, then the resolved bar length.
    void setTimeSignatureNumerators(std::vector<std::int64_t> numerators);
    // Stores the denominators, then the resolved bar length.
    void setTimeSignatureDenominators(std::vector<std::int64_t> denominators);
    // In-place changes: `change(array)` edits the array, then the derived
    // totals follow exactly as with the setters.
    template <class Change> void modifyTimeSignatureNumerators(Change&& change)
    {
        std::forward<Change>(change)(timeSignatureNumerators_);
        numeratorsChanged();
    }
    template <class Change> void modifyTimeSignatureDenominators(Change&& change)
    {
        std::forward<Change>(change)(timeSignatureDenominators_);
        updateResolvedTimeSignature();
    }

    // Beats per measure: the sum of the numerators.
    std::int64_t timeSignatureNumeratorsTotal() const { return timeSignatureNumeratorsTotal_; }
    // Length of one measure in quarter notes (32-bit float sum). Keeps its
    // last value while the two arrays differ in length.
    float timeSignatureResolvedWithDenominators() const { return timeSignatureResolvedWithDenominators_; }

    std::int64_t downbeatEvery = 1;
    std::int64_t repeatForBars = 0;
    bool independenceModeOn = false;

    std::int64_t totalInaudibleBars() const { return totalInaudibleBars_; }
    std::int64_t totalAudibleBars() const { return totalAudibleBars_; }
    // Sets `independenceModeOn` from the inaudible count, then the total.
    void setTotalAudibleBars(std::int64_t total);
    // Sets the total, then `independenceModeOn` to (total != 0).
    void setTotalInaudibleBars(std::int64_t total);

    bool randomAudibleBars = false;
    std::int64_t audibleBarsProbability = 100;
    bool downbeatAudibleDuringInaudibleBars = true;
    float tempoVariationIncrement = 0.0f;
    std::int64_t tempoVariationBarsBetweenIncrements = 1;
    std::int64_t tempoVariationEndTempo = 0;
    std::int64_t countoffLength = 0;
    std::int64_t metronomeTimerInSeconds = 0;
    std::string appVersion = "2021.0";

    // "3/8 + 2/8"; pairs stop at the end of the shorter array.
    std::string timeSignatureString() const;

    // MetronomeItem
    std::string name() const override { return metronomeName; }
    void setName(const std::string& name) override { metronomeName = name; }
    MetronomeItemType itemType() const override { return MetronomeItemType::metronome; }

    // Keyed form in the current layout, 19 keys in file order. Never fails.
    platform::PropertyList encode() const override;
    // Reads the current or either legacy layout, chosen by "app_version".
    // Starts from the defaults; throws platform::PropertyListError and then
    // returns nothing partly read. `appVersion` is never taken from the data.
    // A stored number no editor could set keeps the field's default, and a time
    // signature that is not valid as a whole reads as 4/4.
    static Metronome decode(const platform::PropertyList& value);

    // "app_version" as a number: the whole text must be a plain C-locale
    // decimal number (or inf/nan); no leading space or '+', no hex form.
    static std::optional<double> versionNumber(const std::string& text);

    // All 21 stored fields, floats compared numerically.
    friend bool operator==(const Metronome& lhs, const Metronome& rhs);

private:
    friend class LegacyMetronomeReader;

    // Applies every current-layout key present, in document order.
    void readCurrentLayout(const platform::PropertyList::Dictionary& container);
    // A stored tempo the editors could not set (none, or above the largest) keeps the default.
    void readTempo(const platform::PropertyList& value);
    static constexpr float maximumTempo = 500.0f;
    // Gives every layer without a sequence length one from the meter.
    void fillMissingSequenceLengths();
    // Puts 4/4 in place of a time signature that is not valid as a whole.
    void keepOnlyAValidTimeSignature();

    void numeratorsChanged();
    void updateResolvedTimeSignature();

    float bpm_ = 80.0f;
    std::vector<std::int64_t> timeSignatureNumerators_{4};
    std::vector<std::int64_t> timeSignatureDenominators_{4};
    std::int64_t timeSignatureNumeratorsTotal_ = 4;
    float timeSignatureResolvedWithDenominators_ = 4.0f;
    std::int64_t totalInaudibleBars_ = 0;
    std::int64_t totalAudibleBars_ = 1;
};

// Length in quarter notes of the first `position` beats of a measure; -1 when
// the arrays differ in length. Negative numerators contribute no beats.
float calculatedResolvedTimeSignature(const std::vector<std::int64_t>& numerators,
                                      const std::vector<std::int64_t>& denominators, std::int64_t position);

} // namespace tactivo
