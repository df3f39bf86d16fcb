#include "core/model/Metronome.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tactivo {

Metronome::Metronome() = default;

Metronome Metronome::defaultMetronome()
{
    Metronome metronome;
    metronome.metronomeName = "Default Metronome";
    metronome.setTempo(120.0f);
    metronome.setTimeSignatureNumerators({4});
    metronome.setTimeSignatureDenominators({4});

    Subdivision downbeat;
    downbeat.subdivisionID = "downbeat";
    downbeat.sampleName = {"Cowbell"};
    downbeat.isDownbeat = true;
    downbeat.numerator = 0;
    downbeat.denominator = 1;
    downbeat.sequenceLengthInSubdivisions = 1;

    Subdivision quarter;
    quarter.subdivisionID = "quarter";
    quarter.sampleName = {"Woodblock (Medium)"};
    quarter.probability = 100;
    quarter.sequenceLengthInSubdivisions = 4;

    metronome.subdivisions = {downbeat, quarter};
    return metronome;
}

Metronome Metronome::MIDIdefaultMetronome()
{
    Metronome metronome;
    metronome.metronomeName = "Default Metronome";
    metronome.setTempo(110.0f);
    metronome.setTimeSignatureNumerators({4});
    metronome.setTimeSignatureDenominators({4});

    auto note = [](std::uint8_t number) { return MIDINote(number, 0, 127, 1); };

    Subdivision downbeat;
    downbeat.subdivisionID = "downbeat";
    downbeat.sampleName = {"Cowbell"};
    downbeat.isDownbeat = true;
    downbeat.volumeLevel = 0.3f;
    downbeat.numerator = 0;
    downbeat.denominator = 1;
    downbeat.sequenceLengthInSubdivisions = 1;

    Subdivision downbeat2;
    downbeat2.subdivisionID = "downbeat2";
    downbeat2.sampleName = {"Cowbell"};
    downbeat2.isDownbeat = true;
    downbeat2.numerator = 0;
    downbeat2.denominator = 1;
    downbeat2.sequenceLengthInSubdivisions = 1;
    downbeat2.midiProperties.useMIDI = true;
    downbeat2.midiProperties.midiNotes[0] = {note(48)};

    auto woodblock = [&](std::int64_t numerator, std::int64_t denominator,
                         std::vector<MIDINote> notes) {
        Subdivision layer;
        layer.sampleName = {"Woodblock (Medium)"};
        layer.probability = 0;
        layer.numerator = numerator;
        layer.denominator = denominator;
        layer.sequenceLengthInSubdivisions = 1;
        layer.midiProperties.useMIDI = true;
        layer.midiProperties.midiNotes[0] = std::move(notes);
        return layer;
    };

    metronome.subdivisions = {
        downbeat,
        downbeat2,
        woodblock(2, 1, {note(65)}),
        woodblock(2, 1, {note(67)}),
        woodblock(3, 2, {note(70)}),
        woodblock(4, 1, {note(72), note(77)}),
    };
    return metronome;
}

void Metronome::setTimeSignatureNumerators(std::vector<std::int64_t> numerators)
{
    timeSignatureNumerators_ = std::move(numerators);
    numeratorsChanged();
}

void Metronome::setTimeSignatureDenominators(std::vector<std::int64_t> denominators)
{
    timeSignatureDenominators_ = std::move(denominators);
    updateResolvedTimeSignature();
}

void Metronome::numeratorsChanged()
{
    std::int64_t total = 0;
    for (std::int64_t numerator : timeSignatureNumerators_) {
        // Saturate rather than overflow on absurd stored values.
        if (__builtin_add_overflow(total, numerator, &total))
            total = numerator > 0 ? INT64_MAX : INT64_MIN;
    }
    timeSignatureNumeratorsTotal_ = total;
    updateResolvedTimeSignature();
}

void Metronome::updateResolvedTimeSignature()
{
    // Mid-edit the arrays may briefly differ in length; keep the last
    // consistent value until they match again.
    if (timeSignatureNumerators_.size() != timeSignatureDenominators_.size())
        return;
    float resolved = 0.0f;
    for (std::size_t i = 0; i < timeSignatureNumerators_.size(); ++i)
        resolved += static_cast<float>(timeSignatureNumerators_[i]) /
                    (static_cast<float>(timeSignatureDenominators_[i]) * 0.25f);
    timeSignatureResolvedWithDenominators_ = resolved;
}

void Metronome::setTotalAudibleBars(std::int64_t total)
{
    independenceModeOn = totalInaudibleBars_ != 0;
    totalAudibleBars_ = total;
}

void Metronome::setTotalInaudibleBars(std::int64_t total)
{
    totalInaudibleBars_ = total;
    independenceModeOn = total != 0;
}

std::string Metronome::timeSignatureString() const
{
    std::string text;
    std::size_t count = std::min(timeSignatureNumerators_.size(), timeSignatureDenominators_.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += " + ";
        text += std::to_string(timeSignatureNumerators_[i]);
        text += '/';
        text += std::to_string(timeSignatureDenominators_[i]);
    }
    return text;
}

bool operator==(const Metronome& lhs, const Metronome& rhs)
{
    return lhs.subdivisions == rhs.subdivisions && lhs.metronomeName == rhs.metronomeName &&
           lhs.bpm_ == rhs.bpm_ && lhs.timeSignatureNumerators_ == rhs.timeSignatureNumerators_ &&
           lhs.timeSignatureDenominators_ == rhs.timeSignatureDenominators_ &&
           lhs.timeSignatureNumeratorsTotal_ == rhs.timeSignatureNumeratorsTotal_ &&
           lhs.timeSignatureResolvedWithDenominators_ == rhs.timeSignatureResolvedWithDenominators_ &&
           lhs.downbeatEvery == rhs.downbeatEvery && lhs.repeatForBars == rhs.repeatForBars &&
           lhs.independenceModeOn == rhs.independenceModeOn &&
           lhs.totalInaudibleBars_ == rhs.totalInaudibleBars_ &&
           lhs.totalAudibleBars_ == rhs.totalAudibleBars_ &&
           lhs.randomAudibleBars == rhs.randomAudibleBars &&
           lhs.audibleBarsProbability == rhs.audibleBarsProbability &&
           lhs.downbeatAudibleDuringInaudibleBars == rhs.downbeatAudibleDuringInaudibleBars &&
           lhs.tempoVariationIncrement == rhs.tempoVariationIncrement &&
           lhs.tempoVariationBarsBetweenIncrements == rhs.tempoVariationBarsBetweenIncrements &&
           lhs.tempoVariationEndTempo == rhs.tempoVariationEndTempo &&
           lhs.countoffLength == rhs.countoffLength &&
           lhs.metronomeTimerInSeconds == rhs.metronomeTimerInSeconds &&
           lhs.appVersion == rhs.appVersion;
}

float calculatedResolvedTimeSignature(const std::vector<std::int64_t>& numerators,
                                      const std::vector<std::int64_t>& denominators,
                                      std::int64_t position)
{
    if (numerators.size() != denominators.size())
        return -1.0f;
    float sum = 0.0f;
    std::int64_t beat = 0;
    for (std::size_t segment = 0; segment < numerators.size(); ++segment) {
        for (std::int64_t i = 0; i < numerators[segment]; ++i, ++beat) {
            if (beat >= position)
                return sum;
            sum += 1.0f / (static_cast<float>(denominators[segment]) * 0.25f);
        }
    }
    return sum;
}

} // namespace tactivo
