// Cost of recording inspector events as a run grows: appends to a store that
// already holds `range(0)` audio events, with nobody subscribed (the running
// inspector only polls the getters) and with one subscriber (every append then
// publishes the whole list). The first should not depend on the list length.

#include <benchmark/benchmark.h>

#include "core/engine/inspector/MetronomeEventStorage.h"

namespace {

using tactivo::AudioEvent;
using tactivo::MetronomeEventStorage;

constexpr int appendsPerIteration = 1000;

void fill(MetronomeEventStorage& storage, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i) {
        storage.addAudioEvent(AudioEvent{static_cast<double>(i) * 64.0, 64.0, 0.1f});
    }
    storage.serialQueue().waitUntilIdle();
}

void appendBatch(MetronomeEventStorage& storage)
{
    for (int i = 0; i < appendsPerIteration; ++i) {
        storage.addAudioEvent(AudioEvent{static_cast<double>(i), 64.0, 0.1f});
    }
    storage.serialQueue().waitUntilIdle();
}

void BM_AppendUnwatched(benchmark::State& state)
{
    MetronomeEventStorage storage;
    fill(storage, state.range(0));
    for (auto _ : state) {
        appendBatch(storage);
    }
    state.SetItemsProcessed(state.iterations() * appendsPerIteration);
}

void BM_AppendWatched(benchmark::State& state)
{
    MetronomeEventStorage storage;
    fill(storage, state.range(0));
    std::size_t seen = 0;
    auto subscription =
        storage.subscribeAudioEvents([&seen](const std::vector<AudioEvent>& events) { seen = events.size(); });
    for (auto _ : state) {
        appendBatch(storage);
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations() * appendsPerIteration);
}

// What a reader pays to keep up with a store holding `range(0)` audio events
// while 25 more arrive (a 30th of a second of input): the whole list, or only
// what was appended since its last read. The second should not depend on the
// list length.
void BM_ReadWhole(benchmark::State& state)
{
    MetronomeEventStorage storage;
    fill(storage, state.range(0));
    std::size_t seen = 0;
    for (auto _ : state) {
        for (int i = 0; i < 25; ++i)
            storage.addAudioEvent(AudioEvent{static_cast<double>(i), 64.0, 0.1f});
        storage.serialQueue().waitUntilIdle();
        seen += storage.audioEvents().size();
    }
    benchmark::DoNotOptimize(seen);
}

void BM_ReadAppended(benchmark::State& state)
{
    MetronomeEventStorage storage;
    fill(storage, state.range(0));
    auto read = storage.audioEventsSince(0, 0);
    std::uint64_t generation = read.generation;
    std::size_t held = read.events.size();
    for (auto _ : state) {
        for (int i = 0; i < 25; ++i)
            storage.addAudioEvent(AudioEvent{static_cast<double>(i), 64.0, 0.1f});
        storage.serialQueue().waitUntilIdle();
        read = storage.audioEventsSince(generation, held);
        generation = read.generation;
        held = read.from + read.events.size();
    }
    benchmark::DoNotOptimize(held);
}

// 750 buckets a second of microphone input: 45000 is a minute, 450000 ten.
BENCHMARK(BM_AppendUnwatched)->Arg(0)->Arg(45000)->Arg(450000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AppendWatched)->Arg(0)->Arg(45000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadWhole)->Arg(45000)->Arg(450000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadAppended)->Arg(45000)->Arg(450000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
