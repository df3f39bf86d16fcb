/*
 * Checks MetronomeState's starting values and its equality, and PlaybackState's equality. A fresh
 * state is not playing, is on audible bars, and has its time and counters at zero or -1. Changing
 * isPlaying or curMeasure leaves two states equal, while a change to curBeatInMeasure or curBeat
 * makes them differ. PlaybackState equality follows hasPlaybackFiles, which starts false.
 */
#include "core/model/MetronomeState.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/model/PlaybackState.h"

namespace tactivo {
namespace {

TEST(MetronomeState, InitialValues)
{
    MetronomeState state;
    EXPECT_FALSE(state.isPlaying);
    EXPECT_FALSE(state.isPlayback);
    EXPECT_FALSE(state.stopRenderingNewBeats);
    EXPECT_EQ(state.startTimestampSample, 0.0);
    EXPECT_EQ(state.startTimestampHost, 0u);
    EXPECT_EQ(state.curMeasure, 0);
    EXPECT_EQ(state.curBeat, 0.0f);
    // curBeatInMeasure, both sample positions and the played-bar counters start at -1 rather than
    // 0.
    EXPECT_EQ(state.curBeatInMeasure, -1);
    EXPECT_EQ(state.curBeatInSegment, 0);
    EXPECT_EQ(state.curSegmentOfTimeSignature, 0);
    EXPECT_EQ(state.currentBeatSamplePosition, -1.0);
    EXPECT_EQ(state.endOfCurrentBeatSamplePosition, -1.0);
    EXPECT_TRUE(state.onAudibleBars);
    EXPECT_FALSE(state.onInaudibleBars);
    EXPECT_EQ(state.audibleBarsPlayed, -1);
    EXPECT_EQ(state.inaudibleBarsPlayed, -1);
    EXPECT_FALSE(state.onRandomlyInaudibleBar);
    EXPECT_EQ(state.measuresSinceLastDownbeatPlayed, 0);
    EXPECT_EQ(state.tempoVariationBarsPlayed, 0);
    EXPECT_EQ(state.tempoStart, 0.0f);
    EXPECT_FALSE(state.tempoChangedFromAlteration);
    EXPECT_EQ(state.tempoVariationToCommitOnNextLoop, 0.0f);
    EXPECT_EQ(state.repeatBarsPlayed, -1);
    EXPECT_EQ(state.countoffBarsPlayed, 0);
    EXPECT_EQ(state.metronomePlayedForTime, 0.0f);
    EXPECT_EQ(state.metronomePlayedForTimeInSeconds, 0);
}

TEST(MetronomeState, EqualityLooksOnlyAtTheBeatPosition)
{
    MetronomeState fresh;
    MetronomeState other;
    other.isPlaying = true;
    other.curMeasure = 12;
    EXPECT_EQ(fresh, other);

    other.curBeatInMeasure = 0;
    EXPECT_FALSE(fresh == other);
    other.curBeatInMeasure = -1;
    other.curBeat = 1.0f;
    EXPECT_FALSE(fresh == other);

    MetronomeState notANumber;
    // curBeat compares as a float, so a NaN beat makes a state unequal to itself.
    notANumber.curBeat = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(notANumber == notANumber);
}

TEST(PlaybackState, EqualityFollowsTheFlag)
{
    PlaybackState a;
    PlaybackState b;
    EXPECT_FALSE(a.hasPlaybackFiles);
    EXPECT_EQ(a, b);
    b.hasPlaybackFiles = true;
    EXPECT_FALSE(a == b);
}

} // namespace
} // namespace tactivo
