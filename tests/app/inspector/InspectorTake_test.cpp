// A take recorded through the program's audio engine on the null device,
// whose microphone plays a file of hits at known places around the beats:
// the timeline follows it while it plays and, once stopped, shows it whole
// with the peaks found in it. With TACTIVO_INSPECTOR_PNG_DIR set, both
// pictures are written there in the light and the dark appearance.
#include "tests/core/host/MetronomeAudioEngineFixture.h"

#include "app/inspector/InspectorView.h"
#include "app/inspector/InspectorViewWrapper.h"
#include "app/inspector/LiveInspectorViewModel.h"
#include "app/inspector/MetronomeEventVisualization.h"
#include "core/host/AudioInputManager.h"
#include "core/host/MetronomeInputType.h"
#include "platform/audio/AudioFileWriter.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/ui/AppearanceService.h"
#include "tests/platform/ui/UserEvents.h"
#include "tests/support/MainQueueRunner.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tactivo {
namespace {

constexpr double rate = 44100.0;
constexpr double beatLength = 22050.0; // 120 beats a minute
constexpr int width = 1000;
constexpr int height = 160;
// The take: this much of the microphone file, however long the machine takes
// to play it. A take past 4 s would hold the hit just after the third bar's
// line, whose peak line the bar's line covers (the peaks are drawn lowest).
constexpr double takeSeconds = 3.6;

// How late (or, negative, early) the player hits each beat, in samples.
constexpr double hitOffsets[] = {1280.0, -1920.0, 64.0, 3200.0, -640.0};

// Where the microphone file's hits begin: one near every beat from the
// first on, on a 64-sample grid so each starts a level slice whatever the
// buffer size.
std::vector<double> hitOnsets(double until)
{
    std::vector<double> onsets;
    for (int beat = 1;; ++beat) {
        const double offset = hitOffsets[(beat - 1) % std::size(hitOffsets)];
        const double onset = 64.0 * std::round((beat * beatLength + offset) / 64.0);
        if (onset >= until)
            return onsets;
        onsets.push_back(onset);
    }
}

// Hits that start at full strength and die away over a few thousand
// samples, with silence between them.
std::vector<float> microphoneSignal(double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0f);
    for (double onset : hitOnsets(static_cast<double>(samples.size()))) {
        for (std::size_t t = 0; t < 8000 && onset + t < samples.size(); ++t) {
            const float sign = (t / 11) % 2 == 0 ? 1.0f : -1.0f;
            samples[static_cast<std::size_t>(onset) + t] = sign * 0.8f * std::exp(-static_cast<float>(t) / 1800.0f);
        }
    }
    return samples;
}

bool isReddish(const QColor& pixel)
{
    return pixel.red() - std::max(pixel.green(), pixel.blue()) > 80;
}

class InspectorTake : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        auto writer = platform::AudioFileWriter::create(fixture.folder / "microphone.wav",
                                                        platform::AudioFileWriter::Container::wav, rate, 1, error);
        ASSERT_TRUE(writer) << error;
        const std::vector<float> heard = microphoneSignal(6.0);
        const float* channels[] = {heard.data()};
        ASSERT_TRUE(writer->write(channels, 1, static_cast<std::uint32_t>(heard.size()), error)) << error;
        ASSERT_TRUE(writer->finish(error)) << error;

        const std::filesystem::path input = fixture.folder / "microphone.wav";
        fixture.session.setDeviceOpener([this, input](platform::AudioBackend,
                                                      const platform::AudioDeviceSettings& settings,
                                                      std::string& error) -> std::shared_ptr<platform::AudioDevice> {
            platform::NullAudioDevice::Options options{{}, input};
            const double frames = settings.framesPerBuffer;
            options.cycleLimit = static_cast<std::uint64_t>(std::ceil(takeSeconds * rate / frames));
            lastCycleStart = static_cast<double>(options.cycleLimit - 1) * frames;
            auto device = std::make_shared<platform::NullAudioDevice>(options);
            return device->open(settings, error) ? device : nullptr;
        });
        // Downbeats, eighths and triplets over four beats a bar.
        fixture.load(
            testing::metronomeWith(120.0f, {testing::downbeatLayer(), testing::layer(2, 1), testing::layer(3, 1)}));

        runner = std::make_unique<testing::MainQueueRunner>();
        useAppearance("light");
        wrapper = std::make_unique<InspectorViewWrapper>(running, LiveInspectorViewModel::Source::of(fixture.manager));
        wrapper->resize(width, height);
        wrapper->show();
        settle();
    }

    void TearDown() override
    {
        wrapper.reset();
        if (runner)
            (*runner)->runPending();
        runner.reset();
        std::error_code ignored;
        std::filesystem::remove(AudioInputManager::recordingsFolder() / AudioInputManager::inputRecordingName, ignored);
        std::filesystem::remove(AudioInputManager::recordingsFolder() / AudioInputManager::outputRecordingName,
                                ignored);
    }

    // What the program's drain thread and event loop do, one turn.
    void turn(double seconds)
    {
        fixture.manager->drainEvents();
        QApplication::processEvents();
        platform::user::runDeferredDeletions();
        (*runner)->advance(seconds);
    }

    void settle()
    {
        for (int i = 0; i < 5; ++i)
            turn(0.1);
    }

    // Plays on while the engine renders in real time, until the timeline
    // has reached `sample`.
    void playUntil(double sample)
    {
        while (wrapper->inspectorView()->viewModel()->lastSample() < sample) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            turn(1.0 / LiveInspectorViewModel::copiesPerSecond);
        }
    }

    static void useAppearance(const char* appearance)
    {
        ::setenv("TACTIVO_APPEARANCE", appearance, 1);
        platform::AppearanceService::shared().refresh();
    }

    QImage render()
    {
        const bool dark = platform::AppearanceService::shared().isDark();
        // The program's window behind the transparent strip.
        QPalette palette = wrapper->palette();
        palette.setColor(QPalette::Window, dark ? QColor(0x1c, 0x1c, 0x1e) : QColor(Qt::white));
        palette.setColor(QPalette::Button, dark ? QColor(0x2c, 0x2c, 0x2e) : QColor(0xf2, 0xf2, 0xf7));
        wrapper->setPalette(palette);
        QImage image(wrapper->size(), QImage::Format_ARGB32);
        image.fill(dark ? QColor(0x1c, 0x1c, 0x1e) : QColor(Qt::white));
        wrapper->render(&image);
        return image;
    }

    // The strip in both appearances, written out when asked for; the light one.
    QImage look(const std::string& name)
    {
        const char* folder = std::getenv("TACTIVO_INSPECTOR_PNG_DIR");
        QImage light;
        for (const char* appearance : {"dark", "light"}) {
            useAppearance(appearance);
            settle();
            const QImage image = render();
            if (folder) {
                EXPECT_TRUE(image.save(
                    QString::fromStdString(std::string(folder) + "/take-" + name + "-" + appearance + ".png")));
            }
            light = image;
        }
        return light;
    }

    testing::AudioFixture fixture{rate};
    std::unique_ptr<testing::MainQueueRunner> runner;
    platform::ConsoleCapture console;
    platform::Published<bool> running{false};
    std::unique_ptr<InspectorViewWrapper> wrapper;
    double lastCycleStart = 0.0;
};

