// A host that loads and frees the plug-in keeps none of its threads: it may
// keep the modules loaded for as long as it runs.
#include <gtest/gtest.h>

#include <lv2/atom/atom.h>

#include <QApplication>

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// The process's threads by name.
std::map<std::string, int> threadsByName()
{
    // Threads are counted per name, so two threads that share a name count as 2. If
    // /proc/self/task cannot be opened, the result is an empty map.
    std::map<std::string, int> names;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return names;
    while (const dirent* entry = ::readdir(tasks)) {
        // This skips the "." and ".." entries.
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        ++names[name];
    }
    ::closedir(tasks);
    return names;
}

TEST(PluginThreads, TwoInstancesPlayedAndFreedLeaveTheProcesssThreadsAsTheyWere)
{
    // The snapshot is taken before any instance, UI or URID map exists.
    const auto before = threadsByName();
    {
        lv2host::URIDMap urids;
        PluginInstance::Features features;
        features.map = urids.mapFeature();
        std::vector<float> left(256), right(256);
        // The atom buffer is made of 64-bit words to keep it aligned. It is 1024 × 8 = 8192 bytes,
        // and 8184 of them remain for events after the header.
        std::vector<std::uint64_t> atoms(1024);
        std::vector<std::unique_ptr<PluginInstance>> instances;
        for (double rate : {44100.0, 96000.0}) {
            instances.push_back(PluginInstance::make(rate, TACTIVO_LV2_BUNDLE_DIR, features));
            ASSERT_TRUE(instances.back());
        }
        std::vector<std::unique_ptr<PluginUI>> uis;
        for (auto& instance : instances) {
            instance->connectPort(PluginInstance::outLeft, left.data());
            instance->connectPort(PluginInstance::outRight, right.data());
            instance->connectPort(PluginInstance::midiOut, atoms.data());
            instance->activate();
            // Each UI is opened with parent 0, then hidden. This keeps painting out while its
            // store and idle calls still work.
            uis.push_back(PluginUI::open(*instance, 0));
            ASSERT_TRUE(uis.back());
            uis.back()->hide();
            // Starting the metronome through each editor's store makes the blocks below actually
            // play. Any threads that playback starts must also be gone by the end.
            static_cast<PluginEditor*>(instance->editorState().get())
                ->controller()
                .mainStore()
                ->dispatch(TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none));
        }
        // Each of the 200 rounds runs every instance for 256 frames and then gives its UI an idle
        // call, interleaved as a host would do.
        for (int block = 0; block < 200; ++block) {
            for (std::size_t i = 0; i < instances.size(); ++i) {
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atoms.data());
                sequence->atom.size =
                    static_cast<std::uint32_t>(atoms.size() * sizeof(std::uint64_t) - sizeof(LV2_Atom));
                instances[i]->run(256);
                uis[i]->idle();
            }
        }
        // As a host frees them: each interface, then its instance.
        for (std::size_t i = 0; i < instances.size(); ++i) {
            // The teardown order is deactivate, then the UI, then the instance.
            instances[i]->deactivate();
            uis[i].reset();
            instances[i].reset();
        }
    }
    // The maps compare names and their counts, so a thread left behind or newly named fails the
    // test.
    EXPECT_EQ(threadsByName(), before);
}

} // namespace
} // namespace tactivo::lv2
