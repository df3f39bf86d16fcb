#pragma once

#include <string>

#include "core/engine/inspector/MetronomeEventType.h"

namespace tactivo {

// One point of the inspector's timeline, in samples on the engine's output
// timeline.
struct MetronomeEvent {
    // Every event gets a fresh `id`.
    MetronomeEvent(MetronomeEventType type, double samplePosition, double lengthInSamples);

    std::string id; // UUID text
    MetronomeEventType type;
    double samplePosition = 0.0;
    double lengthInSamples = 0.0;

    // `id` included, so two separately made events never compare equal.
    friend bool operator==(const MetronomeEvent&, const MetronomeEvent&) = default;
};

} // namespace tactivo
