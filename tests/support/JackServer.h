#pragma once

// The JACK server of a test's own.

#include "tests/support/JackServerProcess.h"

#include <gtest/gtest.h>

namespace tactivo::testing {

// The log's folder goes with the test: a failed test shows and keeps it.
class JackServer : public JackServerProcess {
public:
    JackServer(const std::filesystem::path& log, double rate, std::uint32_t period)
        : JackServerProcess(log, rate, period, &::testing::Test::HasFailure)
    { }
};

} // namespace tactivo::testing
