/*
 * Carries out the three click-mix rules (pull a click into a layer's scratch, store a click alone,
 * fold a layer into the output) as portable vector loops and as AVX and AVX-512 loops. findWidest
 * probes the processor once, at load. Each public entry runs the wide loop it was asked for, if
 * the processor has it; that loop returns how many frames it did. Narrower loops go on from there,
 * and the portable loop always ends the run, taking any tail.
 */
#include "core/engine/render/MixRules.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Gates the AVX loops and the processor probe; other targets build only the portable path.
#define TACTIVO_MIX_X86 1
#endif

namespace tactivo::MixRules {

namespace {

using Floats = float __attribute__((vector_size(16)));
using Mask = std::int32_t __attribute__((vector_size(16)));
// Floats per Floats vector; the portable loops and the AVX pull (four floats widened to four
// doubles) step by it.
constexpr std::int64_t lanes = 4;

// The rules below subtract the pull where it applies and +0 elsewhere
// (x - +0 is x, bit for bit), with masks rather than selects: GCC turns a
// vector select of this shape into a branch a lane.

// s + e less s x e given s's sign where that product is positive.
#ifdef __SSE2__
[[gnu::always_inline]] inline __m128d pullDoubles(__m128d s, __m128d e)
{
    const __m128d mixed = _mm_add_pd(s, e);
    const __m128d product = _mm_mul_pd(s, e);
    // Flips the product's sign where s is negative, so the subtraction below pulls toward zero: s
    // = e = 0.5 gives 1.0 - 0.25 = 0.75, and s = e = -0.5 gives -1.0 - (-0.25) = -0.75.
    const __m128d pull = _mm_xor_pd(product, _mm_and_pd(s, _mm_set1_pd(-0.0)));
    // The compare is false for a zero, negative or NaN product, so the mask turns the pull into +0
    // there and the lane keeps s + e; s = 0.5, e = -0.5 stays 0.
    return _mm_sub_pd(mixed, _mm_and_pd(pull, _mm_cmpgt_pd(product, _mm_setzero_pd())));
}
#endif

[[gnu::always_inline]] inline Floats pullFour(Floats click, Floats existing, float gain)
{
#ifdef __SSE2__
    // Gain is applied in float before widening, so s is the float product the scalar rule uses.
    const __m128 s = gain * click;
    const __m128 e = existing;
    // SSE2 widens only two floats per conversion: the low pair goes directly, and movehl brings
    // the high pair down for the second call; movelh joins the two narrowed halves back into four
    // lanes.
    const __m128d low = pullDoubles(_mm_cvtps_pd(s), _mm_cvtps_pd(e));
    const __m128d high = pullDoubles(_mm_cvtps_pd(_mm_movehl_ps(s, s)), _mm_cvtps_pd(_mm_movehl_ps(e, e)));
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
#else
    using Doubles = double __attribute__((vector_size(32)));
    const Doubles s = __builtin_convertvector(gain * click, Doubles);
    const Doubles e = __builtin_convertvector(existing, Doubles);
    const Doubles mixed = s + e;
    const Doubles product = s * e;
    // Both results are computed for every lane and one is chosen per lane where the product is
    // positive.
    const Doubles pulled = mixed + (s < 0.0 ? product : -product);
    return __builtin_convertvector(product > 0.0 ? pulled : mixed, Floats);
#endif
}

void pullClickPortable(float* existing, const float* click, float gain, std::int64_t count)
{
    std::int64_t j = 0;
    for (; j + lanes <= count; j += lanes) {
        Floats s;
        Floats e;
        // memcpy loads unaligned floats into a vector without an aliasing cast.
        std::memcpy(&s, click + j, sizeof s);
        std::memcpy(&e, existing + j, sizeof e);
        const Floats result = pullFour(s, e, gain);
        std::memcpy(existing + j, &result, sizeof result);
    }
    // The last few frames go through the same rule in a padded vector.
    if (j < count) {
        // One to three frames are left; the other lanes hold zeros, and only `left` results are
        // copied back.
        const auto left = static_cast<std::size_t>(count - j);
        Floats s{};
        Floats e{};
        std::memcpy(&s, click + j, left * sizeof(float));
        std::memcpy(&e, existing + j, left * sizeof(float));
        const Floats result = pullFour(s, e, gain);
        std::memcpy(existing + j, &result, left * sizeof(float));
    }
}

void storeClickPortable(float* out, const float* click, float gain, std::int64_t count)
{
    std::int64_t j = 0;
    for (; j + lanes <= count; j += lanes) {
        Floats s;
        std::memcpy(&s, click + j, sizeof s);
        // Adding +0 turns a -0 product (a zero click under a negative gain) into +0.
        const Floats result = gain * s + 0.0f;
        std::memcpy(out + j, &result, sizeof result);
    }
    for (; j < count; ++j)
        out[j] = gain * click[j] + 0.0f;
}

// Unlike the pull, the rule runs in float; the volume multiplies after the pull, so it scales the
// whole joined sample.
void mixLayerPortable(float* out, const float* layer, std::uint32_t frames, float volume)
{
    std::uint32_t j = 0;
    for (; j + 4 <= frames; j += 4) {
        Floats a;
        Floats b;
        std::memcpy(&a, out + j, sizeof a);
        std::memcpy(&b, layer + j, sizeof b);
        const Floats sum = a + b;
        const Floats product = a * b;
        // A vector compare yields all-ones lanes where true, and the vector ternaries below choose
        // per lane.
        const Mask sameSign = product > 0.0f;
        const Mask negative = a < 0.0f;
        const Floats pulled = sum + (negative ? product : -product);
        const Floats mixed = sameSign ? pulled : sum;
        const Floats result = volume * mixed;
        std::memcpy(out + j, &result, sizeof result);
    }
    for (; j < frames; ++j) {
        const float a = out[j];
        const float b = layer[j];
        const float product = a * b;
        float mixed = a + b;
        if (product > 0.0f)
            mixed = mixed + (a < 0.0f ? product : -product);
        out[j] = volume * mixed;
    }
}

#ifdef TACTIVO_MIX_X86
// Each wide loop answers the frames it did and leaves the rest to a
// narrower one. It clears the registers' upper halves itself: GCC left them
// dirty before a tail call, and every SSE instruction after it then paid
// for that (the export ran half again as long).
[[gnu::target("avx")]] std::int64_t pullClickAVX(float* existing, const float* click, float gain, std::int64_t count)
{
    // Four floats are multiplied in a 128-bit register and widened to four doubles, so this loop
    // steps by four. It leaves at most three frames for the portable loop.
    const __m128 gains = _mm_set1_ps(gain);
    const __m256d signBit = _mm256_set1_pd(-0.0);
    std::int64_t j = 0;
    for (; j + lanes <= count; j += lanes) {
        const __m256d s = _mm256_cvtps_pd(_mm_mul_ps(gains, _mm_loadu_ps(click + j)));
        const __m256d e = _mm256_cvtps_pd(_mm_loadu_ps(existing + j));
        const __m256d mixed = _mm256_add_pd(s, e);
        const __m256d product = _mm256_mul_pd(s, e);
        const __m256d pull = _mm256_xor_pd(product, _mm256_and_pd(s, signBit));
        // Ordered, non-signalling compare: false on NaN, as in the SSE2 and portable forms.
        const __m256d sameSign = _mm256_cmp_pd(product, _mm256_setzero_pd(), _CMP_GT_OQ);
        _mm_storeu_ps(existing + j, _mm256_cvtpd_ps(_mm256_sub_pd(mixed, _mm256_and_pd(pull, sameSign))));
    }
    _mm256_zeroupper();
    return j;
}

// Eight floats a step; up to seven frames are left to the portable loop.
[[gnu::target("avx")]] std::int64_t storeClickAVX(float* out, const float* click, float gain, std::int64_t count)
{
    const __m256 gains = _mm256_set1_ps(gain);
    std::int64_t j = 0;
    for (; j + 8 <= count; j += 8)
        _mm256_storeu_ps(out + j, _mm256_add_ps(_mm256_mul_ps(gains, _mm256_loadu_ps(click + j)), _mm256_setzero_ps()));
    _mm256_zeroupper();
    return j;
}

// In float, the same xor-and-mask form as pullDoubles: a = b = 0.5 becomes volume x 0.75.
[[gnu::target("avx")]] std::uint32_t mixLayerAVX(float* out, const float* layer, std::uint32_t frames, float volume)
{
    const __m256 volumes = _mm256_set1_ps(volume);
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    std::uint32_t j = 0;
    for (; j + 8 <= frames; j += 8) {
        const __m256 a = _mm256_loadu_ps(out + j);
        const __m256 b = _mm256_loadu_ps(layer + j);
        const __m256 sum = _mm256_add_ps(a, b);
        const __m256 product = _mm256_mul_ps(a, b);
        const __m256 pull = _mm256_xor_ps(product, _mm256_and_ps(a, signBit));
        const __m256 sameSign = _mm256_cmp_ps(product, _mm256_setzero_ps(), _CMP_GT_OQ);
        _mm256_storeu_ps(out + j, _mm256_mul_ps(volumes, _mm256_sub_ps(sum, _mm256_and_ps(pull, sameSign))));
    }
    _mm256_zeroupper();
    return j;
}

// Where the pull does not apply the lane keeps s + e itself. The conversions
// name their (full) mask: GCC 12 warns about the unmasked ones' undefined
// source.
[[gnu::target("avx512f")]] std::int64_t pullClickAVX512(float* existing, const float* click, float gain,
                                                        std::int64_t count)
{
    const __m256 gains = _mm256_set1_ps(gain);
    // The sign bit of a double, as a 64-bit integer pattern.
    const __m512i signBit = _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ull));
    constexpr __mmask8 all = 0xff;
    std::int64_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m512d s = _mm512_maskz_cvtps_pd(all, _mm256_mul_ps(gains, _mm256_loadu_ps(click + j)));
        const __m512d e = _mm512_maskz_cvtps_pd(all, _mm256_loadu_ps(existing + j));
        const __m512d mixed = _mm512_add_pd(s, e);
        const __m512d product = _mm512_mul_pd(s, e);
        const __m512d pull = _mm512_castsi512_pd(
            _mm512_xor_si512(_mm512_castpd_si512(product), _mm512_and_si512(_mm512_castpd_si512(s), signBit)));
        const __mmask8 sameSign = _mm512_cmp_pd_mask(product, _mm512_setzero_pd(), _CMP_GT_OQ);
        // The masked subtract writes mixed - pull only in same-sign lanes; the others take `mixed`
        // as their source.
        _mm256_storeu_ps(existing + j, _mm512_maskz_cvtpd_ps(all, _mm512_mask_sub_pd(mixed, sameSign, mixed, pull)));
    }
    _mm256_zeroupper();
    return j;
}

