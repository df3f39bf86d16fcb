/*
 * Gives tests a C function table that drives one instance without a UI. Each function casts the
 * LV2_Handle to its `PluginInstance` and gets `bridge()`, which makes the engine side on first
 * use. It then runs its step synchronously on the main queue. `loadMetronome` returns 1 when the
 * metronome cannot be read and 0 otherwise.
 */
#include "auext/lv2/PluginTestInterface.h"

#include <cstring>
#include <exception>
#include <string>

#include "auext/lv2/PluginInstance.h"
#include "core/engine/SubdivisionManager.h"
#include "core/host/MetronomeToAuV3Bridge.h"
#include "core/model/Metronome.h"
#include "core/storage/ItemFileReader.h"
#include "platform/foundation/DispatchQueue.h"

namespace tactivo::lv2 {

namespace {

PluginInstance& instanceOf(LV2_Handle handle)
{
    return *static_cast<PluginInstance*>(handle);
}

// Work queued so far on the main queue and the sound decoders, and what
// that work queued in turn, has run.
void drain()
{
    // Waits alternate between the two queues, so work that one posts to the other is caught. Three
    // rounds cover only that many hand-offs.
    for (int round = 0; round < 3; ++round) {
        platform::DispatchQueue::global(platform::QualityOfService::background).waitUntilIdle();
        platform::DispatchQueue::main().waitUntilIdle();
    }
}

int loadMetronome(LV2_Handle handle, const char* name)
{
    Metronome metronome;
    try {
        // A null name or "default" and "midi" pick built-in metronomes; any other name is read as
        // a file.
        if (!name || std::strcmp(name, "default") == 0)
            metronome = Metronome::defaultMetronome();
        else if (std::strcmp(name, "midi") == 0)
            metronome = Metronome::MIDIdefaultMetronome();
        else
            metronome = ItemFileReader::read(
                name, [](const platform::PropertyList& value) { return Metronome::decode(value); });
    } catch (const std::exception&) {
        // A read or decode failure returns before `bridge()`, so no engine thread is made.
        return 1;
    }
    auto bridge = instanceOf(handle).bridge();
    // `setMetronome` must run on the main queue's thread.
    platform::DispatchQueue::main().sync(
        [&] { PluginInstance::setMetronome(bridge->subdivisionManager(), std::move(metronome), false); });
    // The sounds that `setMetronome` set loading are in place before this returns.
    drain();
    return 0;
}

void start(LV2_Handle handle)
{
    auto bridge = instanceOf(handle).bridge();
    platform::DispatchQueue::main().sync([&] { bridge->start(MetronomeInputType::none, false, -1, -1); });
}

void stop(LV2_Handle handle)
{
    auto bridge = instanceOf(handle).bridge();
    platform::DispatchQueue::main().sync([&] { bridge->stop(); });
}

void drainMainQueue(LV2_Handle)
{
    drain();
}

int isPlaying(LV2_Handle handle)
{
    auto bridge = instanceOf(handle).bridge();
    bool playing = false;
    // Read on the main queue, where the manager's state lives.
    platform::DispatchQueue::main().sync([&] { playing = bridge->subdivisionManager().metronomeState().isPlaying; });
    return playing ? 1 : 0;
}

// Positional: the order must match the struct's fields.
const TactivoLV2TestInterface interface {
    &loadMetronome, &start, &stop, &drainMainQueue, &isPlaying
};

} // namespace

const TactivoLV2TestInterface* testInterface()
{
    return &interface;
}

} // namespace tactivo::lv2
