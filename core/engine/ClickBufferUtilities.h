#pragma once

#include "core/engine/Peak.h"
#include "platform/audio/PCMBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace tactivo {

// Operations on click buffers used by the sound loader. None of them runs on
// the render thread: they allocate and print. Failures print at most one
// line and answer 0, nullptr or the unchanged buffer.
class ClickBufferUtilities {
public:
    using Buffer = platform::PCMBuffer;
    using BufferPointer = std::shared_ptr<platform::PCMBuffer>;

    // Appends source frames readOffset... at the receiver's end. frames 0
    // means all the source holds. Answers the number of frames appended.
    static std::uint32_t copy(Buffer& receiver, const Buffer& source, std::uint32_t readOffset, std::uint32_t frames);

    // A new buffer holding frames startSample... of the buffer, or nullptr.
    static BufferPointer copyFrom(const Buffer& buffer, std::uint32_t startSample);
    // A new buffer holding the first count frames, or nullptr.
    static BufferPointer copyTo(const Buffer& buffer, std::uint32_t count);

    // A new buffer scaled by 1 / peak amplitude, the buffer itself when it is
    // not float, or nullptr when the new buffer cannot be made.
    static BufferPointer normalize(const BufferPointer& buffer);
    // Exponential fade-in / fade-out (seconds, 0 = none on that side); the
    // buffer itself when neither is asked for or it is not float.
    static BufferPointer fade(const BufferPointer& buffer, double inTime, double outTime);
    // A new buffer with the frames in reverse order, or nullptr.
    static BufferPointer reverse(const Buffer& buffer);

    // The loudest 512-frame block; none for an empty or non-float buffer.
    static std::optional<Peak> peak(const Buffer& buffer);
    // peak()'s time, or 0 when there is no peak.
    static double peakTime(const Buffer& buffer);
};

} // namespace tactivo
