// Dispatch through the program's whole store: eight middlewares in the
// assembly's order (the real settings, engine, metronome, usage and watch
// middlewares; pass-through stand-ins for the router and the file system,
// which need the program's windows and folders), the real reducers over a real
// subdivision manager, and the slices screens keep open. The engine
// middleware has no engine bridge, so no audio device is opened.
// Figures: actions per second for the per-beat action (with the bytes of the
// state and the action each beat copies, and the heap bytes one dispatch
// allocates) and for a control action, and the cost of one slice update (the
// changing-slice run minus the unchanged-slice run).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/effects/MetronomeEngineMiddleware.h"
#include "app/effects/MetronomeMiddleware.h"
#include "app/effects/SettingsMiddleware.h"
#include "app/effects/UsageMiddleware.h"
#include "app/effects/WatchMiddleware.h"
#include "app/store/MainReducers.h"
#include "app/store/StoreSlice.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/UserDefaults.h"

// Heap traffic of the measured loop: what a dispatch copies into new storage.
std::atomic<std::size_t> allocatedBytes{0};
std::atomic<std::size_t> allocationCount{0};

void* operator new(std::size_t size)
{
    allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

// GCC pairs its own idea of operator new with the free() once it inlines these.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using namespace tactivo;

// A middleware that passes every action on, as the router and file-system
// middlewares do for the actions measured here.
Middleware passThrough()
{
    return [](DispatchFunction, GetState) { return [](DispatchFunction next) -> DispatchFunction { return next; }; };
}

template <typename Object> Middleware entry(std::shared_ptr<Object> object)
{
    return [object](DispatchFunction dispatch, GetState getState) {
        return object->middleware(std::move(dispatch), std::move(getState));
    };
}

// router, settings, engine, file system, metronome, usage, watch, shortcut.
std::vector<Middleware> fullChain(const std::shared_ptr<SubdivisionManager>& manager)
{
    auto settings = std::make_shared<SettingsMiddleware>();
    return {passThrough(),
            entry(settings),
            entry(std::make_shared<app::MetronomeEngineMiddleware>()),
            passThrough(),
            entry(std::make_shared<MetronomeMiddleware>(manager)),
            entry(std::make_shared<UsageMiddleware>()),
            entry(std::make_shared<WatchMiddleware>()),
            passThrough()};
}

// A metronome as a user builds one: the default one plus a few layers.
Metronome busyMetronome()
{
    Metronome metronome = Metronome::defaultMetronome();
    for (int index = 0; index < 6; ++index) {
        Subdivision layer;
        layer.numerator = index + 2;
        layer.sampleName = {"Clave"};
        metronome.subdivisions.push_back(layer);
    }
    return metronome;
}

struct Program {
    explicit Program(bool fullChainInstalled)
    {
        manager->currentMetronome.set(busyMetronome());
        std::vector<Middleware> middleware;
        if (fullChainInstalled)
            middleware = fullChain(manager);
        auto reducers = std::make_shared<MainReducers>(manager);
        store =
            TactivoStore::make([reducers](const TactivoActions& action,
                                          const AppState* state) { return reducers->reduceAppState(action, state); },
                               std::move(middleware));
    }

    std::shared_ptr<SubdivisionManager> manager =
        std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    std::shared_ptr<TactivoStore> store;
};

// The slices a running main screen, saved tab and inspector keep.
struct ScreenSlices {
    explicit ScreenSlices(TactivoStore& store)
        : metronome(store, [](const AppState& state) { return state.appMetronomeState; }), wheel(store),
          playing(store, [](const AppState& state) { return state.appMetronomeState.metronomeState.isPlaying; }),
          cloud(store, [](const AppState& state) { return state.savedItemsState.usingCloud; }),
          location(store, [](const AppState& state) { return state.savedItemsState.currentMetronomeLocation; }),
          metronomes(store, [](const AppState& state) { return state.savedItemsState.metronomes; }),
          playback(store, [](const AppState& state) { return state.appMetronomeState.playbackState; })
    { }

    StoreSlice<AppMetronomeState> metronome;
    StoreSlice<AppMetronomeState> wheel;
    StoreSlice<bool> playing;
    StoreSlice<bool> cloud;
    StoreSlice<std::optional<std::filesystem::path>> location;
    StoreSlice<std::vector<FilesystemRepresentation>> metronomes;
    StoreSlice<PlaybackState> playback;
};

MetronomeState beatState(std::int64_t beat)
{
    MetronomeState state;
    state.isPlaying = true;
    state.curBeat = static_cast<float>(beat);
    state.curBeatInMeasure = beat % 4;
    return state;
}

void BM_BeatThroughFullChain(benchmark::State& state)
{
    Program program(true);
    std::unique_ptr<ScreenSlices> slices;
    if (state.range(0) != 0)
        slices = std::make_unique<ScreenSlices>(*program.store);
    std::int64_t beat = 0;
    const std::size_t bytesBefore = allocatedBytes.load();
    const std::size_t countBefore = allocationCount.load();
    for (auto _ : state)
        program.store->dispatch(TactivoActions::changeBeatInMeasure(beatState(++beat)));
    const auto perDispatch = [&state](std::size_t total) {
        return static_cast<double>(total) / static_cast<double>(state.iterations());
    };
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) != 0 ? "with screen slices" : "no slices");
    // What every beat copies: the state, the action that carries it, the
    // store's whole state it is reduced into, and the heap bytes of the copies.
    state.counters["state_bytes"] = static_cast<double>(sizeof(MetronomeState));
    state.counters["action_bytes"] = static_cast<double>(sizeof(TactivoActions));
    state.counters["app_state_bytes"] = static_cast<double>(sizeof(AppState));
    state.counters["heap_bytes_per_dispatch"] = perDispatch(allocatedBytes.load() - bytesBefore);
    state.counters["allocations_per_dispatch"] = perDispatch(allocationCount.load() - countBefore);
}

