#pragma once

#include <cstdint>

namespace tactivo {

// The engine's own random source, so the render thread never touches a shared
// or locking generator. Seedable so tests can replay a run.
class EngineRandom {
public:
    explicit EngineRandom(std::uint64_t seed = 0x9E3779B97F4A7C15ull) { reseed(seed); }

    void reseed(std::uint64_t seed);

    // A uniform 32-bit value.
    std::uint32_t next32();
    // A uniform value in 0 ... bound - 1 (0 when bound is 0), without the
    // bias of a plain modulo.
    std::uint32_t uniform(std::uint32_t bound);

private:
    std::uint64_t state_[4] = {};
};

} // namespace tactivo
