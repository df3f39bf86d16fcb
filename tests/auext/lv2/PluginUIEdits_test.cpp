// The host's audio thread runs the instance while its interface, on the
// host's UI thread, starts, edits and stops the metronome: what the two
// threads share goes through the engine's hand-over (ThreadSanitizer runs it).
#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "app/store/ControlType.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "auext/AudioUnitViewController.h"
#include "auext/lv2/PluginEditor.h"
#include "auext/lv2/PluginInstance.h"
#include "auext/lv2/PluginUI.h"
#include "core/host/MetronomeInputType.h"
#include "platform/foundation/DispatchQueue.h"
#include "tests/auext/lv2/LV2TestSupport.h"
#include "tools/lv2host/LV2Host.h"

namespace tactivo::lv2 {
namespace {

const auto* folders = ::testing::AddGlobalTestEnvironment(new tactivo::testing::PluginFolders);

TEST(PluginUIEdits, TheInterfaceEditsWhileTheHostRenders)
{
    lv2host::URIDMap urids;
    PluginInstance::Features features;
    features.map = urids.mapFeature();
    auto instance = PluginInstance::make(48000.0, TACTIVO_LV2_BUNDLE_DIR, features);
    ASSERT_TRUE(instance);

    constexpr std::uint32_t block = 256;
    std::vector<float> left(block), right(block);
    std::vector<std::uint64_t> atomStorage(2048);
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atomStorage.data());
    const LV2_URID chunk = urids.map(LV2_ATOM__Chunk);
    instance->connectPort(PluginInstance::outLeft, left.data());
    instance->connectPort(PluginInstance::outRight, right.data());
    instance->connectPort(PluginInstance::midiOut, sequence);
    instance->activate();

    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> loudBlocks{0};
    std::atomic<std::uint64_t> renderedBlocks{0};
    std::thread audio([&] {
        while (!done.load()) {
            sequence->atom.type = chunk;
            sequence->atom.size =
                static_cast<std::uint32_t>(atomStorage.size() * sizeof(std::uint64_t) - sizeof(LV2_Atom));
            instance->run(block);
            renderedBlocks.fetch_add(1);
            for (float sample : left) {
                if (sample != 0.0f) {
                    loudBlocks.fetch_add(1);
                    break;
                }
            }
            std::this_thread::yield();
        }
    });

    auto ui = PluginUI::open(*instance, 0);
    ASSERT_TRUE(ui);
    // The interface's store and screens without their painting: Qt's raster
    // engine hands large fills to a thread pool ThreadSanitizer cannot see into.
    ui->hide();
    auto* editor = static_cast<PluginEditor*>(instance->editorState().get());
    ASSERT_TRUE(editor);
    const auto store = editor->controller().mainStore();
    // Gives up only once both threads had their turns, the interface 20000
    // idle rounds and the host eight seconds of audio, however slow the
    // machine or however the two threads were scheduled.
    auto until = [&](auto condition) {
        const std::uint64_t firstBlock = renderedBlocks.load();
        constexpr std::uint64_t eightSeconds = 8 * 48000 / block;
        for (int round = 0; !condition() && (round < 20000 || renderedBlocks.load() - firstBlock < eightSeconds);
             ++round) {
            ui->idle();
            std::this_thread::yield();
        }
        return condition();
    };

    store->dispatch(TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none));
    EXPECT_TRUE(until([&] { return loudBlocks.load() > 0; })) << "no click after the start";
    for (int edit = 0; edit < 20; ++edit) {
        store->dispatch(TactivoActions::upDownPressed(ControlType::upDown(), UpDownControlTypes::tempo, 5));
        store->dispatch(
            TactivoActions::upDownPressed(ControlType::upDown(), UpDownControlTypes::timeSignature, edit % 2 ? -1 : 1));
        ui->idle();
    }
    store->dispatch(TactivoActions::sendMetronomeStopCommand());
    ui->idle();
    done.store(true);
    audio.join();
    instance->deactivate();
    ui.reset();
}

// One instance at a host rate with its interface open (hidden: no painting),
// rendered on the test's thread.
struct HostedInstance {
    explicit HostedInstance(double rate) : left(block), right(block), atoms(2048)
    {
        PluginInstance::Features features;
        features.map = urids.mapFeature();
        instance = PluginInstance::make(rate, TACTIVO_LV2_BUNDLE_DIR, features);
        if (!instance)
            return;
        instance->connectPort(PluginInstance::outLeft, left.data());
        instance->connectPort(PluginInstance::outRight, right.data());
        instance->connectPort(PluginInstance::midiOut, atoms.data());
        instance->activate();
        ui = PluginUI::open(*instance, 0);
        if (!ui)
            return;
        ui->hide();
        store = static_cast<PluginEditor*>(instance->editorState().get())->controller().mainStore();
        settle();
    }
    ~HostedInstance()
    {
        if (instance)
            instance->deactivate();
        ui.reset();
    }

