#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/model/Subdivision.h"

namespace tactivo {

class Metronome;

// Re-expresses a layer whose sequence uses a legacy repeat type (`noRepeat`,
// `cutoff`) as a `loop` sequence exactly one bar long, on a grid of clicks fine
// enough for both the layer's note value and the bar. Downbeat layers, `loop`
// layers and layers outside the model come back unchanged.
Subdivision convertSubdivisionSequenceRepeatType(const Subdivision& subdivision,
                                                 const std::vector<std::int64_t>& timeSignatureNumerators,
                                                 const std::vector<std::int64_t>& timeSignatureDenominators);

// Every layer of the metronome converted as above, against its own bar: what
// a metronome is given before it plays.
void convertSequenceRepeatTypes(Metronome& metronome);

namespace sequence_repeat_conversion {

// Best rational approximation by continued fractions: (numerator, denominator).
std::pair<std::int64_t, std::int64_t> approximateFraction(double value, double precision);

// Bar length in quarter-note beats as a 32-bit float sum; -1 when the lists
// differ in length.
float barLength(const std::vector<std::int64_t>& timeSignatureNumerators,
                const std::vector<std::int64_t>& timeSignatureDenominators);

} // namespace sequence_repeat_conversion

} // namespace tactivo