[[gnu::target("avx512f")]] std::int64_t storeClickAVX512(float* out, const float* click, float gain, std::int64_t count)
{
    const __m512 gains = _mm512_set1_ps(gain);
    std::int64_t j = 0;
    // Sixteen floats a step; the remainder goes on to the AVX and portable loops.
    for (; j + 16 <= count; j += 16)
        _mm512_storeu_ps(out + j, _mm512_add_ps(_mm512_mul_ps(gains, _mm512_loadu_ps(click + j)), _mm512_setzero_ps()));
    _mm256_zeroupper();
    return j;
}

[[gnu::target("avx512f")]] std::uint32_t mixLayerAVX512(float* out, const float* layer, std::uint32_t frames,
                                                        float volume)
{
    const __m512 volumes = _mm512_set1_ps(volume);
    const __m512i signBit = _mm512_set1_epi32(static_cast<int>(0x80000000u));
    std::uint32_t j = 0;
    for (; j + 16 <= frames; j += 16) {
        const __m512 a = _mm512_loadu_ps(out + j);
        const __m512 b = _mm512_loadu_ps(layer + j);
        const __m512 sum = _mm512_add_ps(a, b);
        const __m512 product = _mm512_mul_ps(a, b);
        const __m512 pull = _mm512_castsi512_ps(
            _mm512_xor_si512(_mm512_castps_si512(product), _mm512_and_si512(_mm512_castps_si512(a), signBit)));
        const __mmask16 sameSign = _mm512_cmp_ps_mask(product, _mm512_setzero_ps(), _CMP_GT_OQ);
        // Lanes outside sameSign keep `sum` unchanged before the volume multiply.
        _mm512_storeu_ps(out + j, _mm512_mul_ps(volumes, _mm512_mask_sub_ps(sum, sameSign, sum, pull)));
    }
    _mm256_zeroupper();
    return j;
}
#endif

