#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Subdivision.h"
#include "core/storage/MetronomeItem.h"

namespace tactivo {

// One metronome document: its click layers, tempo, (compound) time signature,
// bar cycles, tempo alteration, count-off, timer and format version.
//
// The time-signature arrays are private: every write goes through a setter or
// a modify helper so the derived totals can never be skipped. `bpm` and the
// two bar totals are changed only through their setters.
class Metronome : public MetronomeItem {
public:
    Metronome();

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
    template <std::integral Integer>
    void setTempo(Integer bpm) { bpm_ = static_cast<float>(bpm); }

    const std::vector<std::int64_t>& timeSignatureNumerators() const { return timeSignatureNumerators_; }
    const std::vector<std::int64_t>& timeSignatureDenominators() const { return timeSignatureDenominators_; }
    // Stores the numerators, their sum, then the resolved bar length.
    void setTimeSignatureNumerators(std::vector<std::int64_t> numerators);
    // Stores the denominators, then the resolved bar length.
    void setTimeSignatureDenominators(std::vector<std::int64_t> denominators);
    // In-place changes: `change(array)` edits the array, then the derived
    // totals follow exactly as with the setters.
    template <class Change>
    void modifyTimeSignatureNumerators(Change&& change)
    {
        std::forward<Change>(change)(timeSignatureNumerators_);
        numeratorsChanged();
    }
    template <class Change>
    void modifyTimeSignatureDenominators(Change&& change)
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

    // All 21 stored fields, floats compared numerically.
    friend bool operator==(const Metronome& lhs, const Metronome& rhs);

private:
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
                                      const std::vector<std::int64_t>& denominators,
                                      std::int64_t position);

} // namespace tactivo
