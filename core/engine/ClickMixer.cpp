/*
 * Mixes one subdivision's scheduled clicks into a scratch buffer for one render cycle, or hands
 * that subdivision to MIDI output instead. mixSubdivision walks the track's click list, drops
 * clicks that have finished, and compacts the rest in place. For each remaining click it adds the
 * part of the click's buffer that falls inside this cycle. clickGain picks a gain when a click's
 * first sample plays, and that gain is stored on the track so later cycles of the same click reuse
 * it.
 */
#include "core/engine/ClickMixer.h"

#include <algorithm>
#include <cmath>

#include "core/engine/EngineProgram.h"
#include "core/engine/EngineRenderState.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/engine/ScheduledMIDIOutput.h"

namespace tactivo {

float ClickMixer::clickGain(EngineRenderState& render, bool isMuted, bool volumeVariation, float volumeLevel,
                            float minVolumeLevel, std::int64_t volumeVariationChance)
{
    if (isMuted)
        return 0.0f;
    if (!volumeVariation)
        return volumeLevel;
    // r is 0 to 99. With chance 30, min 0.2 and level 1.0, r = 10 gives 0.2 + 0.8 × 0.1 = 0.28,
    // while r = 50 keeps 1.0. A chance of 0 or less never varies; 100 or more always does.
    const auto r = static_cast<std::int64_t>(render.random.next32() % 100u);
    if (r < volumeVariationChance)
        return minVolumeLevel + (volumeLevel - minVolumeLevel) * static_cast<float>(r) / 100.0f;
    return volumeLevel;
}

void ClickMixer::mixSubdivision(EngineRenderState& render, std::size_t index, std::uint32_t frameCount,
                                float* scratch, double sampleTime)
{
    const EngineSubdivision& subdivision = render.program()->subdivisions[index];
    // The scratch is cleared even on the MIDI and early-return paths, so the caller always mixes
    // silence rather than stale samples.
    std::fill(scratch, scratch + EngineRenderState::scratchFrames, 0.0f);
    if (subdivision.useMIDI) {
        ScheduledMIDIOutput::sendMIDIFrames(render, index, frameCount, sampleTime);
        return;
    }

    ClickTrack* track = render.trackOf(index);
    if (!track || !track->hasStartFrames || track->clickCount == 0 || !subdivision.hasBuffers ||
        subdivision.buffers.empty())
        return;

    const double sampleRate = getGlobalSampleRate();
    // A click that started in an earlier cycle keeps the gain chosen at its first sample.
    float gain = track->hasCalculatedVolume ? track->calculatedVolume : subdivision.volumeLevel;
    const std::size_t bufferCount = subdivision.buffers.size();
    const auto frames = static_cast<std::int64_t>(std::min<std::size_t>(frameCount, EngineRenderState::scratchFrames));

    std::size_t kept = 0;
    for (std::size_t n = 0; n < track->clickCount; ++n) {
        const ClickTrack::Click click = track->clicks[n];
        const platform::PCMBuffer* buffer =
            subdivision.buffers[static_cast<std::size_t>(click.step % static_cast<std::int64_t>(bufferCount))];
        const auto width = static_cast<std::int64_t>(buffer->frameLength());
        // A click is dropped once its last frame is before this cycle, or once it started more
        // than four seconds of frames ago.
        const bool finished = click.position < sampleTime - 4.0 * sampleRate ||
                              click.position + static_cast<double>(width) <= sampleTime;
        if (finished)
            continue;
        // kept never passes n, so survivors move down in their original order without being
        // overwritten.
        track->clicks[kept++] = click;

        // How far into the click this cycle begins; it is negative when the click starts inside
        // the cycle. With position 1000 and sampleTime 900 it is -100, so scratch frame 100
        // receives sample 0.
        const auto offset = static_cast<std::int64_t>(sampleTime - click.position);  // toward zero
        if (frames == 0 || offset >= width)
            continue;
        const float* const* channels = buffer->floatChannelData();
        const float* samples = channels ? channels[0] : nullptr;
        // Stops at the cycle's end or the click's last frame, whichever comes first.
        for (std::int64_t j = 0; j < frames && j < width - offset; ++j) {
            const std::int64_t sampleIndex = offset + j;
            if (sampleIndex < 0)
                continue;
            // The gain is drawn only on the frame that plays the click's first sample, then saved
            // for the frames and cycles that follow.
            if (sampleIndex == 0) {
                gain = clickGain(render, subdivision.isMuted, subdivision.volumeVariation,
                                 subdivision.volumeLevel, subdivision.minVolumeLevel,
                                 subdivision.volumeVariationChance);
                track->calculatedVolume = gain;
                track->hasCalculatedVolume = true;
            }
            // Without channel data the gain is still recorded, but nothing is mixed.
            if (!samples)
                continue;
            const float s = gain * samples[sampleIndex];
            const float e = scratch[j];
            double mixed = static_cast<double>(s) + static_cast<double>(e);
            // Same-sign samples are combined as s + e − s·e, so 0.5 and 0.5 give 0.75 rather than
            // 1.0. Opposite signs add plainly.
            if (s > 0.0f && e > 0.0f)
                mixed -= static_cast<double>(s) * static_cast<double>(e);
            else if (s < 0.0f && e < 0.0f)
                mixed += static_cast<double>(s) * static_cast<double>(e);
            scratch[j] = static_cast<float>(mixed);
        }
    }
    // Finished clicks beyond kept are forgotten.
    track->clickCount = kept;
}

} // namespace tactivo
