// Dispatch through the program's whole store: eight middleware slots in the
// assembly's order (pass-through stand-ins that act before or after next as
// the real ones do, the after-acting ones reading the state), the real
// reducers over a real subdivision manager, and the slices screens keep open.
// Figures: actions per second for the per-beat action and for a control
// action, and the cost of one slice update (the changing-slice run minus the
// unchanged-slice run).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/store/MainReducers.h"
#include "app/store/StoreSlice.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using namespace tactivo;

// A middleware that passes every action on; `after` ones read the state after
// the reducer as the engine, usage and watch middlewares do.
Middleware passThrough(bool after)
{
    return [after](DispatchFunction, GetState getState) {
        return [after, getState](DispatchFunction next) -> DispatchFunction {
            return [after, getState, next](const TactivoActions& action) {
                next(action);
                if (after)
                    benchmark::DoNotOptimize(getState());
            };
        };
    };
}

// router, settings, engine, file system, metronome, usage, watch, shortcut.
std::vector<Middleware> fullChain()
{
    return {passThrough(false), passThrough(false), passThrough(true), passThrough(false),
            passThrough(false), passThrough(true),  passThrough(true), passThrough(false)};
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
    explicit Program(std::vector<Middleware> middleware)
    {
        manager->currentMetronome.set(busyMetronome());
        auto reducers = std::make_shared<MainReducers>(manager);
        store = TactivoStore::make(
            [reducers](const Action& action, const AppState* state) { return reducers->reduceAppState(action, state); },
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
    Program program(fullChain());
    std::unique_ptr<ScreenSlices> slices;
    if (state.range(0) != 0)
        slices = std::make_unique<ScreenSlices>(*program.store);
    std::int64_t beat = 0;
    for (auto _ : state)
        program.store->dispatch(TactivoActions::changeBeatInMeasure(beatState(++beat)));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) != 0 ? "with screen slices" : "no slices");
}

void BM_ControlThroughFullChain(benchmark::State& state)
{
    Program program(fullChain());
    ScreenSlices slices(*program.store);
    const TactivoActions action = TactivoActions::sliderChanged(ControlType::volume("layer"), 0.5f);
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
    Program program({});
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
