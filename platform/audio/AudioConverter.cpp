/*
 * Converts planar PCM buffers between formats for clicks and sounds. make rejects invalid formats
 * and out-of-range rates. When both sides are float32 at one rate, make builds a converter with no
 * resampler context, and convert then only copies channels. Otherwise make builds a swresample
 * context with a one-to-one channel matrix. convert rebuilds that context on every call, feeds the
 * whole input and then blocks of silence until the output is full or the block limit is reached,
 * and sets the output length to what came out. Both paths follow the signal with at most 64 × 1024
 * frames of silence.
 */
#include "platform/audio/AudioConverter.h"

#include "platform/audio/FFmpegLibrary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tactivo::platform {

namespace {

// Planar formats, because the buffers hold one array per channel; float32 and any other value map
// to planar float.
AVSampleFormat planarSampleFormat(CommonFormat format)
{
    switch (format) {
    case CommonFormat::int16:
        return AV_SAMPLE_FMT_S16P;
    case CommonFormat::int32:
        return AV_SAMPLE_FMT_S32P;
    case CommonFormat::float32:
        break;
    }
    return AV_SAMPLE_FMT_FLTP;
}

std::string ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    FFmpegLibrary::resampler().av_strerror(code, text, sizeof text);
    return text;
}

SwrContext* makeContext(const AudioFormat& from, const AudioFormat& to)
{
    const FFmpegLibrary& ff = FFmpegLibrary::resampler();
    // Without the loaded FFmpeg resampler this gives null, and make then gives null as well.
    if (!ff.loaded())
        return nullptr;
    AVChannelLayout inLayout;
    AVChannelLayout outLayout;
    ff.av_channel_layout_default(&inLayout, static_cast<int>(from.channelCount()));
    ff.av_channel_layout_default(&outLayout, static_cast<int>(to.channelCount()));
    SwrContext* context = nullptr;
    int status = ff.swr_alloc_set_opts2(&context, &outLayout, planarSampleFormat(to.commonFormat()),
                                        static_cast<int>(std::lround(to.sampleRate())), &inLayout,
                                        planarSampleFormat(from.commonFormat()),
                                        static_cast<int>(std::lround(from.sampleRate())), 0, nullptr);
    // The layouts are released on both the success and the failure path, so neither path leaks
    // them.
    ff.av_channel_layout_uninit(&inLayout);
    ff.av_channel_layout_uninit(&outLayout);
    if (status < 0 || !context)
        return nullptr;

    // The default mix lowers a mono source by 3 dB in each output channel and
    // blends surround channels; a click must keep its level, so map channels
    // one to one instead.
    const std::uint32_t inCount = from.channelCount();
    const std::uint32_t outCount = to.channelCount();
    // The matrix has one row per output channel, with inCount entries per row. Mono to stereo sets
    // both rows to 1. Stereo to mono keeps only the left channel. Stereo to four channels leaves
    // outputs 2 and 3 silent.
    std::vector<double> matrix(std::size_t{inCount} * outCount, 0.0);
    for (std::uint32_t out = 0; out < outCount; ++out) {
        if (inCount == 1)
            matrix[out * inCount] = 1.0;
        else if (out < inCount)
            matrix[out * inCount + out] = 1.0;
    }
    // The third argument is the row stride; on failure the context is freed, so make returns null
    // without leaking it.
    if (ff.swr_set_matrix(context, matrix.data(), static_cast<int>(inCount)) < 0 || ff.swr_init(context) < 0) {
        ff.swr_free(&context);
        return nullptr;
    }
    return context;
}

bool isCopy(const AudioFormat& from, const AudioFormat& to)
{
    // Integer formats go through swresample even at one rate; the rates must be exactly equal as
    // doubles.
    return from.sampleRate() == to.sampleRate() && from.commonFormat() == CommonFormat::float32 &&
           to.commonFormat() == CommonFormat::float32;
}

// After the input, as many frames of the flush's silence as the resampler's
// path would give.
constexpr int flushSilenceFrames = 1024;
constexpr int maxFlushSilenceBlocks = 64;

} // namespace

std::unique_ptr<AudioConverter> AudioConverter::make(const AudioFormat& from, const AudioFormat& to)
{
    if (!from.isValid() || !to.isValid())
        return nullptr;
    // swresample counts rates in whole hertz.
    if (from.sampleRate() > 1e7 || to.sampleRate() > 1e7 || from.sampleRate() < 1.0 || to.sampleRate() < 1.0)
        return nullptr;
    // Floats at one rate only change channels: copied here, sample for sample
    // what the resampler gives, without loading it.
    if (isCopy(from, to))
        return std::unique_ptr<AudioConverter>(new AudioConverter(from, to, nullptr));
    SwrContext* context = makeContext(from, to);
    if (!context)
        return nullptr;
    return std::unique_ptr<AudioConverter>(new AudioConverter(from, to, context));
}

AudioConverter::AudioConverter(const AudioFormat& fromFormat, const AudioFormat& toFormat, SwrContext* swr)
    : from(fromFormat), to(toFormat), context(swr)
{ }

