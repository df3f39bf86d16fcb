// The main screen's drawing cost: one repaint with 8 subdivision columns while
// playing (median microseconds), and the main thread's share of one core
// while playing at 240 bpm with 8 subdivisions on the real event loop, driven
// the way the engine drives it: a state per beat as the store publishes it,
// and one highlight per click (169 a second: the downbeat and layers of 3 to 9
// clicks a beat), each handed from another thread to the main queue just
// ahead of its click. Goal: under 2 % (bench/PlayingProgramLoad measures the
// whole program).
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace tactivo;

constexpr double beatSeconds = 60.0 / 240.0;
// How far ahead of its click the engine reports it.
constexpr double clickLead = 0.02;

// The downbeat and seven layers of 3 to 9 clicks a beat.
AppState eightSubdivisions()
{
    AppState state;
    Metronome& metronome = state.appMetronomeState.metronome;
    metronome.setTempo(240);
    metronome.metronomeTimerInSeconds = 600;
    Subdivision downbeat;
    downbeat.subdivisionID = "downbeat";
    downbeat.isDownbeat = true;
    downbeat.numerator = 0;
    metronome.subdivisions.push_back(downbeat);
    for (int i = 0; i < 7; ++i) {
        Subdivision subdivision;
        subdivision.subdivisionID = "SUB" + std::to_string(i);
        subdivision.numerator = i + 3;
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

// What the engine reports, in time order: a beat (empty identifier) or a click.
struct EngineReport {
    double at;
    std::string subdivisionID;
};

std::vector<EngineReport> reportsFor(const Metronome& metronome, double seconds)
{
    std::vector<EngineReport> reports;
    for (std::int64_t beat = 0; beat * beatSeconds < seconds; ++beat) {
        const double start = static_cast<double>(beat) * beatSeconds;
        reports.push_back({start, {}});
        for (const Subdivision& subdivision : metronome.subdivisions) {
            if (subdivision.isDownbeat) {
                if (beat % 4 == 0)
                    reports.push_back({start, subdivision.subdivisionID});
                continue;
            }
            for (std::int64_t click = 0; click < subdivision.numerator; ++click)
                reports.push_back(
                    {start + beatSeconds * static_cast<double>(click) / static_cast<double>(subdivision.numerator),
                     subdivision.subdivisionID});
        }
    }
    std::stable_sort(reports.begin(), reports.end(),
                     [](const EngineReport& a, const EngineReport& b) { return a.at < b.at; });
    return reports;
}

void BM_MainScreenRepaintEightSubdivisions(benchmark::State& state)
{
    platform::NotificationCenter center;
    MetronomeScreenView view(center);
    view.resize(480, 730);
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
    constexpr double seconds = 4.0;
    auto runner = std::make_shared<platform::QtMainRunner>();
    platform::DispatchQueue::setMainRunner(runner);
    platform::NotificationCenter center;
    if (const std::shared_ptr<platform::UserDefaults> defaults = sharedDefaults())
        defaults->set("animateSubdivisions", platform::PropertyList(true));
    for (auto _ : state) {
        MetronomeScreenView view(center);
        view.resize(480, 730);
        AppState playing = eightSubdivisions();
        view.apply(playing);
        view.show();
        const std::vector<EngineReport> reports = reportsFor(playing.appMetronomeState.metronome, seconds);
        std::int64_t beat = 0;
        std::atomic<bool> stop = false;
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = threadCpuSeconds();
        // The engine's side: each report crosses to the main queue on its own,
        // as the event bridge moves it.
        std::thread engine([&] {
            const auto start = std::chrono::steady_clock::now();
            for (const EngineReport& report : reports) {
                std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(report.at - clickLead)));
                if (stop)
                    return;
                if (report.subdivisionID.empty())
                    platform::DispatchQueue::main().async([&] {
                        playing.appMetronomeState.metronomeState.curBeatInMeasure = beat % 4;
                        playing.appMetronomeState.metronomeState.metronomePlayedForTimeInSeconds = beat / 4;
                        ++beat;
                        view.apply(playing);
                    });
                else
                    platform::DispatchQueue::main().async([&center, id = report.subdivisionID] {
                        EngineNotifications::postSubdivisionHighlight(center, id, clickLead);
                    });
            }
        });
        // A real loop that sleeps between events: processEvents with a time
        // limit returns at once when idle and would measure its own spinning.
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        const double share = (threadCpuSeconds() - cpuStart) / (static_cast<double>(wall.elapsed()) / 1000.0);
        stop = true;
        engine.join();
        // Nothing posted for this view may outlive it.
        runner->runDue();
        QCoreApplication::processEvents();
        state.counters["main_thread_share_percent"] = share * 100.0;
        state.counters["clicks_per_second"] =
            static_cast<double>(
                std::count_if(reports.begin(), reports.end(),
                              [](const EngineReport& report) { return !report.subdivisionID.empty(); })) /
            seconds;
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
