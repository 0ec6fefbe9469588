#include "core/CustomPlayHead.h"

#include <gtest/gtest.h>

TEST (CustomPlayHead, StartsAtOneTwentyInFourFourAndIsAlwaysPresent)
{
    CustomPlayHead head;
    const auto pos = head.getPosition();

    ASSERT_TRUE (pos.hasValue());
    EXPECT_EQ (*pos->getBpm(), 120.0);
    EXPECT_EQ (pos->getTimeSignature()->numerator, 4);
    EXPECT_EQ (pos->getTimeSignature()->denominator, 4);
    EXPECT_FALSE (pos->getIsPlaying());
}

TEST (CustomPlayHead, ReportsWhatWasWrittenAsACopy)
{
    CustomPlayHead head;
    head.position = {}; // even an empty position is reported as present
    EXPECT_TRUE (head.getPosition().hasValue());

    head.position.setBpm (93.5);
    head.position.setPpqPosition (17.25);
    head.position.setIsPlaying (true);

    auto seen = *head.getPosition();
    EXPECT_EQ (*seen.getBpm(), 93.5);
    EXPECT_EQ (*seen.getPpqPosition(), 17.25);
    EXPECT_TRUE (seen.getIsPlaying());

    // a reader's copy changes nothing for the next reader
    seen.setBpm (60.0);
    seen.setIsPlaying (false);
    EXPECT_EQ (*head.getPosition()->getBpm(), 93.5);
    EXPECT_TRUE (head.getPosition()->getIsPlaying());

    EXPECT_FALSE (head.canControlTransport());
}
