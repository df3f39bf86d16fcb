// The host's audio thread runs the instance while its interface, on the
// host's UI thread, starts, edits and stops the metronome: what the two
// threads share goes through the engine's hand-over (ThreadSanitizer runs it).
#include <gtest/gtest.h>

#include <lv2/atom/atom.h>

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "app/store/ControlType.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "auext/AudioUnitViewController.h"
#include "auext/lv2/PluginEditor.h"
#include "auext/lv2/PluginInstance.h"
#include "auext/lv2/PluginUI.h"
#include "core/host/MetronomeInputType.h"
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

    auto ui = PluginUI::open(*instance, 0, {});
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

} // namespace
} // namespace tactivo::lv2