TEST_F(InspectorTake, TheTimelineFollowsTheTakeAndShowsItsPeaksNearTheHitsOnceStopped)
{
    fixture.manager->setupMetronome();
    fixture.manager->setIsPlaying(true);
    fixture.engine().start(MetronomeInputType::audio, false, 0, -1);
    ASSERT_TRUE(fixture.engine().isRunning());
    running.set(true);
    playUntil(2.6 * rate);

    // Playing: the strip ends at the newest rendered sample, clicks and level
    // drawn up to it, no peaks.
    InspectorView& view = *wrapper->inspectorView();
    ASSERT_TRUE(view.isRunning());
    const double newest = view.viewModel()->lastSample();
    EXPECT_GT(newest, 2.0 * rate);
    EXPECT_EQ(view.metronomeLayer()->lastSample(), newest);
    EXPECT_FALSE(view.viewModel()->audioEvents().empty());
    EXPECT_FALSE(view.peakLayer()->isVisible());
    look("running");

    playUntil(lastCycleStart); // the device falls silent after it
    fixture.engine().stop();
    fixture.manager->setIsPlaying(false);
    settle();
    MetronomeEventStorage& storage = fixture.manager->eventStorage();
    storage.serialQueue().waitUntilIdle();
    storage.findAndStorePeaks(0.01f, 0.7f * 6.0f + 1.0f); // the program's default threshold
    running.set(false);
    settle();

    // One peak at each hit the microphone delivered before the stop (the
    // last one may have been cut short), at the slice the hit begins.
    const std::vector<AudioEvent> levels = storage.audioEvents();
    ASSERT_FALSE(levels.empty());
    const double slice = levels.front().lengthInSamples;
    const double heardUntil = levels.back().samplePosition;
    std::vector<double> expected = hitOnsets(heardUntil - 2000.0);
    const std::vector<MetronomeEvent> peaks = storage.peakEvents();
    std::vector<double> found;
    for (const MetronomeEvent& peak : peaks)
        if (peak.samplePosition < heardUntil - 2000.0)
            found.push_back(peak.samplePosition);
    ASSERT_GE(expected.size(), 5u);
    ASSERT_EQ(found.size(), expected.size()) << "one peak a hit";
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(found[i], expected[i], slice) << "hit " << i;

    // Stopped: the whole take from its first event, with a red peak line at
    // every peak in view.
    ASSERT_FALSE(view.isRunning());
    EXPECT_TRUE(view.peakLayer()->isVisible());
    EXPECT_EQ(view.peakLayer()->metronomeEvents().size(), peaks.size());
    const double start = view.scrollerStartSample();
    const QImage stopped = look("stopped");
    for (double peak : found) {
        const int x = static_cast<int>((peak - start) / InspectorView::samplesPerPixel);
        if (x < 1 || x >= width - 1)
            continue;
        bool red = false;
        for (int column = x - 1; column <= x + 1; ++column)
            red = red || isReddish(stopped.pixelColor(column, 86));
        EXPECT_TRUE(red) << "the peak at " << peak << " (x " << x << ")";
    }
}

} // namespace
} // namespace tactivo
