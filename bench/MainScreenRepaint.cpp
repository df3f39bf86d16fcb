// The main screen's drawing cost: one repaint with 8 subdivision columns while
// playing (median microseconds), and the main thread's share of one core
// while playing at 240 bpm with 8 subdivisions on the real event loop (a state
// per beat as the store publishes it, and a highlight per subdivision click),
// where the goal is under 10 %.
#include "app/screens/main/MetronomeMainViewController.h"
#include "app/store/EngineNotifications.h"
#include "app/store/SharedDefaults.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/QtMainRunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace tactivo;

AppState eightSubdivisions()
{
    AppState state;
    Metronome& metronome = state.appMetronomeState.metronome;
    metronome.setTempo(240);
    metronome.metronomeTimerInSeconds = 600;
    for (int i = 0; i < 8; ++i) {
        Subdivision subdivision;
        subdivision.subdivisionID = "SUB" + std::to_string(i);
        subdivision.numerator = i + 2;
        subdivision.volumeLevel = 0.1f * static_cast<float>(i + 2);
        subdivision.isSequenced = i % 3 == 0;
        if (i % 2 == 0)
            subdivision.color = 0x2040A0 + i * 0x101000;
        metronome.subdivisions.push_back(subdivision);
    }
    state.appMetronomeState.metronomeState.isPlaying = true;
    state.appMetronomeState.metronomeState.curBeatInMeasure = 1;
    return state;
}

void BM_MainScreenRepaintEightSubdivisions(benchmark::State& state)
{
    platform::NotificationCenter center;
    MetronomeScreenView view(center);
    view.resize(700, 800);
    view.apply(eightSubdivisions());
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_MainScreenRepaintEightSubdivisions)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

double threadCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Real time: four seconds of a playing main screen on the event loop.
void BM_MainScreenPlayingMainThreadShare(benchmark::State& state)
{
    auto runner = std::make_shared<platform::QtMainRunner>();
    platform::DispatchQueue::setMainRunner(runner);
    platform::NotificationCenter center;
    if (const std::shared_ptr<platform::UserDefaults> defaults = sharedDefaults())
        defaults->set("animateSubdivisions", platform::PropertyList(true));
    for (auto _ : state) {
        MetronomeScreenView view(center);
        view.resize(700, 800);
        AppState playing = eightSubdivisions();
        view.apply(playing);
        view.show();
        std::int64_t beat = 0;
        QTimer beats;
        beats.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beats, &QTimer::timeout, [&] {
            playing.appMetronomeState.metronomeState.curBeatInMeasure = beat % 4;
            playing.appMetronomeState.metronomeState.metronomePlayedForTimeInSeconds = beat / 4;
            ++beat;
            view.apply(playing);
            for (const Subdivision& subdivision : playing.appMetronomeState.metronome.subdivisions)
                EngineNotifications::postSubdivisionHighlight(center, subdivision.subdivisionID, 0.05);
        });
        beats.start(250);
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = threadCpuSeconds();
        // A real loop that sleeps between events: processEvents with a time
        // limit returns at once when idle and would measure its own spinning.
        QEventLoop loop;
        QTimer::singleShot(4000, &loop, &QEventLoop::quit);
        loop.exec();
        const double share = (threadCpuSeconds() - cpuStart) / (static_cast<double>(wall.elapsed()) / 1000.0);
        state.counters["main_thread_share_percent"] = share * 100.0;
    }
    platform::DispatchQueue::setMainRunner(nullptr);
}
BENCHMARK(BM_MainScreenPlayingMainThreadShare)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Settings of its own: the flashes are switched on without touching the user's.
    std::string home = (std::filesystem::temp_directory_path() / "main-screen-bench-XXXXXX").string();
    if (::mkdtemp(home.data())) {
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
