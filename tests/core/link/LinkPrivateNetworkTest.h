#pragma once
// A Link test's body runs only inside a private network namespace, never
// beside the machine's real networks.

#include <gtest/gtest.h>

#include <string>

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

} // namespace tactivo::testing
