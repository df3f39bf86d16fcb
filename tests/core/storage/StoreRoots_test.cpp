/*
 * Checks how StoreRoots picks its folders. With no roots given through use, each look-up reads the
 * environment variables at that moment, so a variable set after use still counts. Roots given
 * through use override the environment until use(std::nullopt) hands control back to it.
 */
#include "core/storage/StoreRoots.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/TemporaryFolder.h"

namespace tactivo {
namespace {

namespace fs = std::filesystem;

// The program passes no roots: the platform's folders, read afresh each time.
TEST(StoreRoots, WithoutGivenRootsTheEnvironmentDecidesOnEveryLookUp)
{
    testing::TemporaryFolder folder;
    ASSERT_TRUE(folder.valid());
    fs::create_directories(folder / "cloud" / "Documents");
    // Drops any given roots, so the look-ups below depend only on the variables set next.
    StoreRoots::use(std::nullopt);
    ::setenv("TACTIVO_GROUP_CONTAINER", (folder / "group").c_str(), 1);
    ::unsetenv("TACTIVO_CLOUD_CONTAINER");
    ::setenv("TACTIVO_RESOURCES", (folder / "resources").c_str(), 1);
    EXPECT_EQ(StoreRoots::localRoot(), folder / "group");
    EXPECT_EQ(StoreRoots::cloudRoot(), std::nullopt);
    EXPECT_EQ(StoreRoots::resourcesRoot(), folder / "resources");

    ::setenv("TACTIVO_CLOUD_CONTAINER", (folder / "cloud").c_str(), 1);
    // Setting the cloud variable after the earlier look-ups is enough. The cloud root is the
    // Documents folder inside that container path, created at the start of the test.
    EXPECT_EQ(StoreRoots::cloudRoot(), folder / "cloud" / "Documents");

    StoreRoots::use(StoreRoots{folder / "given", std::nullopt, folder / "caches", folder / "bundle"});
    EXPECT_EQ(StoreRoots::localRoot(), folder / "given");
    EXPECT_EQ(StoreRoots::cloudRoot(), std::nullopt) << "given roots win over the environment";
    EXPECT_EQ(StoreRoots::cachesRoot(), folder / "caches");
    EXPECT_EQ(StoreRoots::resourcesRoot(), folder / "bundle");

    // The group variable is still set, so clearing the given roots makes the environment decide
    // again.
    StoreRoots::use(std::nullopt);
    EXPECT_EQ(StoreRoots::localRoot(), folder / "group");
    ::unsetenv("TACTIVO_CLOUD_CONTAINER");
}

} // namespace
} // namespace tactivo
