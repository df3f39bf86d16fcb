#pragma once

namespace tactivo {

// Loudness of one bucket of microphone input on the output sample timeline.
struct AudioEvent {
    double samplePosition = 0.0;
    double lengthInSamples = 0.0;
    float audioValue = 0.0f;

    friend bool operator==(const AudioEvent&, const AudioEvent&) = default;
};

} // namespace tactivo
