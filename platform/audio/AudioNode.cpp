/*
 * Base node behaviour: default formats built from the engine's output rate and the connection's
 * channel count, volume and pan kept in atomics, and the tap. A tap is built on the main thread.
 * writeTap() fills it on the render thread with frames in a ring and a timing marker per cycle in
 * a queue. deliverTap() drains it on the delivery thread in bufferSize chunks, each stamped with a
 * time rebuilt from the newest marker at or before its first frame. Installing or removing a tap
 * tells the engine that the graph changed.
 */
#include "platform/audio/AudioNode.h"

#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <cmath>

namespace tactivo::platform {

namespace {
// Two seconds at 48 kHz: room for the delivery thread to fall behind.
constexpr std::uint32_t minimumTapRingFrames = 1 << 17;
} // namespace

AudioNode::~AudioNode() = default;

AudioFormat AudioNode::outputFormat(std::uint32_t) const
{
    // With no engine the rate is 44.1 kHz; with no connection format there are 2 channels.
    double rate = engine_ ? engine_->outputFormat().sampleRate() : 44100.0;
    return AudioFormat::standard(rate, connectionFormat_ ? connectionFormat_->channelCount() : 2);
}

AudioFormat AudioNode::inputFormat(std::uint32_t bus) const
{
    return outputFormat(bus);
}

void AudioNode::setVolume(float volume)
{
    volume_.store(std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f, std::memory_order_relaxed);
}

void AudioNode::setPan(float pan)
{
    // A non-finite pan resets to the centre, 0.
    pan_.store(std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f, std::memory_order_relaxed);
}

bool AudioNode::installTap(std::uint32_t bus, std::uint32_t bufferSize, std::optional<AudioFormat> format,
                           TapBlock block)
{
    // Only bus 0 is tapped; a second tap, an empty block or a zero size is refused.
    if (bus != 0 || bufferSize == 0 || tap_ || !block)
        return false;
    AudioFormat own = outputFormat(0);
    // A format that is given but not valid falls back to the node's own channel count.
    std::uint32_t channels = format && format->isValid() ? format->channelCount() : own.channelCount();
    if (channels == 0 || !own.isValid())
        return false;
    auto tap = std::make_shared<Tap>();
    tap->bufferSize = bufferSize;
    tap->channelCount = channels;
    tap->sampleRate = own.sampleRate();
    tap->block = std::move(block);
    // The ring holds at least 2^17 frames, or 16 tap buffers when that is more: bufferSize 16384
    // gives 262144 frames.
    tap->ring = std::make_unique<FrameRing>(channels, std::max(minimumTapRingFrames, bufferSize * 16));
    tap->buffer = PCMBuffer::make(AudioFormat::standard(own.sampleRate(), channels), bufferSize);
    // Returning here leaves tap_ unset, so a failed install changes nothing.
    if (!tap->buffer)
        return false;
    tap_ = std::move(tap);
    if (engine_)
        engine_->graphChanged();
    return true;
}

void AudioNode::removeTap(std::uint32_t bus)
{
    if (bus != 0 || !tap_)
        return;
    tap_.reset();
    if (engine_)
        engine_->graphChanged();
}

bool AudioNode::hasTap() const
{
    return tap_ != nullptr;
}

void AudioNode::writeTap(Tap& tap, const AudioTime& time, std::uint32_t frames, float* const* buffers,
                         std::uint32_t channelCount)
{
    // A full marker queue only loses timing detail: frames stay contiguous.
    tap.markers.push(TapMarker{tap.ring->framesWritten(), time.sampleTime, time.hostTime});
    tap.ring->write(buffers, channelCount, frames);
}

void AudioNode::deliverTap(Tap& tap)
{
    // Delivers every whole buffer that is ready; a shorter remainder waits for later cycles.
    while (tap.ring->readableFrames() >= tap.bufferSize) {
        std::uint64_t first = tap.ring->framesRead();
        TapMarker marker;
        // Moves lastMarker to the newest marker at or before the buffer's first frame, dropping
        // older markers.
        while (tap.markers.peek(marker) && marker.frame <= first) {
            tap.lastMarker = marker;
            tap.markers.pop(marker);
        }
        // Example: a marker at frame 1000 with sampleTime 5000, and a buffer starting at frame
        // 1512, gives offset 512, sampleTime 5512 and, at 48 kHz, a host time 10666666 later in
        // the nanosecond units used here.
        double offset = static_cast<double>(first - tap.lastMarker.frame);
        AudioTime when;
        when.sampleRate = tap.sampleRate;
        when.sampleTime = tap.lastMarker.sampleTime + offset;
        // A host time of 0 is kept as 0 rather than offset.
        when.hostTime = tap.lastMarker.hostTime == 0
                            ? 0
                            : tap.lastMarker.hostTime + static_cast<std::uint64_t>(offset * 1e9 / tap.sampleRate);
        tap.ring->read(tap.buffer->floatChannelData(), tap.bufferSize);
        tap.buffer->setFrameLength(tap.bufferSize);
        tap.block(*tap.buffer, when);
    }
}

} // namespace tactivo::platform
