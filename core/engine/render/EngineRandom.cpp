/*
 * Implements a xoshiro256** generator seeded through splitmix64, plus unbiased bounded draws by
 * multiply-and-reject. Everything works on four words of state, without allocation or locks.
 */
#include "core/engine/render/EngineRandom.h"

namespace tactivo {

namespace {

std::uint64_t splitMix(std::uint64_t& x)
{
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

} // namespace

void EngineRandom::reseed(std::uint64_t seed)
{
    // Each word takes the next splitMix output of the same running seed.
    for (auto& word : state_)
        word = splitMix(seed);
}

std::uint32_t EngineRandom::next32()
{
    // xoshiro256**
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    // Returns the upper half of the 64-bit result.
    return static_cast<std::uint32_t>(result >> 32);
}

std::uint32_t EngineRandom::uniform(std::uint32_t bound)
{
    if (bound == 0)
        return 0;
    // Lemire's multiply-and-reject.
    std::uint64_t product = static_cast<std::uint64_t>(next32()) * bound;
    auto low = static_cast<std::uint32_t>(product);
    if (low < bound) {
        // Sets threshold to 2^32 mod bound; draws whose low half falls below it are redrawn. With
        // bound 3 the threshold is 1, so only a low half of 0 is rejected.
        const std::uint32_t threshold = (0u - bound) % bound;
        while (low < threshold) {
            product = static_cast<std::uint64_t>(next32()) * bound;
            low = static_cast<std::uint32_t>(product);
        }
    }
    // The high half of the product lies in 0 to bound - 1.
    return static_cast<std::uint32_t>(product >> 32);
}

} // namespace tactivo
