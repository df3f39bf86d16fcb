#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/UserDefaults.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/TemporaryFolder.h"

namespace tactivo::testing {

// Settings, data and the app-group container in a fresh folder; resources are
// the build's (the shipped defaults.plist); the main queue on a manual runner.
class SettingsSandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.valid());
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv("TACTIVO_GROUP_CONTAINER", (folder / "group").c_str(), 1);
        ::setenv("TACTIVO_RESOURCES", TACTIVO_BUILD_RESOURCES_DIR, 1);
        platform::UserDefaults::resetForTesting();
    }
    void TearDown() override { platform::UserDefaults::resetForTesting(); }

    // Where the app-group suite keeps its file.
    std::filesystem::path sharedFile() const
    {
        return folder / "config" / "tactivo" / "group.com.quorbel.tactivo.plist";
    }

    TemporaryFolder folder;
    MainQueueRunner mainQueue;
};

} // namespace tactivo::testing
