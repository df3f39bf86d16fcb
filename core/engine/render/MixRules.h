#pragma once

#include <cstdint>

namespace tactivo::MixRules {

// The two sample rules of the click mix over runs of frames, in each
// instruction set the mix may use. Every set gives the same bits as the
// scalar rule; the render takes the widest one the processor has. No lock,
// no allocation: render thread safe.
enum class Instructions {
    portable, // SSE2 on x86, plain vectors elsewhere
    avx,
    avx512,
};

// Whether this processor runs `instructions` (x86 only beyond portable).
bool available(Instructions instructions);
// The widest set available, found once at load.
Instructions widest();

// A click joins what earlier clicks of its layer wrote, for j < count:
// s = gain x click[j] in float, e = existing[j]; e becomes s + e, pulled back
// by s x e where both have the same sign, in double and rounded once.
void pullClick(float* existing, const float* click, float gain, std::int64_t count, Instructions instructions);

// A click where no earlier click of its layer wrote, for j < count:
// out[j] = gain x click[j] + 0 in float (a negative zero is stored as zero).
void storeClick(float* out, const float* click, float gain, std::int64_t count, Instructions instructions);

// A layer joins the mix, for j < frames: a = out[j], b = layer[j];
// out[j] becomes volume x (a + b, pulled back by a x b where both have the
// same sign), in float: (a + b) -/+ a x b is exact in float whenever it is
// exact in double, so float arithmetic gives the same result.
void mixLayer(float* out, const float* layer, std::uint32_t frames, float volume, Instructions instructions);

} // namespace tactivo::MixRules
