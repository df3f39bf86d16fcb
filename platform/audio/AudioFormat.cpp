/*
 * Builds, checks, measures, describes and compares a PCM format; each method reads only the three
 * fields the constructor sets.
 */
#include "platform/audio/AudioFormat.h"

#include <cmath>
#include <cstdio>

namespace tactivo::platform {

AudioFormat::AudioFormat(double sampleRate, std::uint32_t channelCount, CommonFormat commonFormat)
    : rate(sampleRate), channels(channelCount), sampleType(commonFormat)
{ }

AudioFormat AudioFormat::standard(double sampleRate, std::uint32_t channelCount)
{
    return AudioFormat(sampleRate, channelCount, CommonFormat::float32);
}

bool AudioFormat::isValid() const
{
    // NaN and infinite rates fail isfinite, so a format only passes with a usable positive rate
    // and 1 to 64 channels.
    return std::isfinite(rate) && rate > 0.0 && channels > 0 && channels <= maxChannelCount;
}

std::uint32_t AudioFormat::bytesPerFrame() const
{
    // int16 answers 2; float32 and int32 both fall through to the shared 4.
    switch (sampleType) {
    case CommonFormat::int16:
        return 2;
    case CommonFormat::float32:
    case CommonFormat::int32:
        break;
    }
    return 4;
}

std::string AudioFormat::description() const
{
    const char* typeName = "Float32";
    switch (sampleType) {
    case CommonFormat::int16:
        typeName = "Int16";
        break;
    case CommonFormat::int32:
        typeName = "Int32";
        break;
    case CommonFormat::float32:
        break;
    }
    char rateText[64];
    // Whole rates print without a fraction, like "44100 Hz".
    if (std::isfinite(rate) && rate == std::floor(rate))
        std::snprintf(rateText, sizeof rateText, "%.0f", rate);
    else
        std::snprintf(rateText, sizeof rateText, "%g", rate);
    return std::to_string(channels) + " ch, " + rateText + " Hz, " + typeName + ", non-inter";
}

bool AudioFormat::operator==(const AudioFormat& other) const
{
    // Rates compare as exact doubles, so 44100 and 44100.0001 are different formats.
    return rate == other.rate && channels == other.channels && sampleType == other.sampleType;
}

} // namespace tactivo::platform
