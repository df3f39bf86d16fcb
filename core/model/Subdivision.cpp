#include "core/model/Subdivision.h"

#include <cmath>

#include "core/model/RandomUUID.h"

namespace tactivo {

Subdivision::Subdivision() : subdivisionID(makeRandomUUIDString()) {}

Subdivision Subdivision::everyBeat()
{
    Subdivision subdivision;
    subdivision.sampleName = {"Clave"};
    subdivision.isEveryBeat = true;
    return subdivision;
}

std::int64_t Subdivision::sequenceLengthForBeats(float lengthInBeats) const
{
    if (isDownbeat)
        return 1;
    if (denominator == 0)
        return 1;
    // Clicks of this layer in the span: beats × numerator / denominator. Worked
    // out in double from the exact inputs rather than as beats / (d / n) in
    // float, whose rounded note length drops a whole click for ratios such as
    // 7/1 in 4/4 (27.999998 instead of 28). The small nudge absorbs rounding
    // in a bar length summed from odd denominators.
    double clicks = static_cast<double>(lengthInBeats) * static_cast<double>(numerator) /
                    static_cast<double>(denominator);
    if (!std::isfinite(clicks))
        return 1;
    double whole = std::floor(clicks + 1e-6 * std::fmax(1.0, std::fabs(clicks)));
    if (!(whole > -9.2e18 && whole < 9.2e18))
        return 1;
    std::int64_t length = static_cast<std::int64_t>(whole);
    return length == 0 ? 1 : length;
}

void Subdivision::setSubdivisionSequenceLengthsBasedOnMeter(float resolvedTimeSignature)
{
    sequenceLengthInSubdivisions = sequenceLengthForBeats(resolvedTimeSignature);
}

double Subdivision::offset() const
{
    if (offsetNumerator == 0)
        return static_cast<double>(offsetIncrement);
    return static_cast<double>(offsetDenominator) / static_cast<double>(offsetNumerator) *
           static_cast<double>(offsetIncrement);
}

std::string Subdivision::name() const
{
    return isFromPreset ? presetName : subdivisionID;
}

void Subdivision::setName(const std::string& name)
{
    if (isFromPreset)
        presetName = name;
    else
        subdivisionID = name;
}

std::size_t Subdivision::hashValue() const
{
    return std::hash<std::string>{}(subdivisionID);
}

bool operator==(const Subdivision& lhs, const Subdivision& rhs)
{
    return lhs.subdivisionID == rhs.subdivisionID && lhs.sampleName == rhs.sampleName &&
           lhs.isDownbeat == rhs.isDownbeat && lhs.isEveryBeat == rhs.isEveryBeat &&
           lhs.volumeLevel == rhs.volumeLevel && lhs.minVolumeLevel == rhs.minVolumeLevel &&
           lhs.volumeVariationChance == rhs.volumeVariationChance &&
           lhs.volumeVariation == rhs.volumeVariation && lhs.isMuted == rhs.isMuted &&
           lhs.calculatedVolume == rhs.calculatedVolume &&
           lhs.swingPercentage == rhs.swingPercentage && lhs.swings == rhs.swings &&
           lhs.probability == rhs.probability && lhs.numerator == rhs.numerator &&
           lhs.denominator == rhs.denominator && lhs.isSequenced == rhs.isSequenced &&
           lhs.sequencerData == rhs.sequencerData &&
           lhs.sequenceLengthInSubdivisions == rhs.sequenceLengthInSubdivisions &&
           lhs.sequenceRepeatType == rhs.sequenceRepeatType &&
           lhs.isFromPreset == rhs.isFromPreset && lhs.presetName == rhs.presetName &&
           lhs.presetImage == rhs.presetImage && lhs.offsetIncrement == rhs.offsetIncrement &&
           lhs.offsetNumerator == rhs.offsetNumerator &&
           lhs.offsetDenominator == rhs.offsetDenominator &&
           lhs.midiProperties == rhs.midiProperties && lhs.color == rhs.color;
}

} // namespace tactivo
