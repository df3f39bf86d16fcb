#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/PCMBuffer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace tactivo {

// Reads a sound file into a click buffer: decoded, converted to the engine
// click format (2-channel float at the global sample rate), cut before its
// first audible sample, normalised when asked, and faded out when it stops
// abruptly. Never used on the render thread.
class ClickSoundDecoder {
public:
    using BufferPointer = std::shared_ptr<platform::PCMBuffer>;
    // Receives the click buffer, or nullptr when the file gave none.
    using Completion = std::function<void(BufferPointer)>;

    // Samples at or below this magnitude count as silence.
    static constexpr float silenceThreshold = 0.01f;
    // Fade-out given to a sound that ends above the threshold.
    static constexpr double endFadeSeconds = 0.02;

    // Decodes on a global background queue and calls completion there.
    static void decodeClickSound(const std::filesystem::path& path, bool normalise, Completion completion);
    // The same at a given rate instead of the global one (an engine instance's own).
    static void decodeClickSound(const std::filesystem::path& path, bool normalise, Completion completion,
                                 double sampleRate);

    // The same, on the calling thread.
    static BufferPointer decodeClickSoundSynchronously(const std::filesystem::path& path, bool normalise);
    static BufferPointer decodeClickSoundSynchronously(const std::filesystem::path& path, bool normalise,
                                                       double sampleRate);

    // 32-bit float, non-interleaved, 2 channels, at the global sample rate.
    static platform::AudioFormat clickFormat();
    static platform::AudioFormat clickFormat(double sampleRate);

    // A buffer of any format converted to clickFormat(), or nullptr.
    static BufferPointer convertToClickFormat(const platform::PCMBuffer& source);
    static BufferPointer convertToClickFormat(const platform::PCMBuffer& source, double sampleRate);

    // Longer sounds (in frames) are kept as trimmed, neither normalised nor faded.
    static std::uint32_t longSoundLimit();
    static std::uint32_t longSoundLimit(double sampleRate);
};

} // namespace tactivo
