#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/render/SPSCQueue.h"
#include "platform/audio/AudioNode.h"

extern "C" {
typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
}

namespace tactivo {

struct FluidSynthLibrary;

// A General MIDI synthesizer (FluidSynth, sixteen melodic channels) as a node
// of the audio graph. Notes come from the render thread through a lock-free
// ring and start on the sample they were scheduled for, to the nearest of
// FluidSynth's 64-frame blocks; program changes and all-notes-off come from
// the main thread through atomics the render picks up.
//
// The sound font (tens of megabytes) is read only when something first needs
// it (loadSoundFont()), and FluidSynth's library is opened only then; until
// then, and whenever no note sounds or waits, the node renders nothing and
// the graph takes its output as silence.
class MIDISynthNode final : public platform::AudioNode {
public:
    static constexpr std::uint32_t blockFrames = 64;

    // soundFont: absent or unreadable leaves the node silent, as does a
    // synthesizer library that cannot be opened (synthesizerError() says why;
    // empty names FluidSynth's own).
    static std::shared_ptr<MIDISynthNode> make(const std::optional<std::filesystem::path>& soundFont,
                                               std::string synthesizerLibrary = {});
    ~MIDISynthNode() override;

    std::string name() const override { return "MIDISynth"; }
    // Main thread: reads the sound font on the first call (at the graph's
    // rate); whether it is loaded. Later calls only answer.
    bool loadSoundFont();
    // Main thread: why FluidSynth's library could not be used; empty while it
    // was not needed or when it loaded.
    const std::string& synthesizerError() const { return synthesizerError_; }
    // Any thread: whether the sound font was read, without reading it.
    bool isSoundFontLoaded() const;
    // Main thread: whether the sound font is loaded, loading it first.
    bool hasSoundFont() { return loadSoundFont(); }
    // Whether the sound font has this melodic program (loading it first).
    bool hasProgram(std::uint8_t program);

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
    bool renderIfAudible(const platform::AudioTime& time, std::uint32_t frames, float* const* buffers,
                         std::uint32_t channelCount) override;
    bool overwritesOutput() const override { return true; }
    void prepareToRender(std::uint32_t maximumFrames) override;

private:
    struct Event {
        std::uint64_t frame = 0; // on the node's own frame count
        std::uint8_t status = 0;
        std::uint8_t data1 = 0;
        std::uint8_t data2 = 0;
    };

    MIDISynthNode() = default;
    bool openSynthesizerLibrary();
    bool makeSynth(double sampleRate);
    void apply(fluid_synth_t* synth, const Event& event);
    void applyMainThreadRequests(fluid_synth_t* synth);

    std::optional<std::filesystem::path> soundFont_;
    std::string synthesizerLibrary_;
    std::string synthesizerError_;             // under loadMutex_
    const FluidSynthLibrary* fluid_ = nullptr; // set before the first synthesizer is published
    fluid_settings_t* settings_ = nullptr;
    std::mutex loadMutex_;   // main side: one load at a time
    bool loadTried_ = false; // under loadMutex_
    std::atomic<fluid_synth_t*> synth_{nullptr};
    std::vector<fluid_synth_t*> retired_; // replaced while a render might still use them
    std::atomic<int> soundFontID_{-1};
    std::atomic<double> sampleRate_{48000.0};

    SPSCQueue<Event> ring_{1024};
    std::array<Event, 1024> pending_{};
    std::size_t pendingCount_ = 0;
    std::atomic<std::uint64_t> framesRendered_{0};
    std::atomic<double> latency_{0.0};
    std::array<std::atomic<int>, 16> programs_{};
    std::array<std::atomic<int>, 16> currentPrograms_{};
    std::atomic<bool> allNotesOff_{false};
    std::vector<float> scratch_;

    // Render thread: the synthesizer last rendered with, the node's frame
    // count when it was first used, and the frames it has written since.
    // Silent stretches are skipped; before writing again it is brought to
    // the block phase it would have had had they been written.
    fluid_synth_t* rendering_ = nullptr;
    std::uint64_t adoptedAt_ = 0;
    std::uint64_t synthFrames_ = 0;
};

} // namespace tactivo