Instructions findWidest()
{
#ifdef TACTIVO_MIX_X86
    // The probe runs from a static initializer, so the processor data is set up here first rather
    // than left to other initialization.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return Instructions::avx512;
    if (__builtin_cpu_supports("avx"))
        return Instructions::avx;
#endif
    return Instructions::portable;
}

// Found at load; the render thread only reads it.
const Instructions widestAvailable = findWidest();

} // namespace

// Relies on the enumerators' order portable < avx < avx512. With AVX the widest, asking for avx512
// compares 2 <= 1 and is refused.
bool available(Instructions instructions)
{
    return static_cast<int>(instructions) <= static_cast<int>(widestAvailable);
}

Instructions widest()
{
    return widestAvailable;
}

// A request for avx512 on a processor with only AVX still gets the AVX loop. With AVX-512 and
// count 21: 16 frames by AVX-512, 4 by AVX, 1 by the portable tail.
void pullClick(float* existing, const float* click, float gain, std::int64_t count, Instructions instructions)
{
    std::int64_t done = 0;
#ifdef TACTIVO_MIX_X86
    if (instructions == Instructions::avx512 && available(instructions))
        done = pullClickAVX512(existing, click, gain, count);
    if (instructions != Instructions::portable && available(Instructions::avx))
        done += pullClickAVX(existing + done, click + done, gain, count - done);
#endif
    pullClickPortable(existing + done, click + done, gain, count - done);
}

