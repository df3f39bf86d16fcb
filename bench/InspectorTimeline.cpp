// The inspector timeline's costs: one repaint of the stopped timeline after a
// scroll step over a ten-minute take at 1,200 points wide (median ms, goal
// below 8 ms), and the main thread's share of a core while the live view
// follows a take at 240 beats a minute with 8 layers and audio input (goal
// below 15 %), from an empty take and from one already five minutes long;
// for the long one also with the strip hidden, which leaves the copies of
// the store without the painting (second argument 0). Then, without the
// noise of a real-time run: one live frame (copy and repaint), and each
// layer's paint alone at a low and a tall strip.
#include "app/inspector/InspectorView.h"
#include "app/inspector/AudioVisualization.h"
#include "app/inspector/AudioVisualizationScroller_ScrollView.h"
#include "app/inspector/LiveInspectorViewModel.h"
#include "app/inspector/MetronomeEventVisualization.h"
#include "app/inspector/MidiEventVisualization.h"
#include "core/engine/inspector/MetronomeEventStorage.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunner.h"
#include "platform/ui/QtMainRunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include <sys/resource.h>

namespace {

using namespace tactivo;

constexpr double sampleRate = 44100.0;
constexpr double bucket = 32.0; // 16 level buckets a 512-frame buffer

// `seconds` of a take at `bpm` with `layers` click layers of four clicks a
// beat, the input level and a MIDI note every bar.
void record(MetronomeEventStorage& storage, double seconds, double bpm, int layers, double from = 0.0)
{
    const double beatLength = sampleRate * 60.0 / bpm;
    const int beats = static_cast<int>(seconds * bpm / 60.0);
    const int first = static_cast<int>(from * bpm / 60.0);
    for (int beat = first; beat < first + beats; ++beat) {
        const double position = beat * beatLength;
        storage.addMetronomeEvent(
            MetronomeEvent(MetronomeEventType::beat(beat % 4, beat % 4, beat / 4, false), position, beatLength));
        for (int layer = 0; layer < layers; ++layer)
            for (int click = 0; click < 4; ++click)
                storage.addMetronomeEvent(
                    MetronomeEvent(MetronomeEventType::subdivision("L" + std::to_string(layer), layer, layers, -1),
                                   position + click * beatLength / 4.0, 2000.0));
        if (beat % 4 == 0)
            storage.addMidiEvent(MIDIInputEvent{60, 1, 100, position + 300.0, beatLength / 2.0});
    }
    const double start = from * sampleRate;
    for (double position = start; position < start + seconds * sampleRate; position += bucket)
        storage.addAudioEvent(
            AudioEvent{position, bucket, static_cast<float>(0.5 + 0.4 * std::sin(position / 3000.0))});
    storage.serialQueue().waitUntilIdle();
}

void BM_StoppedTimelineScrollStep(benchmark::State& state)
{
    auto runner = std::make_shared<platform::ManualRunner>();
    platform::DispatchQueue::setMainRunner(runner);
    {
        platform::Published<double> furthest{0.0};
        MetronomeEventStorage storage;
        record(storage, 600.0, 120.0, 4);
        storage.findAndStorePeaks(0.1f, 1.2f);
        InspectorView view;
        view.resize(1200, 160);
        view.setViewModel(
            std::make_shared<LiveInspectorViewModel>(LiveInspectorViewModel::Source{&furthest, &storage, {}}), false);
        runner->advance(1.0);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        QScrollBar* bar = view.scroller()->horizontalScrollBar();
        bar->setValue(bar->maximum() / 2);
        runner->runPending();
        for (auto _ : state) {
            bar->setValue(bar->value() + 60); // one wheel notch
            runner->runPending();
            view.render(&image);
            benchmark::DoNotOptimize(image.constBits());
        }
        state.counters["audio_events"] = static_cast<double>(view.viewModel()->audioEvents().size());
    }
    platform::DispatchQueue::setMainRunner(nullptr);
}
BENCHMARK(BM_StoppedTimelineScrollStep)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// One frame of the live view over a take already five minutes long at 240
// beats a minute with 8 layers: the copy of what the engine appended in a
// thirtieth of a second and the repaint of the strip at 1,200 points wide.
// Thirty of these a second are the main thread's share without the noise of
// a real-time run.
void BM_LiveFrame(benchmark::State& state)
{
    auto runner = std::make_shared<platform::ManualRunner>();
    platform::DispatchQueue::setMainRunner(runner);
    {
        platform::Published<double> furthest{0.0};
        MetronomeEventStorage storage;
        double seconds = 300.0;
        record(storage, seconds, 240.0, 8);
        InspectorView view;
        view.resize(1200, 160);
        view.setViewModel(
            std::make_shared<LiveInspectorViewModel>(LiveInspectorViewModel::Source{&furthest, &storage, {}}), true);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        const double frame = 1.0 / 30.0;
        for (auto _ : state) {
            state.PauseTiming();
            record(storage, frame, 240.0, 8, seconds);
            seconds += frame;
            furthest.set(seconds * sampleRate);
            state.ResumeTiming();
            runner->advance(frame);
            view.render(&image);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    platform::DispatchQueue::setMainRunner(nullptr);
}
BENCHMARK(BM_LiveFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Each layer of that frame alone (first argument: 0 the metronome events, 1
// the input level, 2 the MIDI notes) over the last 1,200 points of the
// five-minute take, the strip as high as the second argument.
void BM_LiveLayerPaint(benchmark::State& state)
{
    MetronomeEventStorage storage;
    record(storage, 300.0, 240.0, 8);
    const TimelineEvents<MetronomeEvent> metronome(storage.metronomeEvents());
    const TimelineEvents<AudioEvent> audio(storage.audioEvents());
    const TimelineEvents<MIDIInputEvent> midi(storage.midiEvents());
    const QSizeF size(1200, static_cast<double>(state.range(1)));
    const double last = 300.0 * sampleRate;
    const double start = last - size.width() * InspectorView::samplesPerPixel;
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        switch (state.range(0)) {
        case 0:
            MetronomeEventVisualization::paint(painter, size, metronome, start, last);
            break;
        case 1:
            AudioVisualization::paint(painter, size, audio, start, last);
            break;
        default:
            MidiEventVisualization::paint(painter, size, midi, start, last, InspectorView::midiStartSampleBuffer);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_LiveLayerPaint)->ArgsProduct({{0, 1, 2}, {160, 600}})->Unit(benchmark::kMicrosecond);

double threadCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Real time: four seconds of the live view on the event loop while an engine
// thread appends a 240 bpm take with 8 layers and the input level, and the
// newest sample arrives every 512 frames. Third argument: the strip's height
// (the program's window gives it about 600).
void BM_LiveFollowMainThreadShare(benchmark::State& state)
{
    const double alreadyRecorded = static_cast<double>(state.range(0));
    const bool painted = state.range(1) != 0;
    auto runner = std::make_shared<platform::QtMainRunner>();
    platform::DispatchQueue::setMainRunner(runner);
    for (auto _ : state) {
        platform::Published<double> furthest{0.0};
        MetronomeEventStorage storage;
        if (alreadyRecorded > 0)
            record(storage, alreadyRecorded, 240.0, 8);
        InspectorView view;
        view.resize(1200, static_cast<int>(state.range(2)));
        if (painted)
            view.show();
        view.setViewModel(
            std::make_shared<LiveInspectorViewModel>(LiveInspectorViewModel::Source{&furthest, &storage, {}}), true);
        std::atomic<bool> stop{false};
        std::thread engine([&] {
            double seconds = alreadyRecorded;
            while (!stop) {
                const double step = 512.0 / sampleRate;
                record(storage, step * 8, 240.0, 8, seconds); // eight buffers' worth at a time
                seconds += step * 8;
                for (int buffer = 1; buffer <= 8 && !stop; ++buffer) {
                    const double position = (seconds - step * (8 - buffer)) * sampleRate;
                    platform::DispatchQueue::main().async([&furthest, position] { furthest.set(position); });
                    std::this_thread::sleep_for(std::chrono::microseconds(11610));
                }
            }
        });
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = threadCpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(4000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        const double share = (threadCpuSeconds() - cpuStart) / (static_cast<double>(wall.elapsed()) / 1000.0);
        stop = true;
        engine.join();
        state.counters["main_thread_share_percent"] = share * 100.0;
    }
    platform::DispatchQueue::setMainRunner(nullptr);
}
BENCHMARK(BM_LiveFollowMainThreadShare)
    ->Args({0, 1, 160})
    ->Args({300, 1, 160})
    ->Args({300, 0, 160})
    ->Args({300, 1, 600})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
