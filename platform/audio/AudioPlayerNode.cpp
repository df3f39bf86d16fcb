/*
 * Player node across three threads. On the main thread, scheduling wraps a frame source (a whole
 * decoded buffer, or a stream reader) in an AudioFrameStream, records it weakly for the accessors
 * and queues a heap Segment on pending_. The render thread moves pending segments into the fixed
 * active_ array, mixes the part of each that overlaps the cycle on the player's timeline, and
 * pushes finished or dropped segments onto finished_. The delivery thread pops those, runs
 * completions for segments that were not dropped, and frees them. While rendering, stop() only
 * raises a flag that render() acts on.
 */
#include "platform/audio/AudioPlayerNode.h"

#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioFrameStream.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tactivo::platform {

namespace {

// A file decoded whole: its stream's ring takes it all at once.
class BufferSource : public AudioFrameSource {
public:
    explicit BufferSource(std::shared_ptr<PCMBuffer> audio) : audio_(std::move(audio)) { }
    std::uint32_t channelCount() const override { return audio_->format().channelCount(); }
    std::uint32_t read(float* const* channels, std::uint32_t frames) override
    {
        // Clamps to the frames left, so a read at the end returns 0.
        const std::uint32_t count = std::min(frames, audio_->frameLength() - position_);
        for (std::uint32_t c = 0; c < channelCount(); ++c)
            std::copy_n(audio_->floatChannelData()[c] + position_, count, channels[c]);
        position_ += count;
        return count;
    }
    std::int64_t skip(std::int64_t frames) override
    {
        // Negative counts skip nothing, and a skip never passes the end.
        const auto count = static_cast<std::uint32_t>(
            std::min<std::int64_t>(std::max<std::int64_t>(frames, 0), audio_->frameLength() - position_));
        position_ += count;
        return count;
    }
    bool exhausted() const override { return position_ >= audio_->frameLength(); }

private:
    std::shared_ptr<PCMBuffer> audio_;
    std::uint32_t position_ = 0;
};

} // namespace

std::shared_ptr<AudioPlayerNode> AudioPlayerNode::make()
{
    return std::shared_ptr<AudioPlayerNode>(new AudioPlayerNode());
}

AudioPlayerNode::~AudioPlayerNode()
{
    // Frees every segment without calling its completion.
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
    // Counts from the file's current position to its end; the count must fit the 32-bit frame
    // length that PCMBuffer::make takes.
    std::int64_t remaining = file.length() - file.framePosition();
    if (remaining < 0 || remaining > std::int64_t{UINT32_MAX}) {
        error = "The file is too long to schedule";
        return false;
    }
    auto audio = PCMBuffer::make(fileFormat, static_cast<std::uint32_t>(remaining));
    if (!audio || !file.read(*audio, error)) {
        // The generic message is used only when the read left no error of its own.
        if (error.empty())
            error = "The file could not be read";
        return false;
    }
    double rate = outputFormat().sampleRate();
    // Converts only when the rates differ and there are frames to convert.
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
    const std::int64_t start = startFrame(when);
    // A negative start passes over that many leading frames, at most the whole buffer, so the ring
    // is sized for the rest: start -1000 with 5000 frames gives 4000.
    const std::int64_t skipped = std::min<std::int64_t>(std::max<std::int64_t>(-start, 0), audio->frameLength());
    const auto ringFrames = static_cast<std::uint32_t>(audio->frameLength() - skipped);
    return schedule(std::make_unique<BufferSource>(std::move(audio)), ringFrames, start, type, std::move(completion),
                    error);
}

bool AudioPlayerNode::scheduleFile(std::unique_ptr<AudioFileStreamReader> file, std::optional<AudioTime> when,
                                   AudioPlayerNodeCompletionCallbackType type, Completion completion,
                                   std::string& error)
{
    if (!file) {
        error = "The file could not be read";
        return false;
    }
    // Returns false when the reader cannot be set to produce the node's rate.
    if (!file->setOutputRate(outputFormat().sampleRate(), error))
        return false;
    // A streamed file always plays from the fixed-size ring.
    return schedule(std::move(file), streamRingFrames, startFrame(when), type, std::move(completion), error);
}

std::int64_t AudioPlayerNode::startFrame(const std::optional<AudioTime>& when) const
{
    if (!when)
        return 0;
    // Scales the sample time from its own rate to the node's: 22050 at 44.1 kHz becomes 24000 at
    // 48 kHz. A rate of 0 or less is taken as the node's rate, and no time means 0.
    const double rate = outputFormat().sampleRate();
    const double timeRate = when->sampleRate > 0.0 ? when->sampleRate : rate;
    return static_cast<std::int64_t>(std::llround(when->sampleTime * rate / timeRate));
}