    // The sounds decoded and what they posted run.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            platform::DispatchQueue::global().waitUntilIdle();
            ui->idle();
        }
    }

    // One block; its MIDI events as bytes.
    std::vector<std::vector<std::uint8_t>> run()
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atoms.data());
        sequence->atom.type = urids.map(LV2_ATOM__Chunk);
        sequence->atom.size = static_cast<std::uint32_t>(atoms.size() * sizeof(std::uint64_t) - sizeof(LV2_Atom));
        instance->run(block);
        std::vector<std::vector<std::uint8_t>> events;
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
        {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(event + 1);
            events.emplace_back(bytes, bytes + event->body.size);
        }
        return events;
    }

    static constexpr std::uint32_t block = 256;
    lv2host::URIDMap urids;
    std::vector<float> left, right;
    std::vector<std::uint64_t> atoms;
    std::unique_ptr<PluginInstance> instance;
    std::unique_ptr<PluginUI> ui;
    std::shared_ptr<TactivoStore> store;
};

// Frames from a click's start until its sound ends.
std::size_t clickLength(const std::vector<float>& samples, std::size_t start)
{
    std::size_t last = start;
    for (std::size_t i = start; i < samples.size() && i - last < 64; ++i) {
        if (samples[i] != 0.0f)
            last = i;
    }
    return last - start + 1;
}

// At every host rate a tempo set in the interface before the first start
// (START, or the space bar's toggle) plays from the first frame, a beat of the
// new tempo apart, each click as long in time as at 48000 Hz.
TEST(PluginUIEdits, AtEveryHostRateTheTempoSetBeforeTheFirstStartPlaysFromTheFirstBeat)
{
    struct Case {
        double rate;
        bool bySpaceBar;
    };
    double clickSeconds = 0.0; // at 48000 Hz, the first case
    for (const Case& c :
         {Case{48000.0, false}, Case{22050.0, false}, Case{44100.0, false}, Case{88200.0, true}, Case{96000.0, true}}) {
        SCOPED_TRACE(c.rate);
        sharedDefaults()->removeObject("current_metronome");
        HostedInstance host(c.rate);
        ASSERT_TRUE(host.store);
        for (int press = 0; press < 5; ++press)
            host.store->dispatch(TactivoActions::upDownPressed(ControlType::upDown(), UpDownControlTypes::tempo, 1));
        ASSERT_EQ(host.store->state()->appMetronomeState.metronome.bpm(), 125.0f);
        host.store->dispatch(c.bySpaceBar ? TactivoActions::sendMetronomeToggleCommand()
                                          : TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none));

        std::vector<float> played;
        while (played.size() < static_cast<std::size_t>(c.rate * 1.5)) {
            host.run();
            played.insert(played.end(), host.left.begin(), host.left.end());
        }
        const auto starts = testing::clickStarts(played);
        ASSERT_GE(starts.size(), 3u);
        EXPECT_EQ(starts[0], 0u) << "the first beat";
        const auto beat = static_cast<std::size_t>(std::lround(c.rate * 60.0 / 125.0));
        EXPECT_NEAR(double(starts[1] - starts[0]), double(beat), 1.0);
        EXPECT_NEAR(double(starts[2] - starts[1]), double(beat), 1.0);
        const double seconds = double(clickLength(played, starts[1])) / c.rate;
        if (clickSeconds == 0.0)
            clickSeconds = seconds;
        EXPECT_NEAR(seconds, clickSeconds, 0.002) << "the click's length at this rate";
    }
}

// A MIDI layer's program reaches the host's MIDI output as a program change on
// the layer's channel, at the start of the next block, once.
TEST(PluginUIEdits, ALayersProgramReachesTheHostsMIDIOutputOnItsChannel)
{
    HostedInstance host(48000.0);
    ASSERT_TRUE(host.store);
    const std::string layer = host.store->state()->appMetronomeState.metronome.subdivisions.front().subdivisionID;
    host.store->dispatch(TactivoActions::segmentedChanged(ControlType::useMIDI(layer), 1));
    host.store->dispatch(TactivoActions::changeMIDIChannel(layer, 3));
    host.run();
    host.store->dispatch(TactivoActions::changeMIDIPatch(layer, 33));
    EXPECT_EQ(host.run(), (std::vector<std::vector<std::uint8_t>>{{0xC3, 33}}));
    EXPECT_TRUE(host.run().empty());
}

} // namespace
} // namespace tactivo::lv2
