#include "core/engine/GlobalSampleRate.h"

#include <gtest/gtest.h>

namespace tactivo {
namespace {

// One test: the rate is process-wide, and the first check needs it untouched.
TEST(GlobalSampleRate, StartsAt44100AndKeepsThePreferredRateApart)
{
    EXPECT_EQ(getGlobalSampleRate(), 44100.0);
    EXPECT_EQ(preferredGlobalSampleRate, 44100.0);

    // The extension's set-up.
    preferredGlobalSampleRate = 48000.0;
    setGlobalSampleRate(48000.0);
    EXPECT_EQ(getGlobalSampleRate(), 48000.0);
    EXPECT_EQ(preferredGlobalSampleRate, 48000.0);

    // A session whose hardware runs at 44100 Hz.
    setGlobalSampleRate(44100.0);
    EXPECT_EQ(getGlobalSampleRate(), 44100.0);
    EXPECT_EQ(_globalSampleRate, 44100.0);
    EXPECT_EQ(preferredGlobalSampleRate, 48000.0);
}

} // namespace
} // namespace tactivo
