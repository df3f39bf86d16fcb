/*
 * Renders the metronome into the host's output buffers. render splits each host request into
 * chunks no longer than the clamped maximum frame count and passes each chunk to renderChunk.
 * renderChunk brackets its work with the manager's begin and end render cycle, records the start
 * time and Link tempo changes as engine events, schedules clicks, mixes every subdivision layer
 * into the first buffer and copies that buffer to the rest. setSubdivisionManager publishes the
 * manager through an atomic raw pointer that the render thread reads; until one is set, output is
 * silence.
 */
#include "core/engine/TactivoAudioUnit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "core/engine/ClickMixer.h"
#include "core/engine/ClickScheduler.h"
#include "core/engine/EngineProgram.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/engine/SubdivisionManager.h"
#include "core/link/LinkTimelineSource.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/SystemLog.h"

namespace tactivo {

namespace {

void silence(float* const* buffers, std::uint32_t bufferCount, std::uint32_t offset, std::uint32_t frames)
{
    for (std::uint32_t b = 0; b < bufferCount; ++b) {
        if (buffers[b])
            std::fill(buffers[b] + offset, buffers[b] + offset + frames, 0.0f);
    }
}

using Floats = float __attribute__((vector_size(16)));
using Mask = std::int32_t __attribute__((vector_size(16)));

// One layer b joins the mix a: out = volume x s with s = a + b, pulled back by
// a x b where both have the same sign. (a + b) -/+ a x b is exact in float
// whenever it is exact in double, so float arithmetic gives the same result.
void mixLayer(float* out, const float* layer, std::uint32_t frames, float volume)
{
    std::uint32_t j = 0;
    // Four frames per step through GCC/Clang vector types; memcpy loads and stores need no
    // alignment of out or layer. Example: a = b = 0.5 gives sum 1, product 0.25 and 1 - 0.25 =
    // 0.75, while a = 0.5, b = -0.3 differ in sign, so the plain sum 0.2 is kept.
    for (; j + 4 <= frames; j += 4) {
        Floats a;
        Floats b;
        std::memcpy(&a, out + j, sizeof a);
        std::memcpy(&b, layer + j, sizeof b);
        const Floats sum = a + b;
        const Floats product = a * b;
        const Mask sameSign = product > 0.0f;
        const Mask negative = a < 0.0f;
        const Floats pulled = sum + (negative ? product : -product);
        const Floats mixed = sameSign ? pulled : sum;
        const Floats result = volume * mixed;
        std::memcpy(out + j, &result, sizeof result);
    }
    for (; j < frames; ++j) {
        const float a = out[j];
        const float b = layer[j];
        const float product = a * b;
        float mixed = a + b;
        if (product > 0.0f)
            mixed = mixed + (a < 0.0f ? product : -product);
        out[j] = volume * mixed;
    }
}

} // namespace

TactivoAudioUnit::TactivoAudioUnit() : outputFormat_(platform::AudioFormat::standard(getGlobalSampleRate(), 2))
{
    platform::Console::printLine("Default format: ");
    platform::Console::printLine(outputFormat_.description());
    // The log line keeps its "%f" form (six decimals), whatever the locale.
    char rate[64];
    const auto written =
        std::to_chars(rate, rate + sizeof rate, outputFormat_.sampleRate(), std::chars_format::fixed, 6);
    platform::SystemLog::log("audio", "Default format: " + std::string(rate, written.ptr));
}

void TactivoAudioUnit::setMaximumFramesToRender(std::uint32_t frames)
{
    // The clamp keeps each chunk within the render scratch buffer, and the floor of one keeps
    // render's chunk loop advancing; with a maximum of zero it would never get past the first
    // chunk.
    maximumFrames_.store(std::clamp<std::uint32_t>(frames, 1, EngineRenderState::scratchFrames),
                         std::memory_order_relaxed);
}

void TactivoAudioUnit::setSubdivisionManager(std::shared_ptr<SubdivisionManager> manager)
{
    // The raw pointer is taken before the move empties manager; manager_ keeps the object alive,
    // and the release store pairs with render's acquire load.
    renderManager_.store(manager.get(), std::memory_order_release);
    manager_ = std::move(manager);
}

void TactivoAudioUnit::render(double sampleTime, std::uint64_t hostTime, std::uint32_t frameCount,
                              float* const* buffers, std::uint32_t bufferCount)
{
    SubdivisionManager* manager = renderManager_.load(std::memory_order_acquire);
    if (!manager) {
        silence(buffers, bufferCount, 0, frameCount);
        return;
    }
    const std::uint32_t maximum = maximumFramesToRender();
    const double sampleRate = getGlobalSampleRate();
    for (std::uint32_t done = 0; done < frameCount;) {
        // Example: 1000 frames with a maximum of 256 are rendered as 256, 256, 256 and 232, each
        // written at offset done.
        const std::uint32_t frames = std::min(maximum, frameCount - done);
        // The chunk's host time advances by its frame offset in nanoseconds: 512 frames at 48000
        // Hz give 512 / 48000 × 1e9 ≈ 10,666,666.
        const auto hostOffset = static_cast<std::uint64_t>(static_cast<double>(done) / sampleRate * 1e9);
        renderChunk(*manager, sampleTime + done, hostTime + hostOffset, frames, buffers, bufferCount, done);
        done += frames;
    }
}

void TactivoAudioUnit::renderChunk(SubdivisionManager& manager, double sampleTime, std::uint64_t hostTime,
                                   std::uint32_t frameCount, float* const* buffers, std::uint32_t bufferCount,
                                   std::uint32_t offset)
{
    // Every return below calls endRenderCycle, so each begin is matched.
    manager.beginRenderCycle();
    EngineRenderState& render = manager.renderState();
    const EngineProgram* program = render.program();
    MetronomeState& state = render.state;
    if (!program || !state.isPlaying) {
        silence(buffers, bufferCount, offset, frameCount);
        manager.endRenderCycle();
        return;
    }

    // Only the first chunk after the flag is set stamps and reports the start sample and host
    // time; clearing the flag keeps later chunks from moving the start.
    if (render.captureFirstOutputTimestamp) {
        render.stateChanged = true;
        state.startTimestampSample = sampleTime;
        state.startTimestampHost = hostTime;
        EngineEvent event;
        event.kind = EngineEvent::Kind::firstOutputTimestamp;
        event.position = sampleTime;
        event.hostTime = hostTime;
        render.pushEvent(event);
        render.captureFirstOutputTimestamp = false;
    }
    if (program->addEvents) {
        EngineEvent event;
        event.kind = EngineEvent::Kind::furthestSample;
        event.position = sampleTime;
        render.pushEvent(event);
    }

    if (program->link) {
        LinkTimeline timeline;
        const double quantum = static_cast<double>(program->timeSignatureResolvedWithDenominators);
        if (program->link->captureTimeline(hostTime, quantum, timeline)) {
            // While the captured beat is below -1 the chunk stays silent and no clicks are
            // scheduled for it.
            if (timeline.beat < -1.0) {
                silence(buffers, bufferCount, offset, frameCount);
                manager.endRenderCycle();
                return;
            }
            const auto tempo = static_cast<float>(timeline.tempo);
            // Tempo is compared as float, so a tempoCommitted event carrying the bpm generation
            // goes out only when the float value changes.
            if (tempo != render.bpm) {
                render.bpm = tempo;
                EngineEvent event;
                event.kind = EngineEvent::Kind::tempoCommitted;
                event.bpm = tempo;
                event.d = static_cast<std::int64_t>(render.bpmGeneration);
                render.pushEvent(event);
            }
            // Samples per beat is sample rate × 60 / tempo: 120 bpm at 48000 Hz gives 24000. With
            // the beat at 3.25, the fraction 0.25 puts the current beat's start 6000 samples
            // before sampleTime.
            const double samplesPerBeat = (1.0 / (timeline.tempo / 60.0)) * getGlobalSampleRate();
            const double beatStart = sampleTime - (timeline.beat - std::floor(timeline.beat)) * samplesPerBeat;
            render.stateChanged = true;
            // A stored beat position more than one sample from that start is moved to the start of
            // the following beat; within one sample it is left alone.
            if (std::fabs(beatStart - state.currentBeatSamplePosition) > 1.0)
                state.currentBeatSamplePosition = beatStart + samplesPerBeat;
            if (state.curBeatInMeasure == -1)
                state.curBeatInMeasure = 0;
        }
    }

    // Clicks are scheduled before the buffer checks below, so scheduling advances even when there
    // is no first buffer to mix into.
    ClickScheduler::scheduleClicks(render, frameCount, sampleTime);

    const float volume = program->masterVolume;
    if (bufferCount == 0 || !buffers[0]) {
        manager.endRenderCycle();
        return;
    }
    float* out = buffers[0] + offset;
    // Mixing starts from silence: with a = 0 the product is zero, so the first layer gives volume
    // × b.
    std::fill(out, out + frameCount, 0.0f);
    float* scratch = render.scratch.data();
    render.mixedSamplesLeft = EngineRenderState::mixedSamplesPerFrame * frameCount;
    // Layers past the track map have no tables and can never sound.
    const std::size_t count = std::min(program->subdivisions.size(), EngineRenderState::maxSubdivisions);
    for (std::size_t i = 0; i < count; ++i) {
        // mixSubdivision fills scratch and returns how many leading frames sound; only those are
        // mixed.
        const std::uint32_t audible = ClickMixer::mixSubdivision(render, i, frameCount, scratch, sampleTime);
        mixLayer(out, scratch, audible, volume);
        // Where this layer is silent the rule leaves a alone; the gain still applies.
        if (volume != 1.0f) {
            for (std::uint32_t j = audible; j < frameCount; ++j)
                out[j] = volume * (out[j] + 0.0f);
        }
    }
    for (std::uint32_t b = 1; b < bufferCount; ++b) {
        if (buffers[b])
            std::copy(out, out + frameCount, buffers[b] + offset);
    }
    manager.endRenderCycle();
}

} // namespace tactivo
