#pragma once

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioNode.h"
#include "platform/audio/SingleProducerQueue.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tactivo::platform {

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
class AudioPlayerNode : public AudioNode {
public:
    using Completion = std::function<void(AudioPlayerNodeCompletionCallbackType type)>;
    static constexpr std::size_t maximumScheduled = 16;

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
    void play();
    // Stops playing and drops every scheduled file without calling its
    // completion; the timeline starts again at 0 with the next play().
    void stop();
    void pause();
    bool isPlaying() const { return playing_.load(std::memory_order_acquire); }
    void reset() override { stop(); }

protected:
    AudioPlayerNode() = default;
    void render(const AudioTime& time, std::uint32_t frames, float* const* buffers,
                std::uint32_t channelCount) override;
    void deliver() override;
    bool delivers() const override { return true; }

private:
    struct Segment {
        std::shared_ptr<PCMBuffer> audio;
        std::int64_t start = 0;
        AudioPlayerNodeCompletionCallbackType type = AudioPlayerNodeCompletionCallbackType::dataPlayedBack;
        Completion completion;
        bool dropped = false;
    };

    bool engineRenders() const;
    void dropAll();

    std::atomic<bool> playing_{false};
    std::atomic<bool> stopRequested_{false};
    // Render thread only.
    std::int64_t playerTime_ = 0;
    std::array<Segment*, maximumScheduled> active_{};
    std::size_t activeCount_ = 0;
    SingleProducerQueue<Segment*, maximumScheduled> pending_;
    SingleProducerQueue<Segment*, maximumScheduled * 2> finished_;
};

} // namespace tactivo::platform
