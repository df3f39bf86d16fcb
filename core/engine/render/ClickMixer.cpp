#include "core/engine/render/ClickMixer.h"

#include <algorithm>
#include <cmath>

#include "core/engine/render/EngineProgram.h"
#include "core/engine/render/EngineRenderState.h"
#include "core/engine/render/MixRules.h"

namespace tactivo {

namespace {

constexpr double distanceLimit = 9.0e18; // inside the 64-bit integer range

} // namespace

std::uint32_t ClickMixer::mixSubdivision(EngineRenderState& render, std::size_t index, std::uint32_t frameCount,
                                         float* scratch, double sampleTime)
{
    const std::uint32_t written = plan(render, index, frameCount, sampleTime, render.mixPlan);
    execute(render.mixPlan, scratch, 0, written);
    return written;
}

std::uint32_t ClickMixer::plan(EngineRenderState& render, std::size_t index, std::uint32_t frameCount,
                               double sampleTime, MixPlan& plan)
{
    plan.written = 0;
    plan.stepCount = 0;
    const EngineSubdivision& subdivision = render.program()->subdivisions[index];
    const auto frames = static_cast<std::int64_t>(std::min<std::size_t>(frameCount, EngineRenderState::scratchFrames));
    if (subdivision.layer().midiProperties.useMIDI)
        return 0;

    ClickTrack* track = render.trackOf(index);
    if (!track || !track->hasStartFrames || track->clickCount == 0 || !subdivision.hasBuffers ||
        subdivision.buffers.empty())
        return 0;

    const double sampleRate = render.sampleRate;
    float gain = track->hasCalculatedVolume ? track->calculatedVolume : subdivision.layer().volumeLevel;
    const std::size_t bufferCount = subdivision.buffers.size();
    // Frames from here on hold nothing yet: a click there is stored, not mixed.
    std::int64_t written = 0;
    const auto add = [&plan](MixPlan::Kind kind, const float* samples, float stepGain, std::int64_t from,
                             std::int64_t to) {
        plan.steps[plan.stepCount++] = {samples, stepGain, static_cast<std::uint32_t>(from),
                                        static_cast<std::uint32_t>(to), kind};
    };

    std::size_t kept = 0;
    for (std::size_t n = 0; n < track->clickCount; ++n) {
        const ClickTrack::Click click = track->clicks[n];
        // The distance is truncated to a frame count below; one that is not
        // finite or does not fit one places no click and is dropped.
        const double distance = sampleTime - click.position;
        if (!(distance > -distanceLimit && distance < distanceLimit))
            continue;
        // A negative step (from a negative click rate) still picks a sound.
        const auto sounds = static_cast<std::int64_t>(bufferCount);
        const std::int64_t slot = ((click.step % sounds) + sounds) % sounds;
        const platform::PCMBuffer* buffer = subdivision.buffers[static_cast<std::size_t>(slot)];
        const auto width = static_cast<std::int64_t>(buffer->frameLength());
        const bool finished =
            click.position < sampleTime - 4.0 * sampleRate || click.position + static_cast<double>(width) <= sampleTime;
        if (finished)
            continue;
        track->clicks[kept++] = click;

        // The click's sample at the cycle's first frame. Its first sample
        // plays at the last frame at or before its position, whichever cycle
        // holds that frame, so the distance rounds up in every cycle (toward
        // zero, a click at a fractional position would go on one sample late
        // in each cycle after the one it starts in).
        const auto offset = static_cast<std::int64_t>(std::ceil(distance));
        if (frames == 0 || offset >= width)
            continue;
        const std::int64_t first = std::max<std::int64_t>(0, -offset);
        const std::int64_t end = std::min(frames, width - offset);
        if (first >= end)
            continue;
        if (offset + first == 0) {
            gain = subdivision.clickGain(render.random);
            track->calculatedVolume = gain;
            track->hasCalculatedVolume = true;
        }
        const float* const* channels = buffer->floatChannelData();
        if (!channels)
            continue;
        const auto span = static_cast<std::size_t>(end - first);
        if (span > render.mixedSamplesLeft) {
            ++render.droppedClicks;
            continue;
        }
        render.mixedSamplesLeft -= span;
        const std::int64_t overlapEnd = std::min(end, written);
        if (first < overlapEnd)
            add(MixPlan::Kind::pull, channels[0] + (offset + first), gain, first, overlapEnd);
        // Past what earlier clicks wrote there is nothing to mix with: fill
        // the gap with silence and store.
        if (first > written)
            add(MixPlan::Kind::silence, nullptr, 0.0f, written, first);
        const std::int64_t aloneFrom = std::max(first, overlapEnd);
        if (aloneFrom < end)
            add(MixPlan::Kind::store, channels[0] + (offset + aloneFrom), gain, aloneFrom, end);
        written = std::max(written, end);
    }
    track->clickCount = kept;
    plan.written = static_cast<std::uint32_t>(written);
    return plan.written;
}

void ClickMixer::execute(const MixPlan& plan, float* scratch, std::uint32_t from, std::uint32_t to)
{
    const MixRules::Instructions instructions = MixRules::widest();
    for (std::size_t s = 0; s < plan.stepCount; ++s) {
        const MixPlan::Step& step = plan.steps[s];
        const std::uint32_t first = std::max(step.from, from);
        const std::uint32_t end = std::min(step.to, to);
        if (first >= end)
            continue;
        const auto count = static_cast<std::int64_t>(end - first);
        if (step.kind == MixPlan::Kind::silence) {
            std::fill(scratch + first, scratch + end, 0.0f);
            continue;
        }
        // Only a click's step has samples to offset (silence holds none).
        const float* samples = step.samples + (first - step.from);
        if (step.kind == MixPlan::Kind::pull)
            MixRules::pullClick(scratch + first, samples, step.gain, count, instructions);
        else
            MixRules::storeClick(scratch + first, samples, step.gain, count, instructions);
    }
}

void ClickMixer::fold(float* out, const float* layer, std::uint32_t layerFrames, std::uint32_t frames, float volume)
{
    MixRules::mixLayer(out, layer, layerFrames, volume, MixRules::widest());
    // Where this layer is silent the rule leaves a alone; the gain still applies.
    if (volume != 1.0f) {
        for (std::uint32_t j = layerFrames; j < frames; ++j)
            out[j] = volume * (out[j] + 0.0f);
    }
}

} // namespace tactivo
