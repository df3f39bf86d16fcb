/*
 * Turns a sound file into a click buffer. The asynchronous entry posts the synchronous decode to a
 * global background queue and passes the result to the completion there. The synchronous decode
 * reads the whole file, converts it to two-channel float at the chosen rate, and cuts the frames
 * before the first one above silenceThreshold. Sounds up to longSoundLimit frames are then
 * normalised when asked and faded when they end loud. Each overload without a rate reads the
 * global sample rate at the moment of the call.
 */
#include "core/engine/ClickSoundDecoder.h"

#include "core/engine/ClickBufferUtilities.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/storage/StorageFiles.h"
#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioFile.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NumberFormatting.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

namespace tactivo {

using platform::AudioFormat;
using platform::Console;
using platform::formatNumber;
using platform::PCMBuffer;

AudioFormat ClickSoundDecoder::clickFormat()
{
    return clickFormat(getGlobalSampleRate());
}

AudioFormat ClickSoundDecoder::clickFormat(double sampleRate)
{
    return AudioFormat::standard(sampleRate, 2);
}

std::uint32_t ClickSoundDecoder::longSoundLimit()
{
    return longSoundLimit(getGlobalSampleRate());
}

std::uint32_t ClickSoundDecoder::longSoundLimit(double sampleRate)
{
    // Ten seconds of frames; at 48000 Hz that is 480000.
    return 10u * static_cast<std::uint32_t>(sampleRate);
}

ClickSoundDecoder::BufferPointer ClickSoundDecoder::convertToClickFormat(const PCMBuffer& source)
{
    return convertToClickFormat(source, getGlobalSampleRate());
}

ClickSoundDecoder::BufferPointer ClickSoundDecoder::convertToClickFormat(const PCMBuffer& source, double rate)
{
    Console::printLine("Getting buffer for sample rate: " + formatNumber(rate));
    const AudioFormat format = clickFormat(rate);
    if (!format.isValid()) {
        Console::printLine("Couldn't create new format");
        return nullptr;
    }
    const double sourceRate = source.format().sampleRate();
    // Frame count scaled by the ratio of the rates. A 44100-frame source at 44100 Hz converted to
    // 48000 Hz needs 48000 frames. A zero source rate gives infinity or NaN, and either fails the
    // range check below.
    const double capacity = format.sampleRate() * static_cast<double>(source.frameLength()) / sourceRate;
    Console::printLine("Frame capacity: " + formatNumber(capacity) + " -- " + formatNumber(source.frameLength()) + " " +
                       formatNumber(sourceRate));

    std::unique_ptr<platform::AudioConverter> converter = platform::AudioConverter::make(source.format(), format);
    BufferPointer output;
    // A capacity beyond the frame count type cannot be a click sound.
    if (capacity >= 0.0 && capacity <= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        output = PCMBuffer::make(format, static_cast<std::uint32_t>(capacity));
    // Both the converter and the output buffer must exist. The message is the same whichever one
    // failed.
    if (!converter || !output) {
        Console::printLine("Couldn't make converter");
        return nullptr;
    }
    std::string error;
    if (!converter->convert(source, *output, error)) {
        Console::printLine("Error converting? : " + error);
        return nullptr;
    }
    Console::printLine("Successfully converted: " + formatNumber(output->frameLength()) + " to " +
                       format.description());
    // A conversion that produced no frames counts as failure. This also guarantees the decoder a
    // last frame to read.
    if (output->frameLength() == 0)
        return nullptr;
    return output;
}

ClickSoundDecoder::BufferPointer ClickSoundDecoder::decodeClickSoundSynchronously(const std::filesystem::path& path,
                                                                                  bool normalise)
{
    return decodeClickSoundSynchronously(path, normalise, getGlobalSampleRate());
}

ClickSoundDecoder::BufferPointer ClickSoundDecoder::decodeClickSoundSynchronously(const std::filesystem::path& path,
                                                                                  bool normalise, double sampleRate)
{
    std::string error;
    std::unique_ptr<platform::AudioFile> file = platform::AudioFile::open(path, error);
    if (!file)
        return nullptr;
    Console::printLine("File format: ");
    Console::printLine(file->processingFormat().description());

    BufferPointer read;
    // A file longer than a 32-bit frame count leaves read empty, and the next check fails.
    if (file->length() <= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        read = PCMBuffer::make(file->processingFormat(), static_cast<std::uint32_t>(file->length()));
    if (!read) {
        Console::printLine("Error!");
        return nullptr;
    }
    if (!file->read(*read, error)) {
        Console::printLine("Error loading!");
        return nullptr;
    }
    BufferPointer converted = convertToClickFormat(*read, sampleRate);
    if (!converted) {
        Console::printLine("Couldn't format...");
        return nullptr;
    }
    const float* const* data = converted->floatChannelData();
    if (!data) {
        Console::printLine("Couldn't get float data");
        return nullptr;
    }

    // Drop the quiet lead-in so the click sounds exactly on its frame.
    const std::uint32_t length = converted->frameLength();
    std::uint32_t start = 0;
    // Scans channel 0 only. NaN counts as silence because the comparison is false. A fully silent
    // sound ends with start equal to length.
    while (start < length && !(std::fabs(data[0][start]) > silenceThreshold))
        ++start;
    // Read before trimming, from the converted buffer's last frame. That frame is also the trimmed
    // buffer's last frame.
    const float lastSample = data[0][length - 1];
    // A file URL names the file from the root, even when it was reached by a relative path.
    std::error_code absoluteError;
    // If the absolute path cannot be formed, the log uses the path as given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, absoluteError);
    Console::printLine("Would cut " + formatNumber(start) + " from " +
                       StorageFiles::fileURLString(absoluteError ? path : absolute));

    // A sound with nothing to cut is its converted buffer itself: each copy
    // of a long sound is fresh memory, and fresh pages are what decoding
    // mostly waits for.
    BufferPointer trimmed = converted;
    // Copies when there is lead-in to cut or when the buffer has spare capacity. A fully silent
    // sound asks for a buffer of zero frames, and if that cannot be made the decode returns
    // nullptr.
    if (start > 0 || converted->frameCapacity() != length) {
        trimmed = PCMBuffer::make(converted->format(), length - start);
        if (!trimmed)
            return nullptr;
        ClickBufferUtilities::copy(*trimmed, *converted, start, length - start);
    }

    // Long sounds return here, trimmed but neither normalised nor faded; at 48000 Hz that means
    // anything over 480000 frames.
    if (trimmed->frameLength() > longSoundLimit(sampleRate))
        return trimmed;

    BufferPointer chosen = trimmed;
    if (normalise) {
        chosen = ClickBufferUtilities::normalize(trimmed);
        if (!chosen)
            return nullptr;
    }
    // A sound cut off while still loud would click at its end.
    if (lastSample > silenceThreshold)
        return ClickBufferUtilities::fade(chosen, 0.0, endFadeSeconds);
    return chosen;
}

void ClickSoundDecoder::decodeClickSound(const std::filesystem::path& path, bool normalise, Completion completion)
{
    decodeClickSound(path, normalise, std::move(completion), getGlobalSampleRate());
}

void ClickSoundDecoder::decodeClickSound(const std::filesystem::path& path, bool normalise, Completion completion,
                                         double sampleRate)
{
    // The path, flags and rate are copied into the task and the completion is moved in, so nothing
    // refers back to the caller once it returns.
    auto task = [path, normalise, sampleRate, completion = std::move(completion)] {
        BufferPointer buffer = decodeClickSoundSynchronously(path, normalise, sampleRate);
        // With an empty completion, the decode still runs and its result is discarded.
        if (completion)
            completion(std::move(buffer));
    };
    platform::DispatchQueue::global(platform::QualityOfService::background).async(std::move(task));
}

} // namespace tactivo
