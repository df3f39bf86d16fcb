/*
 * Test helpers for click timing: beatPositions lists the frames where metronome beats start,
 * onsets finds where a captured signal rises out of quiet, and ImpulseSource is a render source
 * that writes 1.0 on every buffer at each listed position that falls inside a render call. While
 * it renders, ImpulseSource also records how it was driven: the call count, breaks in sample time,
 * the first sample and host time, the largest cycle and the calling thread. Tests read these back
 * through the accessors once rendering has stopped.
 */
#pragma once

// A render source for graph and device tests: a unit impulse on every
// channel at known sample positions (a metronome's beat onsets), so a
// capture can be checked sample by sample against where the clicks belong.

#include "platform/audio/AudioRenderSource.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace tactivo::testing {

// Beat k of a metronome at bpm starts at floor(k x 60 / bpm x rate).
inline std::vector<std::int64_t> beatPositions(double bpm, double rate, std::int64_t untilFrame)
{
    std::vector<std::int64_t> positions;
    for (std::int64_t k = 0;; ++k) {
        // Each position is computed from k directly, not by adding a step, so rounding never
        // builds up. At 130 bpm and 48000 Hz a beat is 22153.85 frames long, which gives 0, 22153,
        // 44307.
        auto position = static_cast<std::int64_t>(std::floor(static_cast<double>(k) * 60.0 / bpm * rate));
        if (position >= untilFrame)
            return positions;
        positions.push_back(position);
    }
}

// Frames where the signal rises above threshold after at least `gap` quiet frames.
inline std::vector<std::int64_t> onsets(const float* samples, std::int64_t count, float threshold = 0.25f,
                                        std::int64_t gap = 64)
{
    std::vector<std::int64_t> found;
    // Starting the count at gap lets a loud sample at index 0 count as an onset. Every loud sample
    // resets the count, so the swings of one burst give a single onset as long as its quiet dips
    // are shorter than gap.
    std::int64_t quiet = gap;
    for (std::int64_t i = 0; i < count; ++i) {
        if (std::fabs(samples[i]) > threshold) {
            if (quiet >= gap)
                found.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

class ImpulseSource : public platform::AudioRenderSource {
public:
    ImpulseSource(double rate, std::vector<std::int64_t> positions, std::uint32_t channels = 2)
        : rate_(rate), channels_(channels), positions_(std::move(positions))
    { }

    platform::AudioFormat outputFormat() const override { return platform::AudioFormat::standard(rate_, channels_); }
    std::uint32_t maximumFramesToRender() const override { return maximumFrames_; }
    void setMaximumFramesToRender(std::uint32_t frames) override { maximumFrames_ = frames; }
    void render(double sampleTime, std::uint64_t hostTime, std::uint32_t frames, float* const* buffers,
                std::uint32_t bufferCount) override
    {
        auto start = static_cast<std::int64_t>(sampleTime);
        if (calls_.load() == 0) {
            firstSampleTime_ = sampleTime;
            firstHostTime_ = hostTime;
        } else if (start != expectedNext_) {
            gaps_.fetch_add(1);
        }
        expectedNext_ = start + frames;
        largestCycle_ = std::max(largestCycle_.load(), frames);
        renderThread_ = std::this_thread::get_id();
        // Only the impulse samples are written, and every other sample is left as the caller
        // supplied it. A position of 22050 in a cycle that starts at 22016 lands at index 34 of
        // each buffer, up to bufferCount.
        for (std::int64_t position : positions_)
            if (position >= start && position < start + frames)
                for (std::uint32_t c = 0; c < bufferCount; ++c)
                    buffers[c][position - start] = 1.0f;
        calls_.fetch_add(1);
    }
    void reset() override { resets_.fetch_add(1); }

    int calls() const { return calls_.load(); }
    int gaps() const { return gaps_.load(); }
    int resets() const { return resets_.load(); }
    double firstSampleTime() const { return firstSampleTime_; }
    std::uint64_t firstHostTime() const { return firstHostTime_; }
    std::uint32_t largestCycle() const { return largestCycle_.load(); }
    std::thread::id renderThread() const { return renderThread_; }

private:
    double rate_;
    std::uint32_t channels_;
    std::vector<std::int64_t> positions_;
    std::uint32_t maximumFrames_ = 4096;
    std::atomic<int> calls_{0};
    std::atomic<int> gaps_{0};
    std::atomic<int> resets_{0};
    std::atomic<std::uint32_t> largestCycle_{0};
    std::int64_t expectedNext_ = 0;
    double firstSampleTime_ = -1.0;
    std::uint64_t firstHostTime_ = 0;
    std::thread::id renderThread_;
};

} // namespace tactivo::testing
