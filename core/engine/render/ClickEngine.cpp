/*
 * Renders one metronome instance's clicks for a host call by splitting the call into pieces of at
 * most maximumFrames. For each piece it takes the main side's hand-over and stamps the first
 * audible output, then follows Link when the program has a session. It then schedules clicks and
 * mixes every subdivision layer into the first channel, which is copied to the others. MIDI layers
 * send notes instead of mixing. Offline, a pool may write the samples while planning stays on the
 * render thread in layer order.
 */
#include "core/engine/render/ClickEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/engine/render/ClickMixer.h"
#include "core/engine/render/ClickScheduler.h"
#include "core/engine/render/EngineHandOver.h"
#include "core/engine/render/EngineProgram.h"
#include "core/engine/render/OfflineMixPool.h"
#include "core/engine/render/ScheduledMIDIOutput.h"
#include "core/engine/render/LinkTimelineSource.h"

namespace tactivo {

namespace {

// Zeroes frames samples from offset in every non-null channel; offset plus frames must lie inside
// each buffer.
void silence(float* const* buffers, std::uint32_t bufferCount, std::uint32_t offset, std::uint32_t frames)
{
    for (std::uint32_t b = 0; b < bufferCount; ++b) {
        if (buffers[b])
            std::fill(buffers[b] + offset, buffers[b] + offset + frames, 0.0f);
    }
}

// Follows a connected Link session: takes its tempo and moves the next beat
// onto the session's beat grid. False when the session's beat has not begun
// (the cycle is silent).
bool followLink(EngineRenderState& render, const EngineProgram& program, double sampleTime, std::uint64_t hostTime)
{
    LinkTimeline timeline;
    const double quantum = static_cast<double>(program.metronome().timeSignatureResolvedWithDenominators());
    if (!program.link->captureTimeline(hostTime, quantum, timeline))
        return true;
    if (timeline.beat < -1.0)
        return false;
    MetronomeState& state = render.state;
    const auto tempo = static_cast<float>(timeline.tempo);
    // Only a change of tempo pushes an event, so a steady session commits its tempo once.
    if (tempo != render.bpm) {
        render.bpm = tempo;
        // Played as Link has it; the metronome shows it as the peer set it.
        render.pushEvent(
            EngineEvent::TempoCommitted{static_cast<float>(linkTempoAsSet(timeline.tempo)), render.bpmGeneration});
    }
    // At 120 BPM and 48000 Hz, one beat is 0.5 s, or 24000 samples.
    const double samplesPerBeat = (1.0 / (timeline.tempo / 60.0)) * render.sampleRate;
    // The start of the current beat: at beat 3.25 and sample time 100000, it is 100000 - 0.25 *
    // 24000 = 94000.
    const double beatStart = sampleTime - (timeline.beat - std::floor(timeline.beat)) * samplesPerBeat;
    render.stateChanged = true;
    // The next beat is moved only when the grid is off by more than one sample, so rounding does
    // not re-place it each cycle. It goes one beat past beatStart, for example 118000.
    if (std::fabs(beatStart - state.currentBeatSamplePosition) > 1.0)
        state.currentBeatSamplePosition = beatStart + samplesPerBeat;
    if (state.curBeatInMeasure == -1)
        state.curBeatInMeasure = 0;
    return true;
}

// The cycle's layers as the render loop below mixes them, with their sample
// work handed to the pool: every layer planned in order (the MIDI ones sent
// in their places), so each decision and random draw comes as it would.
void mixOnPool(EngineRenderState& render, OfflineMixPool& pool, std::size_t count, std::uint32_t frames,
               double sampleTime, float* const* buffers, std::uint32_t bufferCount, std::uint32_t offset)
{
    const EngineProgram& program = *render.program();
    pool.beginPiece(buffers, bufferCount, offset, frames, program.masterVolume);
    for (std::size_t i = 0; i < count; ++i) {
        // Every layer, MIDI or not, calls addLayer exactly once and in index order.
        if (program.subdivisions[i].layer().midiProperties.useMIDI) {
            ScheduledMIDIOutput::sendMIDIFrames(render, i, frames, sampleTime);
            pool.addLayer(nullptr, 0);
            continue;
        }
        MixPlan& plan = pool.plan();
        const std::uint32_t layerFrames = ClickMixer::plan(render, i, frames, sampleTime, plan);
        pool.addLayer(plan.stepCount > 0 ? &plan : nullptr, layerFrames);
    }
    pool.endPiece();
}

} // namespace

ClickEngine::ClickEngine(EngineHandOver& handOver, double sampleRate)
    : handOver_(handOver), render_(std::make_unique<EngineRenderState>(sampleRate))
{ }

ClickEngine::~ClickEngine() = default;

void ClickEngine::beginOfflineMixing(unsigned threads, std::function<void()> alongside)
{
    if (threads == 0)
        threads = OfflineMixPool::threadsForThisMachine();
    // The old pool is ended before a new one is made, so two pools never run together. With one
    // thread none is kept, and render mixes on its own thread.
    offlinePool_.reset();
    if (threads > 1)
        offlinePool_ = std::make_unique<OfflineMixPool>(threads, std::move(alongside));
}

void ClickEngine::endOfflineMixing()
{
    offlinePool_.reset();
}

void ClickEngine::setMaximumFrames(std::uint32_t frames)
{
    // For example, 0 becomes 1 and anything above scratchFrames becomes scratchFrames.
    maximumFrames_.store(std::clamp<std::uint32_t>(frames, 1, EngineRenderState::scratchFrames),
                         std::memory_order_relaxed);
}

void ClickEngine::setSampleRate(double sampleRate)
{
    // Only the tempo, its generation and the random source carry over; everything counted in
    // samples starts afresh.
    auto fresh = std::make_unique<EngineRenderState>(sampleRate);
    fresh->bpm = render_->bpm;
    fresh->bpmGeneration = render_->bpmGeneration;
    fresh->random = render_->random;
    render_ = std::move(fresh);
}

void ClickEngine::render(double sampleTime, std::uint64_t hostTime, std::uint32_t frames, float* const* buffers,
                         std::uint32_t bufferCount)
{
    const std::uint32_t maximum = maximumFrames();
    const double sampleRate = render_->sampleRate;
    // A call of one piece has nothing to mix beside it.
    OfflineMixPool* pool = frames > maximum ? offlinePool_.get() : nullptr;
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t piece = std::min(maximum, frames - done);
        // Host time advances at 1e9 per second of frames already done: 2048 frames at 48000 Hz add
        // 42666666.
        const auto hostOffset = static_cast<std::uint64_t>(static_cast<double>(done) / sampleRate * 1e9);
        renderPiece(sampleTime + done, hostTime + hostOffset, piece, buffers, bufferCount, done, pool);
        done += piece;
    }
    // The pool's pieces are written before the call returns.
    if (pool)
        pool->finish();
}

