// An instance's Link is made at the tempo of the metronome it will load, the
// current one where the program and every instance keep it: a session it
// founds never carries a blank metronome's tempo, however soon a peer comes.
// Link stays off here (nothing reaches the network).

#include <gtest/gtest.h>

#include "auext/lv2/PluginInstance.h"
#include "core/engine/SubdivisionManager.h"
#include "core/host/MetronomeToAuV3Bridge.h"
#include "core/link/ABLLinkManager.h"
#include "core/model/Metronome.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "tests/auext/lv2/LV2TestSupport.h"
#include "tools/lv2host/LV2Host.h"

namespace {

const auto* folders = ::testing::AddGlobalTestEnvironment(new tactivo::testing::PluginFolders);

TEST(PluginLinkTempo, AnInstancesLinkStartsAtTheCurrentMetronomesTempo)
{
    tactivo::Metronome current = tactivo::Metronome::defaultMetronome();
    current.setTempo(77.0f);
    tactivo::MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(current);
    ASSERT_TRUE(tactivo::MetronomeUserDefaultsInterface::appGroupDefaults()->synchronize());

    tactivo::lv2host::URIDMap urids;
    tactivo::lv2::PluginInstance::Features features;
    features.map = urids.mapFeature();
    auto instance = tactivo::lv2::PluginInstance::make(48000.0, TACTIVO_LV2_BUNDLE_DIR, features);
    ASSERT_TRUE(instance);
    const auto bridge = instance->bridge();
    EXPECT_EQ(bridge->linkManager().bpm(), 77.0);
    EXPECT_EQ(bridge->subdivisionManager().currentMetronome.get().bpm(), 77.0f);
}

} // namespace
