#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/audio/PCMBuffer.h"

#include <memory>
#include <string>

struct SwrContext;

namespace tactivo::platform {

// Converts PCM audio between rates, channel counts and sample types.
// Channels map one to one; a mono source goes unchanged into every output
// channel, and extra source channels are dropped (no level-changing mix).
class AudioConverter {
public:
    // nullptr when either format is invalid or the conversion cannot be set up.
    static std::unique_ptr<AudioConverter> make(const AudioFormat& from, const AudioFormat& to);
    ~AudioConverter();

    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    const AudioFormat& inputFormat() const { return from; }
    const AudioFormat& outputFormat() const { return to; }

    // Converts the whole input, filling the output from frame 0 up to its
    // capacity, and sets its frameLength. The resampler's tail is flushed, so
    // the output is as long as the input at the new rate (bounded by the
    // output's capacity). Each call starts afresh.
    bool convert(const PCMBuffer& input, PCMBuffer& output, std::string& error);

private:
    AudioConverter(const AudioFormat& from, const AudioFormat& to, SwrContext* context);
    // Without a resampler (same rate, floats to floats).
    bool copy(const PCMBuffer& input, PCMBuffer& output);

    AudioFormat from;
    AudioFormat to;
    SwrContext* context = nullptr; // null: a copy
};

} // namespace tactivo::platform