void BM_ControlThroughFullChain(benchmark::State& state)
{
    Program program(true);
    ScreenSlices slices(*program.store);
    // A real layer: the edit, the saved current metronome and the new state.
    const std::string layer = program.manager->currentMetronome.get().subdivisions.back().subdivisionID;
    const TactivoActions action = TactivoActions::sliderChanged(ControlType::volume(layer), 0.5f);
    for (auto _ : state)
        program.store->dispatch(action);
    state.SetItemsProcessed(state.iterations());
}

// One AppMetronomeState slice; the beat either advances (the slice projects,
// compares and publishes to one observer) or repeats (projects and compares,
// then drops). The difference is the cost of one slice update.
void BM_SliceUpdate(benchmark::State& state)
{
    const bool changing = state.range(0) != 0;
    Program program(false);
    StoreSlice<AppMetronomeState> slice(*program.store,
                                        [](const AppState& appState) { return appState.appMetronomeState; });
    std::int64_t published = 0;
    auto observer = slice.slice.subscribe([&published](const AppMetronomeState&) { ++published; });
    std::int64_t beat = 0;
    for (auto _ : state) {
        if (changing)
            ++beat;
        program.store->dispatch(TactivoActions::changeBeatInMeasure(beatState(beat)));
    }
    benchmark::DoNotOptimize(published);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(changing ? "slice changes every action" : "slice unchanged");
}

BENCHMARK(BM_BeatThroughFullChain)->Arg(0)->Arg(1);
BENCHMARK(BM_ControlThroughFullChain);
BENCHMARK(BM_SliceUpdate)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv)
{
    // Never the user's own settings: the reducers read and write the shared store.
    char folder[] = "/tmp/tactivo-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    ::setenv("XDG_DATA_HOME", folder, 1);
    ::unsetenv("TACTIVO_TRACE");
    tactivo::platform::UserDefaults::resetForTesting();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    tactivo::platform::UserDefaults::resetForTesting();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
