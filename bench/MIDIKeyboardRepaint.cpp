// The MIDI step editor's keyboard: one repaint of 8 octaves with a chord on
// (median microseconds), and the main thread's share of one core while an
// external MIDI keyboard sends 100 note-ons in one second into an open editor
// on the real event loop: each crosses from the MIDI input thread to the main
// queue, switches its key, stores the step and rebuilds the editor.
#include "app/editors/AKKeyboardView.h"
#include "app/editors/MIDIStepView.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "core/midi/MIDIBridge.h"
#include "core/model/Metronome.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/QtMainRunner.h"
#include "tests/support/FakeMIDIBridge.h"
#include "tests/support/FakeSubdivisionManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace tactivo;

void BM_MIDIKeyboardRepaintEightOctaves(benchmark::State& state)
{
    AKKeyboardView keyboard;
    keyboard.resize(1024, 300);
    keyboard.setFirstOctave(0);
    keyboard.setOctaveCount(8);
    keyboard.setOnKeys({36, 40, 43, 60, 64, 67, 71});
    QImage image(keyboard.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        keyboard.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_MIDIKeyboardRepaintEightOctaves)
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

Metronome midiMetronome()
{
    Subdivision layer;
    layer.subdivisionID = "MIDI";
    layer.numerator = 4;
    layer.sequenceLengthInSubdivisions = 16;
    layer.midiProperties.useMIDI = true;
    layer.midiProperties.velocityControlledByVolume = false;
    layer.midiProperties.midiNotes[0] = {MIDINote(60, 0, 100, 1)};
    Metronome metronome;
    metronome.subdivisions = {Subdivision::everyBeat(), layer};
    return metronome;
}

// Real time: one second of note-ons into an editor at 8 octaves.
void BM_MIDIStepEditorExternalNotesMainThreadShare(benchmark::State& state)
{
    constexpr int notesPerSecond = 100;
    auto runner = std::make_shared<platform::QtMainRunner>();
    platform::DispatchQueue::setMainRunner(runner);
    // The editor's console lines are no part of the cost measured.
    platform::ConsoleCapture console;
    if (const std::shared_ptr<platform::UserDefaults> defaults = sharedDefaults()) {
        defaults->set("midiKeyboardFirstOctave", platform::PropertyList(std::int64_t{0}));
        defaults->set("midiKeyboardNumberOfOctaves", platform::PropertyList(std::int64_t{8}));
    }
    for (auto _ : state) {
        testing::FakeMIDIBridge midi;
        auto manager = testing::FakeSubdivisionManager::make(midiMetronome());
        manager->midiBridge = midi.bridge();
        // The store's part: the step stored, the manager publishing it.
        DispatchFunction dispatch = [&manager](const TactivoActions& action) {
            const auto* change = action.as<TactivoActions::ChangeMIDIData>();
            if (!change)
                return;
            Metronome metronome = manager->currentMetronome.get();
            for (Subdivision& layer : metronome.subdivisions) {
                if (layer.subdivisionID == change->subdivisionID)
                    layer.midiProperties.midiNotes[change->position] = change->value;
            }
            manager->setMetronome(std::move(metronome));
        };
        MIDIStepView view(manager->source(), "MIDI", 0, dispatch);
        view.resize(1024, 700);
        view.show();
        QCoreApplication::processEvents();
        std::atomic<bool> stop = false;
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = threadCpuSeconds();
        std::thread input([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int index = 0; index < notesPerSecond && !stop; ++index) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * index / notesPerSecond));
                // A run up and down one octave: each key on, then off again.
                midi.feed({testing::FakeMIDIBridge::noteOn(0, static_cast<std::uint8_t>(48 + index % 12), 100)});
            }
        });
        QEventLoop loop;
        QTimer::singleShot(1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        const double share = (threadCpuSeconds() - cpuStart) / (static_cast<double>(wall.elapsed()) / 1000.0);
        stop = true;
        input.join();
        runner->runDue();
        QCoreApplication::processEvents();
        state.counters["main_thread_share_percent"] = share * 100.0;
        state.counters["note_ons"] = notesPerSecond;
    }
    platform::DispatchQueue::setMainRunner(nullptr);
}
BENCHMARK(BM_MIDIStepEditorExternalNotesMainThreadShare)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Settings of its own: the editor stores its octaves there.
    std::string home = (std::filesystem::temp_directory_path() / "midi-keyboard-bench-XXXXXX").string();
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