AudioConverter::~AudioConverter()
{
    if (context)
        FFmpegLibrary::resampler().swr_free(&context);
}

bool AudioConverter::convert(const PCMBuffer& input, PCMBuffer& output, std::string& error)
{
    // Both buffers must be in exactly the converter's formats; convert does no other adaptation.
    if (!(input.format() == from) || !(output.format() == to)) {
        error = "buffer formats do not match the converter";
        return false;
    }
    // The 2^30 cap keeps the frame count inside the int that swr_convert takes.
    if (input.frameLength() > (1u << 30)) {
        error = "input too long";
        return false;
    }
    if (!context)
        return copy(input, output);
    const FFmpegLibrary& ff = FFmpegLibrary::resampler();
    // A fresh state per call, so no tail of an earlier conversion leaks in.
    if (SwrContext* fresh = makeContext(from, to)) {
        ff.swr_free(&context);
        context = fresh;
    } else {
        error = "could not reset the converter";
        return false;
    }

    auto channelBytes = [](const PCMBuffer& buffer, std::uint32_t c) -> const std::uint8_t* {
        switch (buffer.format().commonFormat()) {
        case CommonFormat::int16:
            return reinterpret_cast<const std::uint8_t*>(buffer.int16ChannelData()[c]);
        case CommonFormat::int32:
            return reinterpret_cast<const std::uint8_t*>(buffer.int32ChannelData()[c]);
        case CommonFormat::float32:
            break;
        }
        return reinterpret_cast<const std::uint8_t*>(buffer.floatChannelData()[c]);
    };

    // Only the first channelCount entries are filled; the rest stay null.
    std::array<const std::uint8_t*, AudioFormat::maxChannelCount> in{};
    for (std::uint32_t c = 0; c < from.channelCount(); ++c)
        in[c] = channelBytes(input, c);
    std::array<std::uint8_t*, AudioFormat::maxChannelCount> out{};

    const std::uint32_t capacity = output.frameCapacity();
    const std::uint32_t bytesPerFrame = to.bytesPerFrame();
    // After the input, silence pushes the resampler's tail out: a flush alone
    // gives nothing for a source shorter than the filter.
    const std::vector<std::uint8_t> silence(std::size_t{flushSilenceFrames} * from.bytesPerFrame(), 0);
    std::array<const std::uint8_t*, AudioFormat::maxChannelCount> quiet{};
    // One zeroed buffer stands in for every input channel, since it is only read.
    quiet.fill(silence.data());

    std::uint32_t produced = 0;
    // Block -1 feeds the input; blocks 0 to 63 feed silence. The loop stops early once the output
    // is full, so a full output gets no flush at all.
    for (int block = -1; block < maxFlushSilenceBlocks && produced < capacity; ++block) {
        for (std::uint32_t c = 0; c < to.channelCount(); ++c)
            out[c] = const_cast<std::uint8_t*>(channelBytes(output, c)) + std::size_t{produced} * bytesPerFrame;
        // The room is capped at 2^30 frames so it fits in an int.
        const int room = static_cast<int>(std::min<std::uint32_t>(capacity - produced, 1u << 30));
        const int got =
            block < 0 ? ff.swr_convert(context, out.data(), room, in.data(), static_cast<int>(input.frameLength()))
                      : ff.swr_convert(context, out.data(), room, quiet.data(), flushSilenceFrames);
        if (got < 0) {
            error = ffmpegErrorText(got);
            // On error the output length is set to zero, so no partial result is reported.
            output.setFrameLength(0);
            return false;
        }
        produced += static_cast<std::uint32_t>(got);
    }
    output.setFrameLength(produced);
    return true;
}

bool AudioConverter::copy(const PCMBuffer& input, PCMBuffer& output)
{
    const std::uint32_t capacity = output.frameCapacity();
    // The input is cut to the output's capacity, and silence up to 65536 frames follows, as on the
    // resampler path.
    const std::uint32_t frames = std::min(input.frameLength(), capacity);
    const std::uint32_t silence =
        std::min<std::uint32_t>(capacity - frames, std::uint32_t{maxFlushSilenceBlocks} * flushSilenceFrames);
    const std::uint32_t inCount = from.channelCount();
    for (std::uint32_t c = 0; c < to.channelCount(); ++c) {
        float* target = output.floatChannelData()[c];
        // A mono source is copied into every output channel; output channels beyond the input are
        // zeroed, and extra input channels are dropped.
        if (inCount == 1 || c < inCount)
            std::copy_n(input.floatChannelData()[inCount == 1 ? 0 : c], frames, target);
        else
            std::fill_n(target, frames, 0.0f);
        std::fill_n(target + frames, silence, 0.0f);
    }
    // With capacity 48000 and 10000 input frames: silence = min(38000, 65536) = 38000, so the
    // length is 48000. With capacity 100000 the length is 10000 + 65536 = 75536.
    output.setFrameLength(frames + silence);
    return true;
}

} // namespace tactivo::platform
