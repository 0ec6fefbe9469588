#include "core/ContinuingPlayHead.h"

#include "support/ProcessorTestHost.h"

#include <gtest/gtest.h>

namespace
{
    using Position = juce::AudioPlayHead::PositionInfo;
    using gktest::TestPlayHead;

    Position rolling (double ppq)
    {
        auto p = TestPlayHead::makePosition (120.0, 4, 4, ppq, true);
        p.setPpqPositionOfLastBarStart (0.0);
        p.setBarCount (0);
        return p;
    }
}

// An LV2 host sends the transport once as it starts: the blocks after it still know where they are.
TEST (ContinuingPlayHead, CarriesARollingPositionOnBetweenTheHostsAnnouncements)
{
    TestPlayHead host;
    ContinuingPlayHead head;
    head.setSource (&host);

    host.setPosition (rolling (0.0));
    head.startBlock (512, 48000.0);
    ASSERT_TRUE (head.getPosition().hasValue());
    EXPECT_EQ (*head.getPosition()->getPpqPosition(), 0.0);

    // The host says nothing for 375 blocks of 512: the last starts 4 s on (two bars at 120 BPM).
    host.setPosition ({});

    for (int block = 1; block <= 375; ++block)
        head.startBlock (512, 48000.0);

    auto p = head.getPosition();
    ASSERT_TRUE (p.hasValue());
    EXPECT_TRUE (p->getIsPlaying());
    EXPECT_EQ (*p->getTimeInSamples(), 375 * 512);
    EXPECT_NEAR (*p->getPpqPosition(), 8.0, 1.0e-9);
    EXPECT_NEAR (*p->getTimeInSeconds(), 4.0, 1.0e-9);
    EXPECT_EQ (*p->getPpqPositionOfLastBarStart(), 8.0);
    EXPECT_EQ (*p->getBarCount(), 2);

    // A new announcement wins, and a stopped transport stays where the host left it.
    auto stopped = rolling (9.5);
    stopped.setIsPlaying (false);
    host.setPosition (stopped);
    head.startBlock (512, 48000.0);
    host.setPosition ({});
    head.startBlock (512, 48000.0);
    head.startBlock (512, 48000.0);
    EXPECT_FALSE (head.getPosition()->getIsPlaying());
    EXPECT_EQ (*head.getPosition()->getPpqPosition(), 9.5);
}

TEST (ContinuingPlayHead, HasNoPositionUntilTheHostGivesOne)
{
    TestPlayHead host;
    host.setPosition ({});
    ContinuingPlayHead head;
    EXPECT_FALSE (head.getPosition().hasValue());

    head.setSource (&host);
    head.startBlock (256, 44100.0);
    head.startBlock (256, 44100.0);
    EXPECT_FALSE (head.getPosition().hasValue());

    // Before its first block it answers what the host answers (a prepare asks then).
    ContinuingPlayHead fresh;
    host.setPosition (rolling (2.0));
    fresh.setSource (&host);
    ASSERT_TRUE (fresh.getPosition().hasValue());
    EXPECT_EQ (*fresh.getPosition()->getPpqPosition(), 2.0);
}

TEST (ContinuingPlayHead, MovesOnOnlyWhatThePositionGives)
{
    Position bare;
    bare.setIsPlaying (true);
    bare.setTimeInSamples (100);
    const auto moved = ContinuingPlayHead::movedOn (bare, 50, 44100.0);
    EXPECT_EQ (*moved.getTimeInSamples(), 150);
    EXPECT_FALSE (moved.getPpqPosition().hasValue());
    EXPECT_FALSE (moved.getTimeInSeconds().hasValue());

    // No tempo: the PPQ position cannot move.
    auto noTempo = rolling (1.0);
    noTempo.setBpm ({});
    EXPECT_EQ (*ContinuingPlayHead::movedOn (noTempo, 44100, 44100.0).getPpqPosition(), 1.0);

    // 3/4 at 90 BPM: one second is 1.5 quarters, into the second bar from 2.0.
    auto waltz = TestPlayHead::makePosition (90.0, 3, 4, 2.0, true);
    waltz.setPpqPositionOfLastBarStart (0.0);
    const auto on = ContinuingPlayHead::movedOn (waltz, 48000, 48000.0);
    EXPECT_NEAR (*on.getPpqPosition(), 3.5, 1.0e-9);
    EXPECT_EQ (*on.getPpqPositionOfLastBarStart(), 3.0);
}
