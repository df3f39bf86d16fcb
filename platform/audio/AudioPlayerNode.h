#pragma once

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioFileStreamReader.h"
#include "platform/audio/AudioNode.h"
#include "platform/audio/SingleProducerQueue.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tactivo::platform {

class AudioFrameStream;

enum class AudioPlayerNodeCompletionCallbackType {
    dataConsumed,
    dataRendered,
    dataPlayedBack,
};

// Plays scheduled files. The player's own timeline starts at 0 with play()
// and advances while it plays; a file is scheduled at a sample time of that
// timeline (negative: the file's first frames are skipped). Completions run
// on the engine's delivery thread once the file's last frame has been
// rendered, never on the render thread.
//
// A streamed file plays from a ring of fixed size that a reader thread of
// its own keeps filled, so a take of any length plays in bounded memory (a
// decoded AudioFile from a ring that holds it whole). When the reader falls
// behind, the player plays silence there and counts an underrun, keeping
// its time; offline rendering waits for the reader instead.
class AudioPlayerNode : public AudioNode {
public:
    using Completion = std::function<void(AudioPlayerNodeCompletionCallbackType type)>;
    static constexpr std::size_t maximumScheduled = 16;
    // The ring a streamed file plays from (about 1.4 s at 48 kHz).
    static constexpr std::uint32_t streamRingFrames = 1u << 16;

    static std::shared_ptr<AudioPlayerNode> make();
    ~AudioPlayerNode() override;

    std::string name() const override { return "AVAudioPlayerNode"; }
    AudioFormat outputFormat(std::uint32_t bus = 0) const override;

    // Reads the whole file from its first frame and converts it to the
    // node's output rate. `when` counts at its own sampleRate (the file's
    // when 0). False with an error when the file cannot be read or too many
    // files are waiting.
    bool scheduleFile(AudioFile& file, std::optional<AudioTime> when, AudioPlayerNodeCompletionCallbackType type,
                      Completion completion, std::string& error);
    // Streams the file from its first frame, converted to the node's output
    // rate as it is read; `when` as above. The ring is filled before this
    // returns. False with an error when the file cannot be converted or too
    // many files are waiting.
    bool scheduleFile(std::unique_ptr<AudioFileStreamReader> file, std::optional<AudioTime> when,
                      AudioPlayerNodeCompletionCallbackType type, Completion completion, std::string& error);
    void play();
    // Stops playing and drops every scheduled file without calling its
    // completion; the timeline starts again at 0 with the next play().
    void stop();
    void pause();
    bool isPlaying() const { return playing_.load(std::memory_order_acquire); }
    void reset() override { stop(); }

    // Frames of audio the node keeps in memory for the files it holds.
    std::uint64_t heldFrames() const;
    // Whether every file it holds has `frames` frames read ahead, or has
    // been read to its end.
    bool isReadAhead(std::uint32_t frames) const;
    // Render cycles in which a file's frames were not read in time.
    std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

protected:
    AudioPlayerNode() = default;
    void render(const AudioTime& time, std::uint32_t frames, float* const* buffers,
                std::uint32_t channelCount) override;
    void deliver() override;
    bool delivers() const override { return true; }
    void prepareToRender(std::uint32_t maximumFrames) override;

private:
    struct Segment {
        std::shared_ptr<AudioFrameStream> stream;
        std::int64_t start = 0;
        AudioPlayerNodeCompletionCallbackType type = AudioPlayerNodeCompletionCallbackType::dataPlayedBack;
        Completion completion;
        bool dropped = false;
    };

    bool schedule(std::unique_ptr<AudioFrameSource> source, std::uint32_t ringFrames, std::int64_t start,
                  AudioPlayerNodeCompletionCallbackType type, Completion completion, std::string& error);
    std::int64_t startFrame(const std::optional<AudioTime>& when) const;
    bool engineRenders() const;
    void dropAll();

    std::atomic<bool> playing_{false};
    std::atomic<bool> stopRequested_{false};
    // Set with the engine's render plan: offline renders wait for readers.
    std::atomic<bool> waitForReaders_{false};
    std::atomic<std::uint64_t> underruns_{0};
    // The streams of the segments alive, for the accessors (never the render thread).
    mutable std::mutex streamsMutex_;
    std::vector<std::weak_ptr<const AudioFrameStream>> streams_;
    // Render thread only.
    std::int64_t playerTime_ = 0;
    std::array<Segment*, maximumScheduled> active_{};
    std::size_t activeCount_ = 0;
    SingleProducerQueue<Segment*, maximumScheduled> pending_;
    SingleProducerQueue<Segment*, maximumScheduled * 2> finished_;
};

} // namespace tactivo::platform
