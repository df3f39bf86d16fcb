// The grid tab's cost: building the page on a tab switch with 8 rows, one
// repaint of the screen while playing (median microseconds), and the main
// thread's share of one core while playing at 240 bpm with 8 rows of 16 steps
// (a beat and its state every 0.25 s, each row's steps lit by their events),
// where the goal is under 2 %. It fails when the rows' lights did not follow.
#include "app/editors/grid/GridSequencerRow.h"
#include "app/editors/grid/GridSequencerScreenView.h"
#include "app/editors/grid/GridWidgets.h"
#include "app/store/EngineNotifications.h"
#include "bench/EightLayers.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/QtMainRunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <sys/resource.h>

namespace {

using namespace tactivo;

AppState eightRows()
{
    return bench::eightLayers(240, "ROW", AppNavigationState::Tab::grid);
}

void BM_GridBuildOnTabSwitchEightRows(benchmark::State& state)
{
    platform::NotificationCenter center;
    const AppState shown = eightRows();
    for (auto _ : state) {
        GridSequencerScreenView view(center, {}, nullptr);
        view.resize(480, 700);
        view.apply(shown);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_GridBuildOnTabSwitchEightRows)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_GridRepaintPlaying(benchmark::State& state)
{
    platform::NotificationCenter center;
    GridSequencerScreenView view(center, {}, nullptr);
    view.resize(480, 700);
    view.apply(eightRows());
    MetronomeState beat;
    beat.curBeatInMeasure = 1;
    EngineNotifications::postBeatChanged(center, beat);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_GridRepaintPlaying)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

double threadCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Real time: four seconds on the event loop; every beat the store's new
// state is applied (it publishes at each beat) and each row's step events
// arrive, as they do while playing.
void BM_GridPlayingMainThreadShare(benchmark::State& state)
{
    auto runner = std::make_shared<platform::QtMainRunner>();
    platform::DispatchQueue::setMainRunner(runner);
    platform::NotificationCenter center;
    for (auto _ : state) {
        GridSequencerScreenView view(center, {}, nullptr);
        view.resize(480, 700);
        AppState shown = eightRows();
        view.apply(shown);
        view.show();
        std::int64_t beatCount = 0;
        QTimer beats;
        beats.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beats, &QTimer::timeout, [&] {
            MetronomeState beat;
            beat.curBeatInMeasure = beatCount % 4;
            beat.curBeat = beatCount;
            shown.appMetronomeState.metronomeState = beat;
            shown.appMetronomeState.metronomeState.isPlaying = true;
            view.apply(shown);
            EngineNotifications::postBeatChanged(center, beat);
            for (int row = 0; row < 8; ++row) {
                EngineNotifications::postSubdivisionPassed(
                    center, MetronomeNotificationEvent::subdivisionPassed("ROW" + std::to_string(row), 0.0,
                                                                          beatCount * 4 % 16));
            }
            ++beatCount;
        });
        beats.start(250);
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = threadCpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(4000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        const double share = (threadCpuSeconds() - cpuStart) / (static_cast<double>(wall.elapsed()) / 1000.0);
        state.counters["main_thread_share_percent"] = share * 100.0;
        // The work timed: every row shows the step its last event lit, or
        // the one before when the last came in the final frame.
        const auto lit = [&](std::int64_t beat) { return beat * 4 % 16; };
        for (GridSequencerRow* row : view.rows()) {
            const std::int64_t shown = row->sequencer().activeIndex();
            if (beatCount < 2 || (shown != lit(beatCount - 1) && shown != lit(beatCount - 2))) {
                state.SkipWithError("a row's light did not follow its events");
                break;
            }
        }
    }
    platform::DispatchQueue::setMainRunner(nullptr);
}
BENCHMARK(BM_GridPlayingMainThreadShare)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