void ClickEngine::scheduleClicks(std::uint32_t frames, double sampleTime)
{
    handOver_.beginCycle(*render_);
    // No output is timed here, so the cycle is marked at host time 0.
    render_->markCycleStart(0);
    ClickScheduler::scheduleClicks(*render_, frames, sampleTime);
    handOver_.reportState(*render_);
}

void ClickEngine::renderPiece(double sampleTime, std::uint64_t hostTime, std::uint32_t frames, float* const* buffers,
                              std::uint32_t bufferCount, std::uint32_t offset, OfflineMixPool* pool)
{
    EngineRenderState& render = *render_;
    handOver_.beginCycle(render, pool);
    render.markCycleStart(hostTime);
    const EngineProgram* program = render.program();
    MetronomeState& state = render.state;
    bool audible = program && state.isPlaying;

    // The flag is cleared once it is used, so only the first audible piece records the start
    // timestamps.
    if (audible && render.captureFirstOutputTimestamp) {
        render.stateChanged = true;
        state.startTimestampSample = sampleTime;
        state.startTimestampHost = hostTime;
        render.pushEvent(EngineEvent::FirstOutputTimestamp{sampleTime, hostTime});
        render.captureFirstOutputTimestamp = false;
    }
    // This event is pushed before Link is consulted, so a cycle that Link then silences still
    // reports its sample.
    if (audible && program->addEvents)
        render.pushEvent(EngineEvent::FurthestSample{sampleTime});
    if (audible && program->link)
        audible = followLink(render, *program, sampleTime, hostTime);

    if (!audible) {
        silence(buffers, bufferCount, offset, frames);
    } else {
        ClickScheduler::scheduleClicks(render, frames, sampleTime);
        // This sets the piece's mixing budget; ClickMixer::plan drops and counts any click whose
        // span would exceed what is left.
        render.mixedSamplesLeft = EngineRenderState::mixedSamplesPerFrame * frames;
        // Layers past the track map have no tables and can never sound.
        const std::size_t count = std::min(program->subdivisions.size(), EngineRenderState::maxSubdivisions);
        // With no usable first channel nothing is mixed, though the clicks were still scheduled
        // above.
        if (bufferCount > 0 && buffers[0] && pool) {
            mixOnPool(render, *pool, count, frames, sampleTime, buffers, bufferCount, offset);
        } else if (bufferCount > 0 && buffers[0]) {
            // The layers are summed into channel 0, which then serves as the mono mix for every
            // channel.
            float* out = buffers[0] + offset;
            std::fill(out, out + frames, 0.0f);
            float* scratch = render.scratch.data();
            const float volume = program->masterVolume;
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t layerFrames = 0;
                if (program->subdivisions[i].layer().midiProperties.useMIDI)
                    ScheduledMIDIOutput::sendMIDIFrames(render, i, frames, sampleTime);
                else
                    layerFrames = ClickMixer::mixSubdivision(render, i, frames, scratch, sampleTime);
                ClickMixer::fold(out, scratch, layerFrames, frames, volume);
            }
            // Channel 0 is copied to each other non-null channel, so all channels carry the same
            // samples.
            for (std::uint32_t b = 1; b < bufferCount; ++b) {
                if (buffers[b])
                    std::copy(out, out + frames, buffers[b] + offset);
            }
        }
    }
    // State is reported after every piece, including silent ones.
    handOver_.reportState(render);
}

} // namespace tactivo
