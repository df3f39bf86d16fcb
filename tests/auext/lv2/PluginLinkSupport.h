// The plug-in's tests with Link turned on: each runs itself again inside a
// private network namespace (only loopback), as the Link session tests do.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/link/ABLLink.h"
#include "core/link/ABLLinkSettingsViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/core/link/LinkPeer.h"

namespace tactivo::testing {

// True inside the private namespace: run the test's body. Outside, runs this
// test there and reports how it went.
inline bool inPrivateNetwork()
{
    if (insidePrivateNetwork())
        return true;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    EXPECT_EQ(runInPrivateNetwork({filter}), "");
    return false;
}

// The plug-in's two Link switches (Link, and its start and stop) turned on
// as its Link tab turns them on, in the plug-in's own settings under the
// test's folders. Only inside the private namespace.
inline void turnPlugInLinkOn()
{
    ASSERT_TRUE(insidePrivateNetwork());
    platform::UserDefaults::setProgramIdentifier("com.quorbel.Tactivo.TactivoAU");
    auto settings = platform::UserDefaults::standard();
    ASSERT_TRUE(settings);
    ABLLinkRef link = ABLLinkNewWithSettings(120.0, settings);
    auto tab = ABLLinkSettingsViewController::instance(link);
    tab->setEnabled(true);
    tab->setStartStopSyncEnabled(true);
    tab.reset();
    ABLLinkDelete(link);
    ASSERT_TRUE(settings->synchronize());
}

} // namespace tactivo::testing
