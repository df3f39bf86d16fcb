#include "core/engine/render/ClickMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TACTIVO_MIX_AVX 1
#endif

#include "core/engine/render/EngineProgram.h"
#include "core/engine/render/EngineRenderState.h"

namespace tactivo {

namespace {

constexpr double distanceLimit = 9.0e18; // inside the 64-bit integer range

using Floats = float __attribute__((vector_size(16)));
constexpr std::int64_t lanes = 4;

#ifdef __SSE2__
// Two frames in double: m = s + e, less s x e given s's sign where that
// product is positive (the same signs), else less +0 (m exactly). Masks,
// not selects: GCC turns a vector select here into a branch a lane.
[[gnu::always_inline]] inline __m128d pullTogetherDouble(__m128d s, __m128d e)
{
    const __m128d mixed = _mm_add_pd(s, e);
    const __m128d product = _mm_mul_pd(s, e);
    const __m128d pull = _mm_xor_pd(product, _mm_and_pd(s, _mm_set1_pd(-0.0)));
    return _mm_sub_pd(mixed, _mm_and_pd(pull, _mm_cmpgt_pd(product, _mm_setzero_pd())));
}
#endif

// A click joins what earlier clicks of the layer wrote: m = s + e, pulled
// back by s x e where both have the same sign (towards each other instead of
// adding up), in double and rounded once. Four frames at a time without a
// branch, so each frame's result is the scalar rule's exactly.
[[gnu::always_inline]] inline Floats pullTogether(Floats clickSamples, Floats existing, float gain)
{
#ifdef __SSE2__
    const __m128 s = gain * clickSamples;
    const __m128 e = existing;
    const __m128d low = pullTogetherDouble(_mm_cvtps_pd(s), _mm_cvtps_pd(e));
    const __m128d high = pullTogetherDouble(_mm_cvtps_pd(_mm_movehl_ps(s, s)), _mm_cvtps_pd(_mm_movehl_ps(e, e)));
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
#else
    using Doubles = double __attribute__((vector_size(32)));
    const Doubles s = __builtin_convertvector(gain * clickSamples, Doubles);
    const Doubles e = __builtin_convertvector(existing, Doubles);
    const Doubles mixed = s + e;
    const Doubles product = s * e;
    const Doubles pulled = mixed + (s < 0.0 ? product : -product);
    return __builtin_convertvector(product > 0.0 ? pulled : mixed, Floats);
#endif
}

// Where no earlier click wrote, the click is stored alone (+ 0.0f: a
// negative zero is stored as zero).
[[gnu::always_inline]] inline Floats storeAlone(Floats clickSamples, Floats, float gain)
{
    return gain * clickSamples + 0.0f;
}

template <Floats (*rule)(Floats, Floats, float)>
void mixFrames(float* scratch, const float* samples, float gain, std::int64_t count)
{
    std::int64_t j = 0;
    for (; j + lanes <= count; j += lanes) {
        Floats s;
        Floats e;
        std::memcpy(&s, samples + j, sizeof s);
        std::memcpy(&e, scratch + j, sizeof e);
        const Floats result = rule(s, e, gain);
        std::memcpy(scratch + j, &result, sizeof result);
    }
    // The last few frames go through the same rule in a padded vector.
    if (j < count) {
        const auto left = static_cast<std::size_t>(count - j);
        Floats s{};
        Floats e{};
        std::memcpy(&s, samples + j, left * sizeof(float));
        std::memcpy(&e, scratch + j, left * sizeof(float));
        const Floats result = rule(s, e, gain);
        std::memcpy(scratch + j, &result, left * sizeof(float));
    }
}

#ifdef TACTIVO_MIX_AVX
// The same rule four frames to a register, where the processor has AVX:
// the overlapping clicks of a busy layer are most of an export's work.
[[gnu::target("avx")]] inline __m128 pullTogetherAVX(__m128 clickSamples, __m128 existing, __m128 gain)
{
    const __m256d s = _mm256_cvtps_pd(_mm_mul_ps(gain, clickSamples));
    const __m256d e = _mm256_cvtps_pd(existing);
    const __m256d mixed = _mm256_add_pd(s, e);
    const __m256d product = _mm256_mul_pd(s, e);
    const __m256d pull = _mm256_xor_pd(product, _mm256_and_pd(s, _mm256_set1_pd(-0.0)));
    const __m256d sameSign = _mm256_cmp_pd(product, _mm256_setzero_pd(), _CMP_GT_OQ);
    return _mm256_cvtpd_ps(_mm256_sub_pd(mixed, _mm256_and_pd(pull, sameSign)));
}

[[gnu::target("avx")]] void pullTogetherFramesAVX(float* scratch, const float* samples, float gain, std::int64_t count)
{
    const __m128 gains = _mm_set1_ps(gain);
    std::int64_t j = 0;
    for (; j + 2 * lanes <= count; j += 2 * lanes) {
        const __m128 first = pullTogetherAVX(_mm_loadu_ps(samples + j), _mm_loadu_ps(scratch + j), gains);
        const __m128 second =
            pullTogetherAVX(_mm_loadu_ps(samples + j + lanes), _mm_loadu_ps(scratch + j + lanes), gains);
        _mm_storeu_ps(scratch + j, first);
        _mm_storeu_ps(scratch + j + lanes, second);
    }
    if (j < count)
        mixFrames<pullTogether>(scratch + j, samples + j, gain, count - j);
}

// Read once at load; the render thread only reads the answer.
const bool processorHasAVX = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
#endif

void pullTogetherFrames(float* scratch, const float* samples, float gain, std::int64_t count)
{
#ifdef TACTIVO_MIX_AVX
    if (processorHasAVX) {
        pullTogetherFramesAVX(scratch, samples, gain, count);
        return;
    }
#endif
    mixFrames<pullTogether>(scratch, samples, gain, count);
}

} // namespace

std::uint32_t ClickMixer::mixSubdivision(EngineRenderState& render, std::size_t index, std::uint32_t frameCount,
                                         float* scratch, double sampleTime)
{
    const EngineSubdivision& subdivision = render.program()->subdivisions[index];
    const auto frames = static_cast<std::int64_t>(std::min<std::size_t>(frameCount, EngineRenderState::scratchFrames));
    if (subdivision.layer().midiProperties.useMIDI)
        return 0;

    ClickTrack* track = render.trackOf(index);
    if (!track || !track->hasStartFrames || track->clickCount == 0 || !subdivision.hasBuffers ||
        subdivision.buffers.empty())
        return 0;

    const double sampleRate = render.sampleRate;
    float gain = track->hasCalculatedVolume ? track->calculatedVolume : subdivision.layer().volumeLevel;
    const std::size_t bufferCount = subdivision.buffers.size();
    // Frames from here on hold nothing yet: a click there is stored, not mixed.
    std::int64_t written = 0;

    std::size_t kept = 0;
    for (std::size_t n = 0; n < track->clickCount; ++n) {
        const ClickTrack::Click click = track->clicks[n];
        // The distance is truncated to a frame count below; one that is not
        // finite or does not fit one places no click and is dropped.
        const double distance = sampleTime - click.position;
        if (!(distance > -distanceLimit && distance < distanceLimit))
            continue;
        // A negative step (from a negative click rate) still picks a sound.
        const auto sounds = static_cast<std::int64_t>(bufferCount);
        const std::int64_t slot = ((click.step % sounds) + sounds) % sounds;
        const platform::PCMBuffer* buffer = subdivision.buffers[static_cast<std::size_t>(slot)];
        const auto width = static_cast<std::int64_t>(buffer->frameLength());
        const bool finished =
            click.position < sampleTime - 4.0 * sampleRate || click.position + static_cast<double>(width) <= sampleTime;
        if (finished)
            continue;
        track->clicks[kept++] = click;

        // The click's sample at the cycle's first frame. Its first sample
        // plays at the last frame at or before its position, whichever cycle
        // holds that frame, so the distance rounds up in every cycle (toward
        // zero, a click at a fractional position would go on one sample late
        // in each cycle after the one it starts in).
        const auto offset = static_cast<std::int64_t>(std::ceil(distance));
        if (frames == 0 || offset >= width)
            continue;
        const std::int64_t first = std::max<std::int64_t>(0, -offset);
        const std::int64_t end = std::min(frames, width - offset);
        if (first >= end)
            continue;
        if (offset + first == 0) {
            gain = subdivision.clickGain(render.random);
            track->calculatedVolume = gain;
            track->hasCalculatedVolume = true;
        }
        const float* const* channels = buffer->floatChannelData();
        if (!channels)
            continue;
        const auto span = static_cast<std::size_t>(end - first);
        if (span > render.mixedSamplesLeft) {
            ++render.droppedClicks;
            continue;
        }
        render.mixedSamplesLeft -= span;
        const float* samples = channels[0] + offset;
        const std::int64_t overlapEnd = std::min(end, written);
        if (first < overlapEnd)
            pullTogetherFrames(scratch + first, samples + first, gain, overlapEnd - first);
        // Past what earlier clicks wrote there is nothing to mix with: fill
        // the gap with silence and store.
        if (first > written)
            std::fill(scratch + written, scratch + first, 0.0f);
        const std::int64_t aloneFrom = std::max(first, overlapEnd);
        if (aloneFrom < end)
            mixFrames<storeAlone>(scratch + aloneFrom, samples + aloneFrom, gain, end - aloneFrom);
        written = std::max(written, end);
    }
    track->clickCount = kept;
    return static_cast<std::uint32_t>(written);
}

} // namespace tactivo
