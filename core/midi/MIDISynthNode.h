#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/SPSCQueue.h"
#include "platform/audio/AudioNode.h"

extern "C" {
typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
}

namespace tactivo {

// A General MIDI synthesizer (FluidSynth, sixteen melodic channels) as a node
// of the audio graph. Notes come from the render thread through a lock-free
// ring and start on the sample they were scheduled for, to the nearest of
// FluidSynth's 64-frame blocks; program changes and all-notes-off come from
// the main thread through atomics the render picks up.
class MIDISynthNode final : public platform::AudioNode {
public:
    static constexpr std::uint32_t blockFrames = 64;

    // soundFont: absent or unreadable leaves the node silent.
    static std::shared_ptr<MIDISynthNode> make(const std::optional<std::filesystem::path>& soundFont);
    ~MIDISynthNode() override;

    std::string name() const override { return "MIDISynth"; }
    bool hasSoundFont() const { return soundFontID_ >= 0; }
    // Whether the sound font has this melodic program.
    bool hasProgram(std::uint8_t program) const;

    // Render thread. delay counts from the start of the cycle being rendered.
    void post(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, double delay);

    // Main thread.
    void programChange(std::uint8_t channel, std::uint8_t program);
    void allNotesOff();
    void setOutputLatency(double seconds) { latency_.store(seconds, std::memory_order_relaxed); }

    void reset() override;

protected:
    void render(const platform::AudioTime& time, std::uint32_t frames, float* const* buffers,
                std::uint32_t channelCount) override;
    void prepareToRender(std::uint32_t maximumFrames) override;

private:
    struct Event {
        std::uint64_t frame = 0; // on the node's own frame count
        std::uint8_t status = 0;
        std::uint8_t data1 = 0;
        std::uint8_t data2 = 0;
    };

    MIDISynthNode() = default;
    bool makeSynth(double sampleRate);
    void apply(const Event& event);
    void applyMainThreadRequests();

    std::optional<std::filesystem::path> soundFont_;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    std::vector<fluid_synth_t*> retired_; // replaced while a render might still use them
    int soundFontID_ = -1;
    double sampleRate_ = 0.0;

    SPSCQueue<Event> ring_{1024};
    std::array<Event, 1024> pending_{};
    std::size_t pendingCount_ = 0;
    std::atomic<std::uint64_t> framesRendered_{0};
    std::atomic<double> latency_{0.0};
    std::array<std::atomic<int>, 16> programs_{};
    std::array<int, 16> currentPrograms_{};
    std::atomic<bool> allNotesOff_{false};
    std::vector<float> scratch_;
};

} // namespace tactivo