// With AVX-512 and count 37: 32 by AVX-512, none by AVX (5 < 8), and the portable loop stores 4 as
// a vector and 1 alone.
void storeClick(float* out, const float* click, float gain, std::int64_t count, Instructions instructions)
{
    std::int64_t done = 0;
#ifdef TACTIVO_MIX_X86
    if (instructions == Instructions::avx512 && available(instructions))
        done = storeClickAVX512(out, click, gain, count);
    if (instructions != Instructions::portable && available(Instructions::avx))
        done += storeClickAVX(out + done, click + done, gain, count - done);
#endif
    storeClickPortable(out + done, click + done, gain, count - done);
}

// With AVX and 30 frames: 24 by AVX, then the portable loop mixes 4 as a vector and 2 alone.
void mixLayer(float* out, const float* layer, std::uint32_t frames, float volume, Instructions instructions)
{
    std::uint32_t done = 0;
#ifdef TACTIVO_MIX_X86
    if (instructions == Instructions::avx512 && available(instructions))
        done = mixLayerAVX512(out, layer, frames, volume);
    if (instructions != Instructions::portable && available(Instructions::avx))
        done += mixLayerAVX(out + done, layer + done, frames - done, volume);
#endif
    // When the wide loops did every frame this runs on zero frames, and neither of its loops
    // starts.
    mixLayerPortable(out + done, layer + done, frames - done, volume);
}

} // namespace tactivo::MixRules
