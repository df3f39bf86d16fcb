#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/engine/render/ClickTrack.h"

namespace tactivo {

// One subdivision's sample work for one render cycle, decided and not yet
// done: what is written into its scratch buffer, in order. Made by
// ClickMixer::plan on the render thread; the steps read only the click
// sounds and the scratch, so another thread may carry them out.
struct MixPlan {
    enum class Kind : std::uint8_t {
        silence, // scratch[from ... to - 1] = 0
        pull,    // the click joins what the layer already wrote there
        store,   // the click alone
    };
    struct Step {
        // The click's sample for frame `from`; null for silence.
        const float* samples = nullptr;
        float gain = 0.0f;
        std::uint32_t from = 0;
        std::uint32_t to = 0;
        Kind kind = Kind::silence;
    };
    // A click adds a pull or a gap of silence, then what it stores alone.
    static constexpr std::size_t stepCapacity = 2 * ClickTrack::clickCapacity;

    std::uint32_t written = 0;
    std::size_t stepCount = 0;
    std::array<Step, stepCapacity> steps{};
};

} // namespace tactivo
