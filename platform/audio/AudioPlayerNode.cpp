#include "platform/audio/AudioPlayerNode.h"

#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <cmath>

namespace tactivo::platform {

std::shared_ptr<AudioPlayerNode> AudioPlayerNode::make()
{
    return std::shared_ptr<AudioPlayerNode>(new AudioPlayerNode());
}

AudioPlayerNode::~AudioPlayerNode()
{
    dropAll();
}

AudioFormat AudioPlayerNode::outputFormat(std::uint32_t bus) const
{
    return AudioNode::outputFormat(bus);
}

bool AudioPlayerNode::scheduleFile(AudioFile& file, std::optional<AudioTime> when,
                                   AudioPlayerNodeCompletionCallbackType type, Completion completion,
                                   std::string& error)
{
    const AudioFormat fileFormat = file.processingFormat();
    std::int64_t remaining = file.length() - file.framePosition();
    if (remaining < 0 || remaining > std::int64_t{UINT32_MAX}) {
        error = "The file is too long to schedule";
        return false;
    }
    auto audio = PCMBuffer::make(fileFormat, static_cast<std::uint32_t>(remaining));
    if (!audio || !file.read(*audio, error)) {
        if (error.empty())
            error = "The file could not be read";
        return false;
    }
    double rate = outputFormat().sampleRate();
    if (rate != fileFormat.sampleRate() && audio->frameLength() > 0) {
        AudioFormat target = AudioFormat::standard(rate, fileFormat.channelCount());
        auto converter = AudioConverter::make(fileFormat, target);
        auto converted = PCMBuffer::make(
            target, static_cast<std::uint32_t>(std::ceil(audio->frameLength() * rate / fileFormat.sampleRate())) + 1);
        if (!converter || !converted || !converter->convert(*audio, *converted, error)) {
            if (error.empty())
                error = "The file could not be converted to the player's rate";
            return false;
        }
        audio = std::move(converted);
    }
    std::int64_t start = 0;
    if (when) {
        double timeRate = when->sampleRate > 0.0 ? when->sampleRate : rate;
        start = static_cast<std::int64_t>(std::llround(when->sampleTime * rate / timeRate));
    }
    auto* segment = new Segment{std::move(audio), start, type, std::move(completion), false};
    if (!pending_.push(segment)) {
        delete segment;
        error = "Too many files are scheduled on the player";
        return false;
    }
    // With nothing rendering, the segment is taken up by the next render.
    return true;
}

void AudioPlayerNode::play()
{
    playing_.store(true, std::memory_order_release);
}

void AudioPlayerNode::pause()
{
    playing_.store(false, std::memory_order_release);
}

void AudioPlayerNode::stop()
{
    playing_.store(false, std::memory_order_release);
    if (engineRenders())
        stopRequested_.store(true, std::memory_order_release);
    else
        dropAll();
}

bool AudioPlayerNode::engineRenders() const
{
    return engine() && engine()->renderingNow();
}

void AudioPlayerNode::dropAll()
{
    stopRequested_.store(false, std::memory_order_release);
    Segment* segment = nullptr;
    while (pending_.pop(segment))
        delete segment;
    for (std::size_t i = 0; i < activeCount_; ++i)
        delete active_[i];
    activeCount_ = 0;
    while (finished_.pop(segment))
        delete segment;
    playerTime_ = 0;
}

void AudioPlayerNode::render(const AudioTime&, std::uint32_t frames, float* const* buffers, std::uint32_t channelCount)
{
    Segment* incoming = nullptr;
    if (stopRequested_.exchange(false, std::memory_order_acq_rel)) {
        while (activeCount_ < active_.size() && pending_.pop(incoming))
            active_[activeCount_++] = incoming;
        // Dropped segments leave for the delivery thread, which frees them;
        // what does not fit now leaves at a later cycle.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < activeCount_; ++i) {
            active_[i]->dropped = true;
            if (!finished_.push(active_[i]))
                active_[kept++] = active_[i];
        }
        activeCount_ = kept;
        playerTime_ = 0;
        return;
    }
    while (activeCount_ < active_.size() && pending_.pop(incoming))
        active_[activeCount_++] = incoming;
    if (!playing_.load(std::memory_order_acquire))
        return;

    const std::int64_t cycleStart = playerTime_;
    const std::int64_t cycleEnd = playerTime_ + frames;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < activeCount_; ++i) {
        Segment* segment = active_[i];
        if (segment->dropped) {
            if (!finished_.push(segment))
                active_[kept++] = segment;
            continue;
        }
        const PCMBuffer& audio = *segment->audio;
        const std::int64_t segmentEnd = segment->start + audio.frameLength();
        const std::int64_t from = std::max(segment->start, cycleStart);
        const std::int64_t to = std::min(segmentEnd, cycleEnd);
        const std::uint32_t audioChannels = audio.format().channelCount();
        const float* const* source = audio.floatChannelData();
        if (from < to && source) {
            for (std::uint32_t c = 0; c < channelCount; ++c) {
                // A mono file plays on every channel; extra output channels of
                // a narrower file stay silent.
                if (c >= audioChannels && audioChannels != 1)
                    continue;
                const float* channel = source[std::min(c, audioChannels - 1)];
                for (std::int64_t t = from; t < to; ++t)
                    buffers[c][t - cycleStart] += channel[t - segment->start];
            }
        }
        if (segmentEnd <= cycleEnd && finished_.push(segment))
            continue;
        active_[kept++] = segment;
    }
    activeCount_ = kept;
    playerTime_ = cycleEnd;
}

void AudioPlayerNode::deliver()
{
    Segment* segment = nullptr;
    while (finished_.pop(segment)) {
        if (!segment->dropped && segment->completion)
            segment->completion(segment->type);
        delete segment;
    }
}

} // namespace tactivo::platform
