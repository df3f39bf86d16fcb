// The wheel's drawing cost: one paint of a dial with 8 rings of 16 nodes
// (median microseconds), sequenced (opaque nodes) and plain (translucent
// ones), and the main thread's share of one core while the arm sweeps on the
// real event loop (a beat every 0.5 s, frames at display rate), where the
// goal is under 15 %. bench/PlayingProgramLoad measures the whole program.
#include "app/screens/wheel/CircleScreenView.h"
#include "app/store/EngineNotifications.h"
#include "bench/EightLayers.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/QtMainRunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace tactivo;

AppState eightRings(bool sequenced = true)
{
    return bench::eightLayers(120, "RING", AppNavigationState::Tab::wheel, sequenced);
}

// The folder is made once per process by the static initialiser; mkdtemp rewrites the pattern in
// place, and on failure the current directory is used. Every view gets a new UserDefaults on the
// same settings.plist.
std::shared_ptr<platform::UserDefaults> scratchSettings()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "wheel-bench-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()) ? pattern : std::string("."));
    }();
    return std::make_shared<platform::UserDefaults>(folder / "settings.plist");
}

// A beat at 0 is posted on the view's own center before timing. Each iteration then renders the
// whole view into one reused image, and DoNotOptimize keeps the render from being discarded.
void BM_WheelPaintEightRingsOfSixteen(benchmark::State& state)
{
    platform::NotificationCenter center;
    CircleScreenView view(center, scratchSettings());
    view.resize(600, 700);
    view.apply(eightRings());
    MetronomeState beat;
    beat.curBeatInMeasure = 0;
    EngineNotifications::postBeatChanged(center, beat);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_WheelPaintEightRingsOfSixteen)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Layers without a sequence draw their nodes translucent.
void BM_WheelPaintEightPlainRingsOfSixteen(benchmark::State& state)
{
    platform::NotificationCenter center;
    CircleScreenView view(center, scratchSettings());
    view.resize(600, 700);
    view.apply(eightRings(false));
    MetronomeState beat;
    beat.curBeatInMeasure = 0;
    EngineNotifications::postBeatChanged(center, beat);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_WheelPaintEightPlainRingsOfSixteen)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Counts paint events reaching the view and returns false, so every paint still happens.
struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// User plus system CPU time of the calling thread (Linux RUSAGE_THREAD). For example, 1 s + 200000
// µs user and 0 s + 300000 µs system gives 1.5.
double threadCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Real time: four seconds of a playing wheel on the event loop.
void BM_WheelAnimationMainThreadShare(benchmark::State& state)
{
    // Installed before any view exists so main-queue work runs on this Qt event loop; it is
    // cleared after the loop.
    auto runner = std::make_shared<platform::QtMainRunner>();
    platform::DispatchQueue::setMainRunner(runner);
    platform::NotificationCenter center;
    for (auto _ : state) {
        CircleScreenView view(center, scratchSettings());
        view.resize(600, 700);
        view.apply(eightRings());
        PaintCounter paints;
        view.installEventFilter(&paints);
        view.show();
        std::int64_t beatInMeasure = 0;
        QTimer beats;
        beats.setTimerType(Qt::PreciseTimer);
        // Beats cycle 0, 1, 2, 3, then 0 again, one every 500 ms.
        QObject::connect(&beats, &QTimer::timeout, [&] {
            MetronomeState beat;
            beat.curBeatInMeasure = beatInMeasure;
            beatInMeasure = (beatInMeasure + 1) % 4;
            EngineNotifications::postBeatChanged(center, beat);
        });
        beats.start(500);
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = threadCpuSeconds();
        QEventLoop loop;
        // The loop quits after 4000 ms. CPU and wall time both start just before it, so only the
        // loop is measured.
        QTimer::singleShot(4000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        // For example, 0.4 CPU seconds over 4000 ms gives 0.1, reported as 10.
        const double share = (threadCpuSeconds() - cpuStart) / (static_cast<double>(wall.elapsed()) / 1000.0);
        state.counters["main_thread_share_percent"] = share * 100.0;
        // For example, 240 paints over 4000 ms gives 60.
        state.counters["frames_per_second"] =
            static_cast<double>(paints.count) * 1000.0 / static_cast<double>(wall.elapsed());
    }
    platform::DispatchQueue::setMainRunner(nullptr);
}
// One iteration only, since each one runs four real seconds.
BENCHMARK(BM_WheelAnimationMainThreadShare)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen platform set above is only a default; overwrite 0 keeps any platform the
    // caller chose.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
