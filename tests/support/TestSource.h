// One test program holds the tests of several sources; ctest runs each
// source's tests as a test of its own, named by TACTIVO_TEST_SOURCE (the
// source's path under tests/). Run by hand without it, a program runs all
// of its tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tactivo::testing {

// Narrows the run to the named source's tests; false when the program has
// none, so a misnamed source fails rather than passing with nothing run.
inline bool selectTestSource()
{
    const char* source = std::getenv("TACTIVO_TEST_SOURCE");
    if (!source || !*source)
        return true;
    // A child run (a death test, a peer process) names its own test.
    if (GTEST_FLAG_GET(filter) != "*")
        return true;
    const std::string suffix = std::string("/") + source;
    std::string filter;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int suiteIndex = 0; suiteIndex < unit.total_test_suite_count(); ++suiteIndex) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(suiteIndex);
        for (int testIndex = 0; testIndex < suite.total_test_count(); ++testIndex) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(testIndex);
            const std::string_view file = test.file();
            if (file.size() < suffix.size() || file.substr(file.size() - suffix.size()) != suffix)
                continue;
            if (!filter.empty())
                filter += ':';
            filter += std::string(suite.name()) + "." + test.name();
        }
    }
    if (filter.empty()) {
        std::fprintf(stderr, "no tests from %s in this program\n", source);
        return false;
    }
    GTEST_FLAG_SET(filter, filter);
    return true;
}

} // namespace tactivo::testing
