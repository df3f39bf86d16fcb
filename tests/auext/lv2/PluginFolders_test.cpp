// Where an instance inside a host keeps its files: its own folders and
// settings store, and the resources of the bundle it was loaded from, never
// anything derived from the host's executable.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "auext/lv2/PluginInstance.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/auext/lv2/LV2TestSupport.h"
#include "tools/lv2host/LV2Host.h"

namespace {

const auto* folders = ::testing::AddGlobalTestEnvironment(new tactivo::testing::PluginFolders);

TEST(PluginFolders, AnInstalledBundleFindsItsResourcesItsContainerAndItsOwnSettings)
{
    namespace fs = std::filesystem;
    // An installation: <prefix>/lib/lv2/TactivoAU.lv2, whose link "resources"
    // leads to <prefix>/share/tactivo.
    const fs::path prefix = tactivo::testing::PluginFolders::folder() / "prefix";
    const fs::path bundle = prefix / "lib" / "lv2" / "TactivoAU.lv2";
    fs::create_directories(bundle);
    fs::create_directories(prefix / "share" / "tactivo" / "sounds");
    fs::create_directory_symlink("../../../share/tactivo", bundle / "resources");
    ::unsetenv("TACTIVO_RESOURCES");

    tactivo::lv2host::URIDMap urids;
    tactivo::lv2::PluginInstance::Features features;
    features.map = urids.mapFeature();
    // Hosts hand the bundle's path with its trailing separator.
    auto instance = tactivo::lv2::PluginInstance::make(44100.0, bundle.string() + "/", features);
    ASSERT_TRUE(instance);

    EXPECT_TRUE(fs::equivalent(tactivo::StoreRoots::resourcesRoot(), prefix / "share" / "tactivo"));
    const fs::path container =
        tactivo::testing::PluginFolders::folder() / "data" / "tactivo" / "group.com.quorbel.tactivo";
    EXPECT_EQ(tactivo::StoreRoots::localRoot(), container);
    struct stat info { };
    ASSERT_EQ(::stat(container.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(tactivo::platform::UserDefaults::programIdentifier(), "com.quorbel.Tactivo.TactivoAU");
}

} // namespace
