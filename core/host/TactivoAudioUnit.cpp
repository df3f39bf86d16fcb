/*
 * Fixes the unit's stereo output format when it is built and passes each host render call to the
 * click engine of the attached subdivision manager. The engine pointer is published atomically, so
 * the render thread reads it without a lock. The frame limit is stored in the unit and pushed to
 * whichever engine is attached, whether the limit or the manager changes.
 */
#include "core/host/TactivoAudioUnit.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "core/engine/render/ClickEngine.h"
#include "core/engine/GlobalSampleRate.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/SystemLog.h"

namespace tactivo {

TactivoAudioUnit::TactivoAudioUnit() : TactivoAudioUnit(getGlobalSampleRate())
{ }

TactivoAudioUnit::TactivoAudioUnit(double sampleRate) : outputFormat_(platform::AudioFormat::standard(sampleRate, 2))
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
    // Zero becomes 1, and anything above the engine's scratch length becomes that length, so the
    // stored limit always fits the scratch buffer.
    frames = std::clamp<std::uint32_t>(frames, 1, EngineRenderState::scratchFrames);
    maximumFrames_.store(frames, std::memory_order_relaxed);
    if (ClickEngine* engine = engine_.load(std::memory_order_acquire))
        engine->setMaximumFrames(frames);
}

void TactivoAudioUnit::setSubdivisionManager(std::shared_ptr<SubdivisionManager> manager)
{
    // A null manager detaches the engine, and render then outputs silence.
    ClickEngine* engine = manager ? &manager->engine() : nullptr;
    // The limit is applied before the release store below, so the render thread never picks up
    // this engine while it still has an old limit.
    if (engine)
        engine->setMaximumFrames(maximumFramesToRender());
    engine_.store(engine, std::memory_order_release);
    manager_ = std::move(manager);
}

void TactivoAudioUnit::render(double sampleTime, std::uint64_t hostTime, std::uint32_t frameCount,
                              float* const* buffers, std::uint32_t bufferCount)
{
    ClickEngine* engine = engine_.load(std::memory_order_acquire);
    // With no engine attached, each non-null channel buffer is zeroed rather than left holding
    // whatever the host passed in.
    if (!engine) {
        for (std::uint32_t b = 0; b < bufferCount; ++b) {
            if (buffers[b])
                std::fill(buffers[b], buffers[b] + frameCount, 0.0f);
        }
        return;
    }
    engine->render(sampleTime, hostTime, frameCount, buffers, bufferCount);
}

} // namespace tactivo