bool AudioPlayerNode::schedule(std::unique_ptr<AudioFrameSource> source, std::uint32_t ringFrames, std::int64_t start,
                               AudioPlayerNodeCompletionCallbackType type, Completion completion, std::string& error)
{
    // A file placed before the timeline's 0 starts there, its first frames
    // passed over by the reader.
    const std::int64_t skipped = std::max<std::int64_t>(-start, 0);
    auto stream = std::make_shared<AudioFrameStream>(std::move(source), ringFrames, skipped);
    {
        std::lock_guard lock(streamsMutex_);
        // Prunes streams whose segments are gone, so the list does not grow with each scheduled
        // file.
        std::erase_if(streams_, [](const auto& held) { return held.expired(); });
        streams_.push_back(stream);
    }
    // The segment starts at the later of start and 0: a start of -1000 begins at timeline frame 0,
    // its first 1000 frames skipped.
    auto* segment = new Segment{std::move(stream), start + skipped, type, std::move(completion), false};
    // pending_ holds at most maximumScheduled segments. When it is full the segment is freed here,
    // which drops its stream and lets the weak entry expire.
    if (!pending_.push(segment)) {
        delete segment;
        error = "Too many files are scheduled on the player";
        return false;
    }
    // With nothing rendering, the segment is taken up by the next render.
    return true;
}

std::uint64_t AudioPlayerNode::heldFrames() const
{
    // Sums only the streams still alive.
    std::lock_guard lock(streamsMutex_);
    std::uint64_t frames = 0;
    for (const auto& held : streams_)
        if (auto stream = held.lock())
            frames += stream->heldFrames();
    return frames;
}

bool AudioPlayerNode::isReadAhead(std::uint32_t frames) const
{
    std::lock_guard lock(streamsMutex_);
    for (const auto& held : streams_) {
        auto stream = held.lock();
        // Only streams whose length is still open (the reader has not reached the end) can fail; a
        // stream read to its end counts as read ahead.
        if (stream && stream->length() < 0 && stream->bufferedFrames() < frames)
            return false;
    }
    return true;
}

void AudioPlayerNode::prepareToRender(std::uint32_t)
{
    // The render thread waits for readers only in manual rendering mode.
    waitForReaders_.store(engine() && engine()->isInManualRenderingMode(), std::memory_order_relaxed);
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
    // While the engine renders, the render thread owns active_, so stop only raises a flag;
    // otherwise everything is freed here.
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
    // Touches render-thread state, so it runs only from stop() when the engine is not rendering,
    // and from the destructor.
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
    // The exchange clears the flag, so a stop is handled once. Pending segments are taken in
    // first, so those scheduled before the stop are dropped too, as many as fit.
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
        // The timeline starts again at 0, and this cycle mixes nothing.
        playerTime_ = 0;
        return;
    }
    // Pending segments are taken in even while paused, so pending_ keeps room for new schedules.
    while (activeCount_ < active_.size() && pending_.pop(incoming))
        active_[activeCount_++] = incoming;
    // While paused nothing is mixed and playerTime_ does not advance, so the timeline holds its
    // place.
    if (!playing_.load(std::memory_order_acquire))
        return;

    const std::int64_t cycleStart = playerTime_;
    // The cycle covers the timeline frames [cycleStart, cycleEnd).
    const std::int64_t cycleEnd = playerTime_ + frames;
    const bool wait = waitForReaders_.load(std::memory_order_relaxed);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < activeCount_; ++i) {
        Segment* segment = active_[i];
        // A segment marked dropped that finished_ could not take earlier leaves now, or stays
        // until it fits.
        if (segment->dropped) {
            if (!finished_.push(segment))
                active_[kept++] = segment;
            continue;
        }
        AudioFrameStream& stream = *segment->stream;
        // Until the reader reaches the file's end, its length is open.
        std::int64_t length = stream.length();
        const std::int64_t segmentEnd =
            length >= 0 ? segment->start + length : std::numeric_limits<std::int64_t>::max();
        const std::int64_t from = std::max(segment->start, cycleStart);
        // The overlap of segment and cycle. Example: start 1000 and cycle 512...1024 give 24
        // frames, read from stream frame 0 into buffer offset 488.
        const std::int64_t to = std::min(segmentEnd, cycleEnd);
        // A failed mix counts one underrun and leaves those frames silent; wait makes offline
        // renders block for the reader instead.
        if (from < to &&
            !stream.mixInto(static_cast<std::uint64_t>(from - segment->start), static_cast<std::uint32_t>(to - from),
                            buffers, channelCount, static_cast<std::uint32_t>(from - cycleStart), wait))
            underruns_.fetch_add(1, std::memory_order_relaxed);
        // Read again because mixing may have reached the end of the file and fixed its length.
        length = stream.length();
        // A segment whose last frame falls in this cycle is finished. If finished_ is full it
        // stays active and is tried again next cycle, since its end stays at or before later cycle
        // ends.
        if (length >= 0 && segment->start + length <= cycleEnd && finished_.push(segment))
            continue;
        active_[kept++] = segment;
    }
    activeCount_ = kept;
    // The timeline advances by the cycle's frames even when nothing was mixed.
    playerTime_ = cycleEnd;
}

void AudioPlayerNode::deliver()
{
    Segment* segment = nullptr;
    // Completions run here on the delivery thread, only for segments that ended rather than were
    // dropped; deleting the segment releases its stream.
    while (finished_.pop(segment)) {
        if (!segment->dropped && segment->completion)
            segment->completion(segment->type);
        delete segment;
    }
}

} // namespace tactivo::platform
